/*
 * Builds zip archives in memory from hand-made entries, unpacks an archive into a folder, and
 * reads a folder back as a map. While building, local headers and data go straight to the archive
 * and central headers gather in a second buffer, appended after the last entry. Offsets are the
 * archive's size at that moment, so the order of the appends matters.
 */
#include "workers/ZipTestSupport.h"

#include <filesystem>

#include "platform/FileLayer.h"
#include "writers/ZipRecords.h"
#include "writers/WriterPrims.h"

namespace tsr::ziptest {

uint32_t Crc(const std::vector<uint8_t>& d) { return tools::Crc32(0, d.data(), d.size()); }

std::vector<uint8_t> BuildRaw(const std::vector<RawEntry>& Entries, const RawOptions& Opt) {
  std::vector<uint8_t> zip, central;
  for (const RawEntry& e : Entries) {
    // Packed goes out as given. The CRC and uncompressed size still come from Data, so a test must
    // set both to match, unless it wants a mismatch.
    const std::vector<uint8_t>& stored = e.Method != 0 ? e.Packed : e.Data;
    const bool zip64 = e.Zip64Central || e.Zip64USizeOnly;
    tools::TZipRecordFields f;
    f.MadeBy = e.MadeBy;
    f.Flags = e.Flags;
    f.Method = e.Method;
    f.DosTime = e.DosTime;
    f.Crc = Crc(e.Data);
    f.CSize = static_cast<uint32_t>(stored.size());
    f.USize = static_cast<uint32_t>(e.Data.size());
    f.ExtAttr = e.ExtAttr;
    f.Offset = static_cast<uint32_t>(zip.size());
    tools::PutLocalHeader(zip, f, e.Name, e.LocalExtra);
    zip.insert(zip.end(), stored.begin(), stored.end());

    std::vector<uint8_t> extra;
    // Must run before the fields below become all ones. 5 stored bytes at offset 0 give a block of
    // 5, 5, 0. With both flags set, Zip64Central wins.
    if (e.Zip64Central)
      tools::PutZip64Extra(extra, {f.USize, f.CSize, f.Offset});
    else if (e.Zip64USizeOnly)
      tools::PutZip64Extra(extra, {f.USize});
    extra.insert(extra.end(), e.CentralExtra.begin(), e.CentralExtra.end());
    // Only the central header changes: the local one is already written, with version 20 and the
    // real sizes.
    f.Needed = zip64 ? 45 : 20;
    if (e.Zip64Central) f.CSize = f.Offset = 0xFFFFFFFF;
    if (zip64) f.USize = 0xFFFFFFFF;
    tools::PutCentralHeader(central, f, e.Name, extra, e.Comment);
  }
  const uint64_t cdOffset = zip.size();
  zip.insert(zip.end(), central.begin(), central.end());
  const uint64_t count = Entries.size();
  if (Opt.Zip64End) {
    // Goes directly before the end record; its locator takes the archive's size on entry as the
    // Zip64 record's position.
    tools::PutZip64End(zip, count, central.size(), cdOffset);
    tools::PutEndRecord(zip, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, Opt.Comment);
  } else {
    tools::PutEndRecord(zip, static_cast<uint16_t>(count), static_cast<uint32_t>(central.size()),
                        static_cast<uint32_t>(cdOffset), Opt.Comment);
  }
  return zip;
}

std::vector<std::string> ExtractAll(TZipRead& Zip, const std::string& Target) {
  std::vector<std::string> names;
  for (const auto& item : Zip.Directory()) {
    const std::string path = Target + "/" + item.Name;
    if (item.Header->IsDir) {
      ForceDirectoriesLong(path);
    } else {
      // An archive may list a file without an entry for its folder.
      ForceDirectoriesLong(std::filesystem::path(path).parent_path().string());
      // A failure is recorded but does not stop the loop, and the name is still listed.
      EXPECT_TRUE(ZipOk(Zip.ExtractToFile(*item.Header, path)));
    }
    names.push_back(item.Name);
  }
  return names;
}

std::map<std::string, std::vector<uint8_t>> TreeFiles(const std::string& Dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(Dir)) {
    // Folders are left out, so an empty one leaves no trace; a link to a regular file counts as a
    // file.
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), Dir).string()] = test::ReadFileBytes(e.path().string());
  }
  return files;
}

}  // namespace tsr::ziptest
