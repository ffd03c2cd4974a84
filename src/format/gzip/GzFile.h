// Single-file gzip members as the backup side writes them (".gz", ".gze"):
// RFC 1952 plus a header flag for an encrypted body (0x20) and a first
// extra subfield 0x01 0x00 carrying 64-bit compressed and uncompressed sizes.
#pragma once
#include <cstdint>
#include <string>

#include "job/CopyThread.h"

namespace tsr {

// What a member's header says, for the restore engine.
struct TGzFileInfo {
  std::string Filename;    // stored name (UTF-8); empty when absent
  uint32_t UnixTime = 0;   // header modification time; 0 when the header is not valid
  uint16_t Attr = 0xFFFF;  // attributes of Filename relative to the current folder; all ones: none
  int64_t CSize = 0;       // compressed size: size subfield, else file size - header - 8
  int64_t USize = 0;       // uncompressed size: size subfield, else ISIZE
  bool Encrypted = false;  // the body is an encrypted stream
};

inline constexpr uint8_t kGzFlagHeaderCrc = 0x02;
inline constexpr uint8_t kGzFlagExtra = 0x04;
inline constexpr uint8_t kGzFlagName = 0x08;
inline constexpr uint8_t kGzFlagComment = 0x10;
inline constexpr uint8_t kGzFlagEncrypted = 0x20;
inline constexpr int64_t kGzTrailerSize = 8;

// Reads a member header at the stream's position and leaves the stream at
// the first byte of the body. 0, errGzHeader (8) for a wrong magic, fewer
// than 10 bytes or a size subfield with a negative size or one that the rest
// of the file cannot hold; errRead (4) when a read or seek fails. Never throws.
TErrorCode ReadGzHeader(TStream& Stream, std::string& Name, uint32_t& UnixTime, bool& Encrypted, int64_t& CSize,
                        int64_t& USize);
// ReadGzHeader into Info plus Info.Attr; false on a non-zero code.
bool ReadGzInfo(TStream& Stream, TGzFileInfo& Info);
// Opens the file for reading and calls ReadGzInfo; false also when the file
// cannot be opened.
bool GetGzFileInfo(const std::string& FileName, TGzFileInfo& Info);

// Extension tests on the last path component, case-insensitive.
bool IsGzFile(const std::string& FileName);   // ".gz"
bool IsGzeFile(const std::string& FileName);  // ".gze"
bool IsEncFile(const std::string& FileName);  // ".enc"

// Unpacks a member file into DestName; decrypts the body when the header
// says so (AEncryption may be null; not owned). A plain file may hold several
// members, as gzip -d reads them, each checked against its own trailer.
// Error codes carry 0x3000.
class TGUnZipThread : public TCopyThread {
 public:
  TGUnZipThread(const std::string& ASourceName, const std::string& ADestName, TEncryption* AEncryption, bool ASuspend,
                int ABufSize = kTransferBufSize);

  // CRC-32 of the data unpacked so far.
  uint32_t Crc() const { return FPipe.Crc(); }
  // What was wrong beyond the error code ("14 bytes after the end of the
  // gzip data"); empty when the code says it all. Read once Done.
  const std::string& Reason() const { return FReason; }

 protected:
  void Execute() override;

 private:
  // Opens the source and runs the member decoder (GzDecode.h) into the sink.
  TErrorCode UnpackGz();

  std::string FReason;
};

}  // namespace tsr
