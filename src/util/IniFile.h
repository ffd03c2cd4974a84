// Ini files through SimpleIni; texts are UTF-8 bytes as they stand.
#pragma once
#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#include <SimpleIni.h>

#include <string>

#include "platform/FileLayer.h"
#include "platform/Stream.h"
#include "util/Utf8.h"

namespace tsr {

// Loads a settings file only when it is a regular file: a FIFO at its name
// would hold the program for ever. Answers whether the file may be written
// back: it was read, or nothing is there.
inline bool LoadSettingsFile(CSimpleIniA& Ini, const std::string& FileName) {
  std::string text;
  bool found = false;
  if (ReadRegularFile(FileName, kSettingsMaxBytes, text, found)) {
    text = TextFileToUtf8(text);  // Notepad's UTF-16 or byte order mark
    return Ini.LoadData(text.data(), text.size()) >= 0;
  }
  return !found;
}

// Writes the settings whole (SimpleIni's own SaveFile opens a Windows name
// in the ANSI code page, which not every user's folder fits).
inline bool SaveSettingsFile(const CSimpleIniA& Ini, const std::string& FileName) {
  std::string text;
  return Ini.Save(text, false) >= 0 && ReplaceFileText(FileName, text);
}

}  // namespace tsr
