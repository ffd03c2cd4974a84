// SimpleIni's own implementation, compiled once here from its header. The
// library build of it links ICU, whose loading cost every start of the
// program some milliseconds for conversions it never makes.
#define SI_IMPLEMENTATION
#include "util/IniFile.h"

// the one kind of ini object the program uses
template class CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>>;
