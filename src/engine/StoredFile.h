// What one stored file of a backup is: how it is stored, whether its data is
// encrypted, the name it is restored under, its size and time, and whether
// it is a zip archive that the browsers open as a folder. The restore, the
// listings, the mount and the window all ask here, so that they agree.
//
// The name decides wherever it can, because this runs once per stored file
// over millions of them:
//   .gz, .gze (when unpacking)  gzip member; its header is read only when
//                               its size or encryption is asked for
//   .enc                        encrypted file, no look inside
//   anything else               plain file: one stat when a size or time is
//                               asked for, and no other open
// Whether a plain file is a zip archive is only asked by the browsers and
// for a file the user named; the restore copies an archive like any file.
//   .zip                        an archive by its name alone, also when it is
//                               damaged (it is then an archive that fails);
//                               a named one must be a file, not a folder
//   .jar .war .ear .apk .aar .zipx .exe .sfx
//                               the end of the file decides (IsZipArchive):
//                               the names a zip goes under besides .zip,
//                               self-extracting ones included
//   any other name              no archive, unless the user named the file
//                               (TArchiveLook::Named): then its end decides
// Looking inside reads the last 22 bytes, and the last 64 KiB only when an
// archive comment may follow the end record.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileLayer.h"

namespace tsr {

// How a backup stores one file.
enum class TStorageKind {
  Plain,      // a plain copy
  Gzip,       // a gzip member, ".gz"
  Gze,        // a gzip member whose data is encrypted as well, ".gze"
  Encrypted,  // an encrypted file, ".enc"
  ZipEntry,   // an entry of a zip archive
};

// "plain", "gz", "gze", "enc", "zip-entry": the names the listings print.
const char* StoredKindName(TStorageKind Kind);

// How far a plain file is looked at to tell whether it is a zip archive.
enum class TArchiveLook {
  No,      // not asked: the restore copies archives like any file
  ByName,  // listings of many files: only the names above are looked inside
  Named,   // a file the user named: any name but .zip is looked inside
};

struct TClassifyAsk {
  bool Unpack = true;      // .gz and .gze are gzip members, else plain copies
  bool GzHeader = true;    // read a gzip member's header for its size and encryption
  bool Size = true;        // the stored size of a file that is no gzip member
  bool WriteTime = false;  // its last-write time, from the same look
  // A plain file is opened by the look for its size and time, and handed
  // here, so that its worker need not open it again.
  std::shared_ptr<TOpenedSource>* Open = nullptr;
  TArchiveLook Archive = TArchiveLook::No;
};

struct TStoredFile {
  TStorageKind Kind = TStorageKind::Plain;
  bool Encrypted = false;  // .enc; a gzip member's header flag (false when the header is not read)
  bool Archive = false;    // a zip archive (Kind is Plain)
  std::string Name;        // the restored name: without .gz, .gze or .enc
  // The unpacked size from a gzip header, else the stored size; -1 when not
  // asked for or unknown. An .enc stream has no length field: its stored size.
  int64_t Size = -1;
  bool SizeUnpacked = true;  // false: Size is an .enc file's stored size
  TFileTime WriteTime{};     // with TClassifyAsk::WriteTime, of a file that is no gzip member
  bool HeaderRead = true;    // false: a gzip member whose header could not be read
};

// Classifies the stored file at Path whose name (or key below its run) is Name.
TStoredFile ClassifyStoredFile(const std::string& Path, const std::string& Name, const TClassifyAsk& Ask);

// True when Name ends in ".zip", in any letter case: an archive by its name.
bool IsZipName(const std::string& Name);

// The archive rule of ClassifyStoredFile alone, for the plain file at Path
// named Name (packed and encrypted names are no archives).
bool IsStoredArchive(const std::string& Path, const std::string& Name, TArchiveLook Look, bool Unpack = true);

}  // namespace tsr
