// One small helper over gettext so every lookup goes through the same place.
#pragma once
#include <string>

namespace tsr {

inline constexpr const char* kDomainUnits = "units";
inline constexpr const char* kDomainDialogs = "dialogs";
inline constexpr const char* kDomainDefault = "tsrestore";

// Translated text of `msgid` in `domain`; the English text when there is no catalog.
std::string Tr(const char* domain, const char* msgid);
inline std::string TrUnits(const char* msgid) { return Tr(kDomainUnits, msgid); }
// Default text domain of the program.
inline std::string _T(const char* msgid) { return Tr(kDomainDefault, msgid); }

// Fills "%s" and "%u" placeholders in order; used after translation.
std::string FormatText(const std::string& fmt, std::initializer_list<std::string> args);

}  // namespace tsr
