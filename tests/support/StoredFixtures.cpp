/*
 * Writes a folder of sample stored files, plain, packed, encrypted and archived, and supplies the
 * table of what a reader should make of each. The table and the writer are separate lists tied
 * together only by file name, so a sample added to one has to be added to the other. Archive
 * contents come from the external zip program; the gzip and encrypted samples are built in memory
 * by the test writers.
 */
#include "support/StoredFixtures.h"

#include <utime.h>

#include <filesystem>

#include "support/TestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"

namespace tsr::test {

namespace {

std::vector<uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

}  // namespace

// Each row gives the stored name, kind, whether it is encrypted, the restored name, whether it is
// shown as an archive and whether that archive opens. bad.zip is the row where the last two
// differ.
const std::vector<TStoredCase>& StoredCases() {
  static const std::vector<TStoredCase> cases = {
      {"a.txt.gz", "gz", false, "a.txt", false, false},
      {"a.zipx", "plain", false, "a.zipx", true, true},
      {"b.txt.gze", "gze", true, "b.txt", false, false},
      {"bad.zip", "plain", false, "bad.zip", true, false},  // an archive by its name, damaged
      {"c.txt.enc", "enc", true, "c.txt", false, false},
      {"lib.jar", "plain", false, "lib.jar", true, true},
      {"notes.jar", "plain", false, "notes.jar", false, false},    // the name alone is not enough
      {"packed.zip.gz", "gz", false, "packed.zip", false, false},  // a gzip member, whatever it holds
      {"plain.txt", "plain", false, "plain.txt", false, false},
      {"report.docx", "plain", false, "report.docx", false, false},  // a zip, but a document
      {"setup.exe", "plain", false, "setup.exe", true, true},        // a stub before a zip
  };
  return cases;
}

// Returns false when zip fails or a file time cannot be set. An MTime of 0 leaves the files with
// the time they were written.
bool WriteStoredFixtures(const std::string& Dir, long MTime) {
  namespace fs = std::filesystem;
  const std::string work = Dir + "/.made";
  fs::create_directories(work + "/docs");
  fs::create_directories(Dir);
  WriteFileText(work + "/docs/a.txt", "alpha");
  // Changing into the work folder first makes the entry's name docs/a.txt instead of a longer
  // path, which is the name MountTreeTest looks up.
  if (Run("cd '" + work + "' && zip -q -r made.zip docs") != 0) return false;
  const std::vector<uint8_t> zip = ReadFileBytes(work + "/made.zip");
  std::vector<uint8_t> sfx = Bytes("#!/bin/sh\necho a self-extracting archive\nexit 0\n");
  // Pads the script so that the zip begins at byte 4096. The offsets inside the zip are not
  // adjusted, so a reader has to allow for the stub.
  sfx.resize(4096, 0x90);
  sfx.insert(sfx.end(), zip.begin(), zip.end());
  tools::TGzOptions gze;
  gze.Password = kStoredPassword;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"a.txt.gz", tools::GzipBytes(Bytes("packed a"))},
      {"a.zipx", zip},
      {"b.txt.gze", tools::GzipBytes(Bytes("packed and secret b"), gze)},
      {"bad.zip", Bytes("this is not an archive at all")},
      {"c.txt.enc", tools::EncryptStream(kStoredPassword, 0, Bytes("secret c"))},
      {"lib.jar", zip},
      {"notes.jar", Bytes("not a zip")},
      {"packed.zip.gz", tools::GzipBytes(zip)},
      {"plain.txt", Bytes("plain")},
      {"report.docx", zip},
      {"setup.exe", sfx},
  };
  for (const auto& [name, data] : files) {
    WriteFileBytes(Dir + "/" + name, data);
    struct utimbuf t {
      static_cast<time_t>(MTime), static_cast<time_t>(MTime)
    };
    if (MTime && ::utime((Dir + "/" + name).c_str(), &t) != 0) return false;
  }
  // The work folder lies inside Dir and would otherwise be taken for stored data. Removing it
  // changes Dir's own time, so a caller that needs a certain folder time sets it afterwards.
  fs::remove_all(work);
  // Compares counts only; a name that differs between the two lists is not noticed here.
  return files.size() == StoredCases().size();
}

}  // namespace tsr::test
