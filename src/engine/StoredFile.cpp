/*
 * Classifies a stored file mainly by the last extension of its name, and touches the disk only for
 * what the caller's TClassifyAsk requests. ClassifyStoredFile settles gzip members first and
 * returns, then handles .enc and plain files, with the archive check last. IsStoredArchive takes
 * the same path with the size and header reads turned off, so both give the same archive answer.
 */
#include "engine/StoredFile.h"

#include <cctype>

#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "format/gzip/GzFile.h"
#include "format/zip/ZipProbe.h"

namespace tsr {

namespace {

// The last extension of Name in ASCII lower case, without its dot.
std::string LowerExt(const std::string& Name) {
  std::string ext = ExtractExtNoDot(Name);
  // The cast matters: tolower is undefined for negative values, which bytes of a UTF-8 name can be
  // where char is signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Names a zip archive goes under besides ".zip"; only these are looked inside
// when many files are listed.
bool MayBeZipExt(const std::string& Ext) {
  for (const char* e : {"jar", "war", "ear", "apk", "aar", "zipx", "exe", "sfx"})
    if (Ext == e) return true;
  return false;
}

bool ArchiveByExt(const std::string& Path, const std::string& Ext, TArchiveLook Look) {
  if (Look == TArchiveLook::No) return false;
  // a named path may be a folder of that name; a listed one is a file already
  if (Ext == "zip") return Look == TArchiveLook::ByName || FileExistsLong(Path);
  if (Look == TArchiveLook::ByName && !MayBeZipExt(Ext)) return false;
  return IsZipArchive(Path);
}

}  // namespace

const char* StoredKindName(TStorageKind Kind) {
  switch (Kind) {
    case TStorageKind::Plain:
      return "plain";
    case TStorageKind::Gzip:
      return "gz";
    case TStorageKind::Gze:
      return "gze";
    case TStorageKind::Encrypted:
      return "enc";
    case TStorageKind::ZipEntry:
      return "zip-entry";
  }
  return "";
}

bool IsZipName(const std::string& Name) { return LowerExt(Name) == "zip"; }

bool IsStoredArchive(const std::string& Path, const std::string& Name, TArchiveLook Look, bool Unpack) {
  TClassifyAsk ask;
  ask.Unpack = Unpack;
  ask.GzHeader = ask.Size = false;
  ask.Archive = Look;
  return ClassifyStoredFile(Path, Name, ask).Archive;
}

TStoredFile ClassifyStoredFile(const std::string& Path, const std::string& Name, const TClassifyAsk& Ask) {
  TStoredFile out;
  const std::string ext = LowerExt(Name);
  // Without Unpack a name such as "a.gz" falls through, stays Plain and keeps its extension.
  if (Ask.Unpack && (ext == "gz" || ext == "gze")) {
    out.Kind = ext == "gze" ? TStorageKind::Gze : TStorageKind::Gzip;
    out.Name = RemoveExt(Name);
    if (Ask.GzHeader) {
      TGzFileInfo info;
      // When the read fails, Size stays -1 and Encrypted false, even for .gze. With GzHeader off
      // HeaderRead stays true, so it does not prove a read.
      out.HeaderRead = GetGzFileInfo(Path, info);
      if (out.HeaderRead) {
        out.Size = info.USize;
        out.Encrypted = info.Encrypted;
      }
    }
    return out;
  }
  const bool enc = ext == "enc";
  if (enc) {
    out.Kind = TStorageKind::Encrypted;
    out.Encrypted = true;
    out.SizeUnpacked = false;
    out.Name = RemoveExt(Name);
  } else {
    out.Name = Name;
  }
  TOpenedSource opened;
  if (Ask.Open && Ask.WriteTime && !enc) opened = OpenRegularSource(Path);
  // No stream, whether the open was skipped or failed, leaves *Ask.Open untouched and falls back
  // to asking by path.
  if (opened.Stream) {
    out.Size = opened.Stream->Size();
    out.WriteTime = opened.Times.LastWriteTime;
    *Ask.Open = std::make_shared<TOpenedSource>(std::move(opened));
  } else if (Ask.WriteTime) {
    out.Size = GetFileSizeAndWriteTime(Path, out.WriteTime);
  } else if (Ask.Size) {
    out.Size = GetFileSize64(Path);
  }
  if (!enc) out.Archive = ArchiveByExt(Path, ext, Ask.Archive);
  return out;
}

}  // namespace tsr
