// One folder of stored files of every kind a classifier must tell apart:
// zip archives under other names (a .jar, a .zipx, a self-extracting one),
// a .zip that is no archive, a zip under a name that is not looked inside,
// packed, encrypted and plain files. The suites of the engine, the command
// line, the window and the mount read the same folder and expect the same.
#pragma once
#include <string>
#include <vector>

namespace tsr::test {

struct TStoredCase {
  std::string Name;      // the stored file in the folder
  std::string Kind;      // "plain", "gz", "gze", "enc" (the listings' names)
  bool Encrypted;        // as a gzip header or the name says
  std::string Restored;  // the name it is restored and shown under
  bool Archive;          // shown as a folder of its entries
  bool Opens;            // an archive whose entries can be read: "docs/a.txt" holds "alpha"
};

inline constexpr const char* kStoredPassword = "fixture password";

// Writes the files into Dir (the archives with the zip program) with the
// last-write time MTime; false when they cannot be made.
bool WriteStoredFixtures(const std::string& Dir, long MTime);
// The cases, in name order.
const std::vector<TStoredCase>& StoredCases();

}  // namespace tsr::test
