#include "util/Translate.h"

#include <libintl.h>

namespace tsr {

std::string Tr(const char* domain, const char* msgid) {
  if (!msgid || !*msgid) return {};  // gettext("") returns the catalog header
  return dgettext(domain, msgid);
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
