// The password loop of an encrypted file or entry.
#include "engine/PasswordLoop.h"

#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "util/TextFormat.h"
#include "format/zip/ZipArchive.h"

namespace tsr {

using namespace engine;

namespace {

// Limits the path in the prompt only; the request's Source keeps it whole.
constexpr int kPromptPathLen = 50;

// For a file that got no password at all; a failed attempt keeps the code Attempt returned.
TErrorCode DecryptFailCode(TStorageKind Kind) {
  switch (Kind) {
    case TStorageKind::Gzip:
    case TStorageKind::Gze:
      return TErrorCode::Of(opGunzip, ecError, errDecrypt);
    case TStorageKind::ZipEntry:
      return TErrorCode::Of(opZip, ecError, errDecrypt);
    default:
      return TErrorCode::Of(opDecrypt, ecError, errDecrypt);
  }
}

}  // namespace

// Empty is set whatever the answer, so it means something only with Ok.
TPasswordAnswer TPasswordLoop::Ask(const std::string& Source, bool Retry, bool CanKeep, bool& Empty) {
  TRestoreEngine& e = FEngine;
  TPasswordQuery query;
  TPasswordRequest& req = query.Request;
  req.Title = e.FHost.Caption();
  req.Prompt = PasswordPromptText(ShortenPath(Source, kPromptPathLen), Retry);
  req.Source = Source;
  req.Retry = Retry;
  req.CanKeepEncrypted = CanKeep;
  // Files started earlier are finished and recorded first, so the question comes in source order.
  e.DrainPending();
  e.FHost.Ask(query);
  Empty = query.Password.empty();
  if (query.Answer == TPasswordAnswer::Ok) {
    e.CryptPwd = Utf8ToAnsi(query.Password);
    // Lets a refusal of an older password be told from one of the password just given.
    e.FPwdGen++;
  }
  return query.Answer;
}

// An empty CryptPwd means none is known. With a wrong one known, the first pass skips the
// question, Attempt fails with errDecrypt, the password is cleared, and the second pass asks with
// Retry set.
TErrorCode TPasswordLoop::Run(const std::string& Source, TStorageKind Kind, bool Encrypted,
                              const std::function<bool(TErrorCode& Code)>& KeepStored,
                              const std::function<TErrorCode()>& Attempt, bool& LeftAlone, std::string& Message,
                              bool Retry) {
  TRestoreEngine& e = FEngine;
  LeftAlone = false;
  bool retry = Retry;
  for (;;) {
    if (Encrypted && e.CryptPwd.empty()) {
      bool empty = false;
      const TPasswordAnswer answer = Ask(Source, retry, Kind == TStorageKind::Encrypted, empty);
      // Requests are taken before FStopped is read below, or a Stop just made would count as a
      // plain Cancel.
      if (answer == TPasswordAnswer::Cancel) {
        // a host that saw Stop before it asked answers Cancel: the file never started
        e.TakeRequests();
        e.FAbort = true;
      }
      if (answer == TPasswordAnswer::Cancel || answer == TPasswordAnswer::Skip) {
        LeftAlone = true;
        if (answer == TPasswordAnswer::Cancel && e.FStopped) {
          e.FStats.LeftAlone++;
          e.NotStarted(1);
        } else {
          e.FileLeftAlone(Source, std::string(), TFileOutcome::Skipped);
        }
        return {};
      }
      if (answer == TPasswordAnswer::Fail) {
        // no password came at all: nothing was decrypted, so none was wrong
        const TErrorCode code = DecryptFailCode(Kind);
        // After a refusal Message stays as it was, since a password did come and was wrong.
        if (!retry) Message = NoPasswordText(code);
        return code;
      }
      if (!empty) {
        // The archive must have the password before Attempt reads the entry.
        if (Kind == TStorageKind::ZipEntry) e.RZip->InitEncryption(e.CryptPwd, 0);
      } else if (Kind != TStorageKind::Encrypted) {
        continue;  // a gzip member or a zip entry cannot be kept encrypted: the question again
      } else {
        // no password: the stored bytes are restored as they are
        TErrorCode code;
        if (!KeepStored(code)) {
          // KeepStored ended the file: a code without error means it was kept, any other is its
          // failure.
          LeftAlone = code.Ok();
          if (LeftAlone) e.FileLeftAlone(Source, std::string(), TFileOutcome::Kept);
          return code;
        }
        // Attempt now runs without a password, and an errDecrypt from it no longer leads back to
        // the question.
        Encrypted = false;
      }
    }
    const TErrorCode code = Attempt();
    // After a Stop the refusal is returned as the result, so no new question appears.
    if (Encrypted && code.Detail() == errDecrypt && !e.FStopped) {
      e.CryptPwd.clear();
      retry = true;
      continue;
    }
    return code;
  }
}

}  // namespace tsr
