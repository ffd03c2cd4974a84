#include "util/Translate.h"

#ifdef _WIN32
#include <map>

#include "util/MoCatalog.h"
#else
#include <libintl.h>
#endif

#include <climits>

namespace tsr {

#ifdef _WIN32
namespace {
// Filled once at start-up, read only afterwards (from any thread).
std::map<std::string, TMoCatalog, std::less<>>& Catalogs() {
  static std::map<std::string, TMoCatalog, std::less<>> catalogs;
  return catalogs;
}
}  // namespace

void UseCatalogs(const std::string& LocaleDir, const std::string& Language, const std::vector<std::string>& Domains) {
  Catalogs().clear();
  // English has a catalog too: the few texts whose message id is spelt as
  // the product's interface spells them but is shown corrected
  if (Language.empty()) return;
  for (const std::string& domain : Domains) {
    TMoCatalog catalog;
    if (catalog.Load(LocaleDir + "\\" + Language + "\\LC_MESSAGES\\" + domain + ".mo"))
      Catalogs()[domain] = std::move(catalog);
  }
}
#endif

std::string Tr(const char* domain, const char* msgid) {
  if (!msgid || !*msgid) return {};  // gettext("") returns the catalog header
#ifdef _WIN32
  auto it = Catalogs().find(std::string_view(domain));
  const std::string* text = it == Catalogs().end() ? nullptr : it->second.Find(msgid);
  return text ? *text : std::string(msgid);
#else
  return dgettext(domain, msgid);
#endif
}

std::string TrN(const char* domain, const char* singular, const char* plural, uint64_t n) {
  // ngettext takes an unsigned long; a count past its range is still "many"
  unsigned long k = n > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(n);
#ifdef _WIN32
  auto it = Catalogs().find(std::string_view(domain));
  // The singular text is the key, and the full n, not the clamped k, picks the plural form.
  const std::string* text = it == Catalogs().end() ? nullptr : it->second.FindPlural(singular, n);
  if (text) return *text;
  return k == 1 ? singular : plural;
#else
  return dngettext(domain, singular, plural, k);
#endif
}

// Arguments are taken strictly in order, so a translation must keep the order of its placeholders.
// Missing arguments leave nothing, surplus ones are ignored: "%u of %s" with only "3" gives "3 of
// ".
std::string FormatText(const std::string& fmt, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(fmt.size() + 32);
  auto it = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 's' || fmt[i + 1] == 'u')) {
      if (it != args.end()) out += *it++;
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

}  // namespace tsr
