// Ini files through SimpleIni; texts are UTF-8 bytes as they stand.
#pragma once
#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#include <SimpleIni.h>

#include <string>

#include "util/FileLayer.h"

namespace tsr {

// Loads a settings file only when it is a regular file: a FIFO at its name
// would hold the program for ever. Answers whether the file may be written
// back: it was read, or nothing is there.
inline bool LoadSettingsFile(CSimpleIniA& Ini, const std::string& FileName) {
  std::string text;
  bool found = false;
  if (ReadRegularFile(FileName, kSettingsMaxBytes, text, found)) return Ini.LoadData(text.data(), text.size()) >= 0;
  return !found;
}

}  // namespace tsr
