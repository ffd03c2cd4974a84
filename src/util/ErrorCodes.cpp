/*
 * Turns transfer error codes into text for users and for streams. GetErrorText splits a code into
 * its category, detail and operation, has a table function name each in English, and passes each
 * piece through the translation before joining them. The tables answer null where there is nothing
 * to name, and the caller then prints the hex digits or leaves the suffix out. The formats at the
 * end are translated in the same way, with their "%s" left for the caller to fill.
 */
#include "util/ErrorCodes.h"

#include <cstdio>
#include <ostream>

#include "util/Translate.h"

namespace tsr {
namespace {

// The text is the untranslated key; GetErrorText translates it. Null marks a detail without a
// text, so a new detail needs a case here to be shown in words.
const char* DetailText(TDetail detail) {
  switch (detail) {
    case errCreate:
      return "Could not create file";
    case errOpen:
      return "Could not open file";
    case errClose:
      return "Could not close file";
    case errRead:
      return "Could not read from file";
    case errWrite:
      return "Could not write to file";
    case errSetAttr:
      return "File attributes could not be set";
    case errDiskFull:
      return "Low disk space";
    case errGzHeader:
      return "Illegal gzip header";
    case errCorrupt:
      return "Corrupt file";
    case errEncrypt:
      return "Encryption failed";
    case errDecrypt:
      return "Decryption failed";
    case errVerify:
      return "Verify failed";
    case errPathLength:
      return "Path too long";
    case errNotFound:
      return "File not found";
    case errSetTime:
      return "Timestamp could not be set";
    case errFileDetails:
      return "File details could not be copied";
    case errTimeout:
      return "Timeout error on copying file";
    case errStream:
      return "Undefined stream";
    case errFtpRead:
      return "Could not read from FTP";
    case errFtpWrite:
      return "Could not write to FTP";
    case errFtpConnect:
      return "Could not connect to FTP server";
    case errFtpClosed:
      return "FTP connection was closed by server";
    case errFtpData:
      return "Could not open FTP data connection";
    case errFtpTimeout:
      return "Timeout error on copying file via FTP";
    case errZipSignature:
      return "Illegal zip signature";
    case errExtract:
      return "Could not extract file";
    case errFormat:
      return "Unsupported file format";
    case errUserBreak:
      return "Terminated by user";
    default:
      return nullptr;
  }
}

const char* CategoryPrefix(TCategory category) {
  switch (category) {
    case ecError:
      return "Error: ";
    case ecWarning:
      return "Warning: ";
    case ecError2:
      return "Error(2): ";
    // Takes ecInfo and also category values that have no name.
    default:
      return "Info: ";
  }
}

const char* OperationSuffix(TOperation operation) {
  switch (operation) {
    case opCopy:
      return " (Copy)";
    case opGzip:
      return " (gzip)";
    case opGunzip:
      return " (gunzip)";
    case opZip:
      return " (Zip)";
    case opEncrypt:
      return " (Encrypt)";
    case opDecrypt:
      return " (Decrypt)";
    // Null for opNone and unnamed operations: the text then ends after the detail.
    default:
      return nullptr;
  }
}

// The whole code as eight upper-case hex digits.
std::string HexDigits(TErrorCode Code) {
  // Eight digits and the closing zero; a 32-bit value never needs more.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(Code.Value()));
  return hex;
}

}  // namespace

// Before translation, 0x4202 gives "Warning: " + "Could not open file" + " (Zip)". An unnamed
// detail such as 0x0113 gives "Error: Unknown code (00000113)".
std::string GetErrorText(TErrorCode Code) {
  std::string text = TrUnits(CategoryPrefix(Code.Category()));
  if (const char* detail = DetailText(Code.Detail())) {
    text += TrUnits(detail);
  } else {
    text += FormatText(TrUnits("Unknown code (%s)"), {HexDigits(Code)});
  }
  if (const char* suffix = OperationSuffix(Code.Operation())) text += TrUnits(suffix);
  return text;
}

std::ostream& operator<<(std::ostream& Out, TErrorCode Code) { return Out << HexDigits(Code); }

// The cast is needed because a scoped enum does not convert to a number by itself.
std::ostream& operator<<(std::ostream& Out, TDetail Detail) { return Out << static_cast<uint32_t>(Detail); }

// Functions rather than constants, so that the translation is looked up at each call.
std::string SErrOpening() { return TrUnits("Error opening %s"); }
std::string SErrReading() { return TrUnits("Error reading from %s"); }
std::string SErrSetAttr() { return TrUnits("Error setting attributes of %s"); }
std::string SErrSetTime() { return TrUnits("Error setting timestamp of %s"); }

}  // namespace tsr
