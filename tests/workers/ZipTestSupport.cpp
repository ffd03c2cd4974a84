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
    PutLe32(zip, 0x04034B50);
    PutLe16(zip, 20);
    PutLe16(zip, e.Flags);
    PutLe16(zip, e.Method);
    PutLe32(zip, e.DosTime);
    PutLe32(zip, Crc(e.Data));
    PutLe32(zip, csize);
    PutLe32(zip, size);
    PutLe16(zip, static_cast<uint32_t>(e.Name.size()));
    PutLe16(zip, static_cast<uint32_t>(e.LocalExtra.size()));
    zip.insert(zip.end(), e.Name.begin(), e.Name.end());
    zip.insert(zip.end(), e.LocalExtra.begin(), e.LocalExtra.end());
    zip.insert(zip.end(), stored.begin(), stored.end());

    std::vector<uint8_t> extra;
    if (e.Zip64Central) {
      PutLe16(extra, 1);
      PutLe16(extra, 24);
      PutLe64(extra, size);
      PutLe64(extra, csize);
      PutLe64(extra, offset);
    } else if (e.Zip64USizeOnly) {
      PutLe16(extra, 1);
      PutLe16(extra, 8);
      PutLe64(extra, size);
    }
    extra.insert(extra.end(), e.CentralExtra.begin(), e.CentralExtra.end());
    PutLe32(central, 0x02014B50);
    PutLe16(central, e.MadeBy);
    PutLe16(central, e.Zip64Central || e.Zip64USizeOnly ? 45 : 20);
    PutLe16(central, e.Flags);
    PutLe16(central, e.Method);
    PutLe32(central, e.DosTime);
    PutLe32(central, Crc(e.Data));
    PutLe32(central, e.Zip64Central ? 0xFFFFFFFF : csize);
    PutLe32(central, e.Zip64Central || e.Zip64USizeOnly ? 0xFFFFFFFF : size);
    PutLe16(central, static_cast<uint32_t>(e.Name.size()));
    PutLe16(central, static_cast<uint32_t>(extra.size()));
    PutLe16(central, static_cast<uint32_t>(e.Comment.size()));
    PutLe16(central, 0);
    PutLe16(central, 0);
    PutLe32(central, e.ExtAttr);
    PutLe32(central, e.Zip64Central ? 0xFFFFFFFF : offset);
    central.insert(central.end(), e.Name.begin(), e.Name.end());
    central.insert(central.end(), extra.begin(), extra.end());
    central.insert(central.end(), e.Comment.begin(), e.Comment.end());
  }
  const uint64_t cdOffset = zip.size();
  zip.insert(zip.end(), central.begin(), central.end());
  const uint64_t count = Entries.size();
  if (Opt.Zip64End) {
    const uint64_t recPos = zip.size();
    PutLe32(zip, 0x06064B50);
    PutLe64(zip, 44);
    PutLe16(zip, 45);
    PutLe16(zip, 45);
    PutLe32(zip, 0);
    PutLe32(zip, 0);
    PutLe64(zip, count);
    PutLe64(zip, count);
    PutLe64(zip, central.size());
    PutLe64(zip, cdOffset);
    PutLe32(zip, 0x07064B50);
    PutLe32(zip, 0);
    PutLe64(zip, recPos);
    PutLe32(zip, 1);
  }
  PutLe32(zip, 0x06054B50);
  PutLe16(zip, 0);
  PutLe16(zip, 0);
  PutLe16(zip, Opt.Zip64End ? 0xFFFF : static_cast<uint32_t>(count));
  PutLe16(zip, Opt.Zip64End ? 0xFFFF : static_cast<uint32_t>(count));
  PutLe32(zip, Opt.Zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
  PutLe32(zip, Opt.Zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(cdOffset));
  PutLe16(zip, static_cast<uint32_t>(Opt.Comment.size()));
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
