// The encrypted stream format: salt, 2-byte password verifier, AES-CTR data
// (64-bit little-endian counter), 10-byte HMAC-SHA1 code; keys from PBKDF2.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/FtGlobal.h"
#include "platform/Stream.h"

namespace tsr {

// Key modes: 1 = AES-128, 2 = AES-192, 3 = AES-256.
int KeyModeForPassword(const std::string& Password);  // the automatic rule
int SaltLength(int KeyMode);                          // 8, 12, 16
int KeyLength(int KeyMode);                           // 16, 24, 32

struct TFCryptContext;  // counter, keystream, AES schedule, HMAC state

class TCrypt {
 public:
  // AMode 1..3 is kept; any other value chooses by the password's length.
  TCrypt(const std::string& Password, int AMode, int ABufSize);
  virtual ~TCrypt();
  TCrypt(const TCrypt&) = delete;
  TCrypt& operator=(const TCrypt&) = delete;

  int KeyMode() const { return FMode; }
  bool AutoMode() const { return FAuto; }

 protected:
  int FMode;
  bool FAuto;
  TFCryptContext* FCryptCtx;
  std::string FPwd;  // at most 128 bytes; wiped on destruction
  uint32_t CBufSize;
  std::vector<uint8_t> CBuffer;
};

class TEncryption : public TCrypt {
 public:
  TEncryption(const std::string& Password, int AMode, int ABufSize);
  ~TEncryption() override;

  // Sizes for the key mode of the current stream (the last header read),
  // or of KeyMode() before any header.
  int GetHeaderSize() const;
  int GetTrailerSize() const { return 10; }
  // Key mode of the stream whose header was read last.
  int StreamMode() const { return FStreamMode; }

  // Reads salt and verifier. StreamMode 1..3 forces that key mode for this
  // stream; 0 uses KeyMode() and, for an automatic decryptor, then tries the
  // other two modes (the source must be seekable) before answering false.
  bool ReadHeader(TStream& sSource, int StreamMode = 0);
  void DecryptBlock(uint8_t* Buffer, uint32_t BLen);
  bool ReadTrailer(TStream& sSource);
  // sDest may be null: decrypt and authenticate only.
  //
  // An automatic decryptor whose verifier matched by chance (one stream in
  // 65,536) fails the code at the end; it then tries the remaining key modes
  // whose verifier also matches. Before it writes a second time it calls
  // Restart, which must empty sDest and answer true; without Restart (and
  // with an sDest) it answers false at the first failed code.
  bool DecryptStream(TStream& sSource, TStream* sDest, int64_t SLength, int StreamMode = 0,
                     const std::function<bool()>& Restart = {});

  const TProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TProgressEvent Handler) { FOnProgress = std::move(Handler); }

  // Optional stop request polled once per block; DecryptStream then answers
  // false and Broken() true.
  void SetBreakFlag(const std::atomic<bool>* Flag) { FBreak = Flag; }
  bool Broken() const { return FBroken; }
  // A short write to sDest (full disk) ended the last DecryptStream.
  bool ShortWrite() const { return FShortWrite; }

 private:
  bool ReadHeaderMode(TStream& sSource, int Mode);
  // Limit >= 0: the stream's whole length; key modes whose header and code
  // would not fit are not tried.
  bool ReadHeaderLimited(TStream& sSource, int StreamMode, int64_t Limit);
  // The data and code of one stream whose header was accepted.
  bool DecryptBody(TStream& sSource, TStream* sDest, int64_t SLength);

  TProgressEvent FOnProgress;
  const std::atomic<bool>* FBreak = nullptr;
  bool FBroken = false;
  bool FShortWrite = false;
  bool FCodeMismatch = false;  // the last ReadTrailer read a code that differs
  int FStreamMode;
};

// Typed passwords arrive as UTF-8; the backup side derives keys from
// Windows-1252 bytes. Characters without a Windows-1252 form become '?'.
std::string Utf8ToCp1252(const std::string& Text);
std::string Cp1252ToUtf8(const std::string& Bytes);
// A typed password as the backup side derives its key from it: the user's
// ANSI code page on Windows, Windows-1252 elsewhere; unknown characters as '?'.
std::string Utf8ToAnsi(const std::string& Text);

}  // namespace tsr
