// Texts of the dialogs and shell views, translated when a window is made.
#pragma once
#include <QString>

namespace tsr {

// Text in the "tsrestore-dialogs" domain.
QString TrDialogs(const char* MsgId);
// Text in the program's default domain, then in "tsrestore-dialogs" when the default
// catalog has no translation for it.
QString TrDefaultOrDialogs(const char* MsgId);
// "%s" (and "%u") of a translated text filled in order.
QString FillText(const QString& Fmt, const QStringList& Args);
// Windows line breaks of the source texts as shown by Qt.
QString ShownLines(const QString& Text);

}  // namespace tsr
