// Error codes of the transfer operations.
//
// A code is one 32-bit value: detail (bits 0-7), category (8-11) and
// operation (12-15); 0 is success. The layout is what users see (an unknown
// detail prints the whole code in hex), so it stays fixed. Codes are made only
// with TErrorCode::Of from the named fields below; a worker then stamps its
// operation on what it stores:
//
//   TErrorCode Code = TErrorCode::Of(ecError, errRead);     // 0x0104
//   Code = Code.WithOperation(opGunzip);                     // 0x3104
//   if (Code.Detail() == errDecrypt) AskPasswordAgain();
//   if (Code.IsWarning()) KeepTheFile();                     // data is good
//   Log(GetErrorText(Code));  // "Error: Could not read from file (gunzip)"
//   TErrorCode Back = TErrorCode::FromValue(Code.Value());  // Back == Code
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>

namespace tsr {

// The three fields, each a type of its own so that they cannot be mixed up.
enum class TCategory : uint32_t {};
enum class TOperation : uint32_t {};
enum class TDetail : uint32_t {};

// categories
inline constexpr TCategory ecInfo{0x000};
inline constexpr TCategory ecError{0x100};
inline constexpr TCategory ecWarning{0x200};
inline constexpr TCategory ecError2{0x300};

// operations
inline constexpr TOperation opNone{0x0000};
inline constexpr TOperation opCopy{0x1000};
inline constexpr TOperation opGzip{0x2000};
inline constexpr TOperation opGunzip{0x3000};
inline constexpr TOperation opZip{0x4000};
inline constexpr TOperation opEncrypt{0x5000};
inline constexpr TOperation opDecrypt{0x6000};

// details
inline constexpr TDetail errNone{0};
inline constexpr TDetail errCreate{1};
inline constexpr TDetail errOpen{2};
inline constexpr TDetail errClose{3};
inline constexpr TDetail errRead{4};
inline constexpr TDetail errWrite{5};
inline constexpr TDetail errSetAttr{6};
inline constexpr TDetail errDiskFull{7};
inline constexpr TDetail errGzHeader{8};
inline constexpr TDetail errCorrupt{9};
inline constexpr TDetail errEncrypt{10};
inline constexpr TDetail errDecrypt{11};
inline constexpr TDetail errVerify{12};
inline constexpr TDetail errPathLength{13};
inline constexpr TDetail errNotFound{14};
inline constexpr TDetail errSetTime{15};
inline constexpr TDetail errFileDetails{16};
inline constexpr TDetail errTimeout{17};
inline constexpr TDetail errStream{18};
inline constexpr TDetail errFtpRead{24};
inline constexpr TDetail errFtpWrite{25};
inline constexpr TDetail errFtpConnect{26};
inline constexpr TDetail errFtpClosed{27};
inline constexpr TDetail errFtpData{28};
inline constexpr TDetail errFtpTimeout{29};
inline constexpr TDetail errZipSignature{32};
inline constexpr TDetail errExtract{33};
inline constexpr TDetail errFormat{34};
inline constexpr TDetail errUserBreak{128};

class TErrorCode {
 public:
  constexpr TErrorCode() = default;  // success

  // A code without category or operation, such as the stop at the user's
  // request, Of(errUserBreak).
  static constexpr TErrorCode Of(TDetail Detail) { return TErrorCode(static_cast<uint32_t>(Detail)); }
  static constexpr TErrorCode Of(TCategory Category, TDetail Detail) {
    return TErrorCode(static_cast<uint32_t>(Category) | static_cast<uint32_t>(Detail));
  }
  static constexpr TErrorCode Of(TOperation Operation, TDetail Detail) {
    return TErrorCode(static_cast<uint32_t>(Operation) | static_cast<uint32_t>(Detail));
  }
  static constexpr TErrorCode Of(TOperation Operation, TCategory Category, TDetail Detail) {
    return TErrorCode(static_cast<uint32_t>(Operation) | static_cast<uint32_t>(Category) |
                      static_cast<uint32_t>(Detail));
  }
  // A code read back as a number; all 32 bits are kept as they are.
  static constexpr TErrorCode FromValue(uint32_t Value) { return TErrorCode(Value); }

  // The operation's bits OR-ed in, as a worker stores the code of its run.
  constexpr TErrorCode WithOperation(TOperation Operation) const {
    return TErrorCode(FValue | static_cast<uint32_t>(Operation));
  }

  constexpr TDetail Detail() const { return static_cast<TDetail>(FValue & 0xFFu); }
  constexpr TCategory Category() const { return static_cast<TCategory>(FValue & 0xF00u); }
  constexpr TOperation Operation() const { return static_cast<TOperation>(FValue & 0xF000u); }
  constexpr bool IsWarning() const { return Category() == ecWarning; }
  constexpr bool Ok() const { return FValue == 0; }
  // The raw number, for where a code is printed or kept as a number.
  constexpr uint32_t Value() const { return FValue; }

  friend constexpr bool operator==(TErrorCode, TErrorCode) = default;
  friend constexpr auto operator<=>(TErrorCode, TErrorCode) = default;

 private:
  constexpr explicit TErrorCode(uint32_t Value) : FValue(Value) {}
  uint32_t FValue = 0;
};

// Writes the code as its eight hex digits, as an unknown code is shown (test
// messages); a detail as its number.
std::ostream& operator<<(std::ostream& Out, TErrorCode Code);
std::ostream& operator<<(std::ostream& Out, TDetail Detail);

std::string GetErrorText(TErrorCode Code);

// Formats with one "%s" for a file name.
std::string SErrOpening();
std::string SErrReading();
std::string SErrSetAttr();
std::string SErrSetTime();

}  // namespace tsr
