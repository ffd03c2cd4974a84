/*
 * Fetches dialog texts from the translation catalogs as QString, fills in their placeholders and
 * turns Windows line breaks into ones Qt shows.
 */
#include "ui/dialogs/DialogText.h"

#include <QStringList>

#include "util/Translate.h"

namespace tsr {

QString TrDialogs(const char* MsgId) { return QString::fromStdString(Tr(kDomainDialogs, MsgId)); }

QString TrDefaultOrDialogs(const char* MsgId) {
  std::string s = Tr(kDomainDefault, MsgId);
  // Getting the MsgId itself back counts as "no translation".
  if (s == MsgId) s = Tr(kDomainDialogs, MsgId);
  return QString::fromStdString(s);
}

QString FillText(const QString& Fmt, const QStringList& Args) {
  QString out;
  int next = 0;
  for (qsizetype i = 0; i < Fmt.size(); ++i) {
    // A placeholder with no argument left stays as it is, and inserted arguments are not scanned
    // again.
    if (Fmt[i] == u'%' && i + 1 < Fmt.size() && (Fmt[i + 1] == u's' || Fmt[i + 1] == u'u') && next < Args.size()) {
      out += Args[next++];
      ++i;
    } else {
      out += Fmt[i];
    }
  }
  return out;
}

QString ShownLines(const QString& Text) {
  QString s = Text;
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(u'\r', u'\n');
  return s;
}

}  // namespace tsr
