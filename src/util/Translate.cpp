#include "util/Translate.h"

#ifndef _WIN32
#include <libintl.h>
#endif

#include <climits>

namespace tsr {

std::string Tr(const char* domain, const char* msgid) {
  if (!msgid || !*msgid) return {};  // gettext("") returns the catalog header
#ifdef _WIN32
  return msgid;  // no gettext library in the Windows build yet: the English texts
#else
  return dgettext(domain, msgid);
#endif
}

std::string TrN(const char* domain, const char* singular, const char* plural, uint64_t n) {
  // ngettext takes an unsigned long; a count past its range is still "many"
  unsigned long k = n > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(n);
#ifdef _WIN32
  return k == 1 ? singular : plural;
#else
  return dngettext(domain, singular, plural, k);
#endif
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
