// Byte counts, shortened paths, file name extensions and keyword prefixes.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace tsr {

std::string SUnitB();
std::string SUnitKB();
std::string SUnitMB();
std::string SUnitGB();
std::string SVersion();

// Reads the decimal separator from the user's locale; called once at start-up.
void InitDecimalSeparator();
void SetDecimalSeparator(const std::string& sep);

std::string SizeToStr(int64_t Size);
std::string FloatToStrDec(double Value, int Decimals);
// Lengths count characters (UTF-8 code points), not bytes.
std::string ShortenPath(const std::string& Path, int MaxLen);
std::string ExtractExtNoDot(const std::string& FileName);
std::string RemoveExt(const std::string& FileName);
std::string ChangeExt(const std::string& FileName, const std::string& Ext);
std::string MakeFileName(const std::string& Dir, const std::string& Name, const std::string& DefaultExt);
bool IsAbsolutePath(const std::string& Path);
// The length of a Windows drive's root at the start of Path: 3 for D:\ and
// D:/, 7 for \\?\D:\; 0 for anything else. Such a root keeps its delimiter.
size_t WindowsDriveRootLength(const std::string& Path);
// ISO 8601 of Local, the local time of UnixTime, with the zone's offset as
// +HH:MM: the difference of Local read as UTC and UnixTime (msvcrt's
// strftime gives the zone's name for %z).
std::string IsoLocalTime(const std::tm& Local, int64_t UnixTime);
bool ReadKeyPrefix(std::string& S, const std::string& Keyword);

}  // namespace tsr
