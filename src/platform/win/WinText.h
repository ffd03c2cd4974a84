// Win32 side only: UTF-8 above the seam, UTF-16 below it, and the
// translations of Win32 values into the ones the code above expects.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/FileLayer.h"

namespace tsr::win {

std::wstring Widen(const std::string& Utf8);
std::string Narrow(const wchar_t* Wide, int Len = -1);
inline std::string Narrow(const std::wstring& Wide) { return Narrow(Wide.c_str(), static_cast<int>(Wide.size())); }
// The long form of a path, wide, for the W calls.
std::wstring LongW(const std::string& Path);
// A Win32 error as the errno value the callers above the seam know.
int ErrnoFrom(DWORD Error);
// FILETIME (100 ns since 1601) and TFileTime (seconds since 1970) both ways.
TFileTime FromFileTime(const FILETIME& Ft);
FILETIME ToFileTime(const TFileTime& T);

}  // namespace tsr::win
#endif
