// Internal to the window's files (MainForm*.cpp and its parts: RunControls,
// VersionsPanel, WindowSettings): text conversions and the small helpers its
// controls are built with.
#pragma once
#include <QLabel>
#include <QString>
#include <string>

namespace tsr::mainform {

inline QString Q(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
inline std::string S(const QString& Q) { return Q.toUtf8().toStdString(); }

// Short formats may show two-digit years; a restore date needs the century.
inline QString FourDigitYear(QString Format) {
  if (!Format.contains(QLatin1String("yyyy"))) Format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return Format;
}

inline QLabel* NewLabel(const std::string& Text, QWidget* Parent) {
  auto* l = new QLabel(Q(Text), Parent);
  return l;
}

template <class T>
T* Named(T* W, const char* Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

}  // namespace tsr::mainform
