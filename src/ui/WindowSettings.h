// The window's settings: where they are kept, their load at start and save
// at close (the "Config" section of the program's ini file), and the run's
// options as the window's controls set them.
#pragma once
#include <QDate>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <string>

#include "engine/RestoreMain.h"

class QWidget;

namespace tsr {

class TEngineThread;
class TMainForm;

class TWindowSettings {
 public:
  explicit TWindowSettings(TMainForm& Form) : FForm(Form) {}

  // Design size and position of the window and the splitter.
  static constexpr int kDesignWidth = 760;
  static constexpr int kDesignHeight = 560;
  static constexpr int kDesignSplit = 201;

  std::string Source;  // the backup folder of the last session
  std::string AppPath;
  std::string UserPath;
  std::string IniName;
  // the time comparison of "Only older" (TTimeCompareDialog)
  int DeltaTime = 2;
  bool DstIgnore = false;

  // Places the window and sets its controls from the file; a missing file gives the defaults.
  void Read();
  // Keeps the window's place and controls; a file that is not a regular file is left alone.
  void Write() const;

  // The options of a run as the controls stand.
  void ReadOptionsInto(TRestoreOptions& Options) const;
  // The options the engine reads at each decision, so a change reaches a run in progress.
  void ApplyDecisions(TEngineThread& Run) const;

  // First placement: the client size (Design, but never below Minimum) and
  // the frame's top left corner, so that client plus Frame fit into Area.
  static QRect FirstPlacement(QSize Design, QSize Minimum, QMargins Frame, QRect Area);
  static QMargins FrameAllowance(const QWidget& Window);

  // Days since 1899-12-30, the form of "RestoreDate".
  static QDate DateFromDays(long Days);
  static long DaysFromDate(const QDate& Date);

 private:
  TMainForm& FForm;
};

}  // namespace tsr
