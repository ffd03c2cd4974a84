#include "workers/ZipTestSupport.h"

#include <isa-l/crc.h>

#include <filesystem>

#include "util/FileLayer.h"

namespace tsr::ziptest {

uint32_t Crc(const std::vector<uint8_t>& d) { return crc32_gzip_refl(0, d.data(), d.size()); }

std::vector<uint8_t> BuildRaw(const std::vector<RawEntry>& Entries, const RawOptions& Opt) {
  std::vector<uint8_t> zip, central;
  for (const RawEntry& e : Entries) {
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    const uint32_t size = static_cast<uint32_t>(e.Data.size());
    const std::vector<uint8_t>& stored = e.Method != 0 ? e.Packed : e.Data;
    const uint32_t csize = static_cast<uint32_t>(stored.size());
    Put32(zip, 0x04034B50);
    Put16(zip, 20);
    Put16(zip, e.Flags);
    Put16(zip, e.Method);
    Put32(zip, e.DosTime);
    Put32(zip, Crc(e.Data));
    Put32(zip, csize);
    Put32(zip, size);
    Put16(zip, static_cast<uint32_t>(e.Name.size()));
    Put16(zip, static_cast<uint32_t>(e.LocalExtra.size()));
    zip.insert(zip.end(), e.Name.begin(), e.Name.end());
    zip.insert(zip.end(), e.LocalExtra.begin(), e.LocalExtra.end());
    zip.insert(zip.end(), stored.begin(), stored.end());

    std::vector<uint8_t> extra;
    if (e.Zip64Central) {
      Put16(extra, 1);
      Put16(extra, 24);
      Put64(extra, size);
      Put64(extra, csize);
      Put64(extra, offset);
    } else if (e.Zip64USizeOnly) {
      Put16(extra, 1);
      Put16(extra, 8);
      Put64(extra, size);
    }
    extra.insert(extra.end(), e.CentralExtra.begin(), e.CentralExtra.end());
    Put32(central, 0x02014B50);
    Put16(central, e.MadeBy);
    Put16(central, e.Zip64Central || e.Zip64USizeOnly ? 45 : 20);
    Put16(central, e.Flags);
    Put16(central, e.Method);
    Put32(central, e.DosTime);
    Put32(central, Crc(e.Data));
    Put32(central, e.Zip64Central ? 0xFFFFFFFF : csize);
    Put32(central, e.Zip64Central || e.Zip64USizeOnly ? 0xFFFFFFFF : size);
    Put16(central, static_cast<uint32_t>(e.Name.size()));
    Put16(central, static_cast<uint32_t>(extra.size()));
    Put16(central, static_cast<uint32_t>(e.Comment.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.ExtAttr);
    Put32(central, e.Zip64Central ? 0xFFFFFFFF : offset);
    central.insert(central.end(), e.Name.begin(), e.Name.end());
    central.insert(central.end(), extra.begin(), extra.end());
    central.insert(central.end(), e.Comment.begin(), e.Comment.end());
  }
  const uint64_t cdOffset = zip.size();
  zip.insert(zip.end(), central.begin(), central.end());
  const uint64_t count = Entries.size();
  if (Opt.Zip64End) {
    const uint64_t recPos = zip.size();
    Put32(zip, 0x06064B50);
    Put64(zip, 44);
    Put16(zip, 45);
    Put16(zip, 45);
    Put32(zip, 0);
    Put32(zip, 0);
    Put64(zip, count);
    Put64(zip, count);
    Put64(zip, central.size());
    Put64(zip, cdOffset);
    Put32(zip, 0x07064B50);
    Put32(zip, 0);
    Put64(zip, recPos);
    Put32(zip, 1);
  }
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, Opt.Zip64End ? 0xFFFF : static_cast<uint32_t>(count));
  Put16(zip, Opt.Zip64End ? 0xFFFF : static_cast<uint32_t>(count));
  Put32(zip, Opt.Zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
  Put32(zip, Opt.Zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(cdOffset));
  Put16(zip, static_cast<uint32_t>(Opt.Comment.size()));
  zip.insert(zip.end(), Opt.Comment.begin(), Opt.Comment.end());
  return zip;
}

std::vector<std::string> ExtractAll(TZipRead& Zip, const std::string& Target) {
  std::vector<std::string> names;
  for (const auto& item : Zip.Directory()) {
    const std::string path = Target + "/" + item.Name;
    if (item.Header->IsDir) {
      ForceDirectoriesLong(path);
    } else {
      ForceDirectoriesLong(std::filesystem::path(path).parent_path().string());
      Zip.ExtractToFile(*item.Header, path);
    }
    names.push_back(item.Name);
  }
  return names;
}

std::map<std::string, std::vector<uint8_t>> TreeFiles(const std::string& Dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(Dir)) {
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), Dir).string()] = test::ReadFileBytes(e.path().string());
  }
  return files;
}

}  // namespace tsr::ziptest
