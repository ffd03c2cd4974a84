// UTF-8 pieces shared by the name decoders, the case-insensitive lookups
// and the text functions.
#pragma once
#include <cstddef>
#include <string>

namespace tsr {

void AppendUtf8(std::string& Out, char32_t Cp);
// Decodes one sequence at Text[I]; answers its length, or 0 when the bytes
// there are not a valid, shortest-form sequence of a scalar value.
size_t DecodeUtf8(const std::string& Text, size_t I, char32_t& Cp);
bool IsValidUtf8(const std::string& Text);
// Lower case of a code point for the scripts backup names use most (ASCII,
// Latin-1, Latin Extended-A, Greek, Cyrillic); others stay as they are.
char32_t FoldCodePoint(char32_t C);
// Letter case folded code point by code point; bytes that are not UTF-8 stay.
std::string FoldUtf8(const std::string& Text);

// The text of a file a user saved, as UTF-8: a UTF-8 byte order mark is
// dropped, UTF-16 with its mark (either order) is decoded, and bytes that
// are not UTF-8 go through Legacy (the system's code page on Windows) when
// one is given, else stay as they are.
std::string TextFileToUtf8(const std::string& Bytes, std::string (*Legacy)(const std::string&) = nullptr);

}  // namespace tsr
