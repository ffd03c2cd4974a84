// The password decision of one encrypted file or zip entry: ask when no
// password is known, try, ask again when it is refused, and what Skip,
// Cancel, an empty password (keep the stored bytes) and no answer mean.
// It keeps the run's password, which every file tries first.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/RestoreHost.h"
#include "util/ErrorCodes.h"

namespace tsr {

class TRunFlow;
class TRunRecord;

class TPasswordLoop {
 public:
  // ZipGiven: a password given for a zip entry, for its archive to take.
  TPasswordLoop(TRestoreHost& Host, TRunRecord& Record, TRunFlow& Flow,
                std::function<void(const std::string&)> ZipGiven)
      : FHost(Host), FRecord(Record), FFlow(Flow), FZipGiven(std::move(ZipGiven)) {}

  // The password known now, Windows-1252 bytes; empty: none known.
  const std::string& Password() const { return FPassword; }
  // Counts the passwords given this run: a file that ran with an older one
  // was not refused by the one known now.
  uint64_t Generation() const { return FGeneration; }
  // The password known was refused: the next file asks.
  void Forget() { FPassword.clear(); }

  // Runs Attempt for an encrypted file or entry until it is not refused for a
  // wrong password, asking whenever no password is known. KeepStored handles
  // an ".enc" file given no password: false ends the file with Code. Answers
  // the result; LeftAlone when the file was skipped or the run cancelled;
  // Message the failure's text when no password could be had at all.
  // Retry: the password known before was refused for this file.
  TErrorCode Run(const std::string& Source, TStorageKind Kind, bool Encrypted,
                 const std::function<bool(TErrorCode& Code)>& KeepStored, const std::function<TErrorCode()>& Attempt,
                 bool& LeftAlone, std::string& Message, bool Retry = false);

 private:
  // The question, after the files before it are recorded; a password given
  // becomes the one known.
  TPasswordAnswer Ask(const std::string& Source, bool Retry, bool CanKeep, bool& Empty);

  TRestoreHost& FHost;
  TRunRecord& FRecord;
  TRunFlow& FFlow;
  std::function<void(const std::string&)> FZipGiven;
  std::string FPassword;
  uint64_t FGeneration = 0;
};

}  // namespace tsr
