#include "util/Translate.h"

#include <libintl.h>

#include <climits>

namespace tsr {

std::string Tr(const char* domain, const char* msgid) {
  if (!msgid || !*msgid) return {};  // gettext("") returns the catalog header
  return dgettext(domain, msgid);
}

std::string TrN(const char* domain, const char* singular, const char* plural, uint64_t n) {
  // ngettext takes an unsigned long; a count past its range is still "many"
  unsigned long k = n > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(n);
  return dngettext(domain, singular, plural, k);
}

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
