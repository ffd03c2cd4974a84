// Zip archives: entry names, their decoding and the checks that keep a
// restore below its target folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tsr {

// Decodes stored name bytes: UTF-8 (flag bit 11, or an Info-ZIP Unicode path
// field whose CRC matches); without the flag, a name from a DOS or Windows
// host as code page 437, one from elsewhere as UTF-8 when it is valid UTF-8.
// Bytes that are none of these (and, in such a name, "%") are kept as %XX,
// so that two names never decode alike. "\" becomes "/". An absolute start
// ("/", "C:", "//server/share/") is taken off and, with Root, handed back.
std::string DecodeZipName(const std::string& Raw, uint16_t GpFlag, uint16_t MadeBy, const uint8_t* Extra,
                          size_t ExtraLen, std::string* Root = nullptr);
// The warning for an entry whose absolute start was taken off.
std::string RootTakenText(const std::string& Root, const std::string& Name);
// True when the name stays below the folder it is extracted into: not
// absolute, no drive prefix, no ".." component, no NUL byte, not empty.
bool IsSafeZipName(const std::string& Name);
// The message for a name refused by IsSafeZipName (control bytes shown as
// "?"); an empty name has a message of its own.
std::string UnsafeNameText(const std::string& Name);
// Key of a name for lookups: letter case folded, "\" taken as "/".
std::string FoldName(std::string s);

}  // namespace tsr
