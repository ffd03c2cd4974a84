// Debian's SimpleIni keeps its code in a library of the build machine; the
// Windows build compiles the header's own implementation once, here.
#define SI_IMPLEMENTATION
#include "util/IniFile.h"

// the one kind of ini object the program uses
template class CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>>;
