// Ini files through SimpleIni; texts are UTF-8 bytes as they stand.
#pragma once
#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#include <SimpleIni.h>
