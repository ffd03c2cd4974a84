// One small helper over gettext so every lookup goes through the same place.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tsr {

inline constexpr const char* kDomainUnits = "tsrestore-units";
inline constexpr const char* kDomainDialogs = "tsrestore-dialogs";
inline constexpr const char* kDomainDefault = "tsrestore";

// Translated text of `msgid` in `domain`; the English text when there is no catalog.
std::string Tr(const char* domain, const char* msgid);
inline std::string TrUnits(const char* msgid) { return Tr(kDomainUnits, msgid); }
// The program's own texts (domain "tsrestore"): Tr("Done").
inline std::string Tr(const char* msgid) { return Tr(kDomainDefault, msgid); }

// The form of a text for the count N: `singular` or `plural` in English, the
// catalog's Plural-Forms rule in other languages.
std::string TrN(const char* domain, const char* singular, const char* plural, uint64_t n);
// TrN("%u file copied", "%u files copied", n) in the program's own domain.
inline std::string TrN(const char* singular, const char* plural, uint64_t n) {
  return TrN(kDomainDefault, singular, plural, n);
}

#ifdef _WIN32
// Windows has no gettext: the catalogs of Language ("de") for Domains are
// read from LocaleDir/<lang>/LC_MESSAGES/<domain>.mo once, before any lookup.
void UseCatalogs(const std::string& LocaleDir, const std::string& Language, const std::vector<std::string>& Domains);
#endif

// Fills "%s" and "%u" placeholders in order; used after translation.
std::string FormatText(const std::string& fmt, std::initializer_list<std::string> args);

}  // namespace tsr
