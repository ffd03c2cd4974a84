/*
 * Carries the window's place and control states between the main form and one ini section, and
 * copies the controls into the options of a run. Read and Write share key names and value codes,
 * so a change to one needs the same change in the other. IniName has to be set before either runs.
 * DeltaTime, DstIgnore and Source live in this object between the two calls. ReadOptionsInto and
 * ApplyDecisions fill separate fields of TRestoreOptions, so a complete set takes both.
 */
#include "ui/WindowSettings.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <algorithm>

#include "ui/EngineThread.h"
#include "ui/MainForm.h"
#include "ui/MainFormParts.h"
#include "ui/shell/ShellViews.h"
#include "util/IniFile.h"

namespace tsr {

using namespace mainform;

namespace {
constexpr const char* kSection = "Config";
}  // namespace

// Day 2 gives 1900-01-01; a negative count gives a date before the base day.
QDate TWindowSettings::DateFromDays(long Days) { return QDate(1899, 12, 30).addDays(Days); }
// daysTo returns 0 for an invalid date, which then reads back as the base day itself.
long TWindowSettings::DaysFromDate(const QDate& Date) { return static_cast<long>(QDate(1899, 12, 30).daysTo(Date)); }

void TWindowSettings::Read() {
  TMainForm& f = FForm;
  CSimpleIniA ini;
  LoadSettingsFile(ini, IniName);  // a missing file gives the defaults
  auto num = [&](const char* key, long def) { return ini.GetLongValue(kSection, key, def); };
  auto text = [&](const char* key, const char* def) { return std::string(ini.GetValue(kSection, key, def)); };

  // design position: centred on the primary screen, the whole frame inside its work area
  QRect area =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1024, 768);
  const QMargins frame = FrameAllowance(f);
  const QRect first = FirstPlacement(QSize(kDesignWidth, kDesignHeight), f.minimumSizeHint(), frame, area);
  const int top = num("Top", first.y());
  const int left = num("Left", first.x());
  // a saved size larger than this screen would hide Start and Done
  const int height = std::min<int>(num("Height", first.height()), area.height() - frame.top() - frame.bottom());
  // On a 1024 pixel wide area with 4 pixel borders, a saved width of 1600 becomes 1016.
  const int width = std::min<int>(num("Width", first.width()), area.width() - frame.left() - frame.right());
  // move places the frame's corner, while resize sets the client area without the frame. That is
  // why the limits above subtract the frame margins.
  f.move(left, top);
  // The lower bounds come last, so a zero or negative size in the file still gives a window of 200
  // x 150.
  f.resize(std::max(width, 200), std::max(height, 150));
  const int split = num("Split", kDesignSplit);
  // The right pane gets what the left one leaves, 559 of 760 at the design sizes, and at least 1
  // when the saved split exceeds the width.
  f.Splitter->setSizes({split, std::max(1, width - split)});
  Source = text("Source", "");
  f.Engine().Options.Target = text("Target", "");
  f.edTarget->setText(Q(f.Engine().Options.Target));
  // Any value but 0 and 1 selects rbSched; Write stores 2 for it.
  switch (num("Mode", 1)) {
    case 1:
      f.rbFiles->setChecked(true);
      break;
    case 0:
      f.rbDirs->setChecked(true);
      break;
    default:
      f.rbSched->setChecked(true);
      break;
  }
  f.cbProtected->setChecked(num("ReadProtected", 1) != 0);
  f.cbGZip->setChecked(num("Unpack", 1) != 0);
  DeltaTime = static_cast<int>(num("Timespan", 2));
  DstIgnore = num("IgnoreDst", 0) != 0;
  f.dtpRest->setDate(DateFromDays(num("RestoreDate", DaysFromDate(QDate::currentDate()))));
  f.edFilter->setText(Q(text("SubDirMask", "*.*")));
  f.edDriveId->setText(Q(text("DriveID", "")));
  // Write stores no overwrite choice, so each load starts with the one that ApplyDecisions turns
  // into Never.
  f.rbOverwriteNone->setChecked(true);
  // The page follows the radio buttons and not the raw number, so it must come after the switch.
  f.pcSource->setCurrentIndex(f.rbFiles->isChecked() ? 0 : f.rbDirs->isChecked() ? 1 : 2);
}

void TWindowSettings::Write() const {
  const TMainForm& f = FForm;
  CSimpleIniA ini;
  ini.SetSpaces(false);
  // The file is loaded first because the save writes back the whole of ini; a failed load ends
  // here with nothing written.
  if (!LoadSettingsFile(ini, IniName)) return;  // keeps the directory dialog's section
  auto num = [&](const char* key, long value) { ini.SetLongValue(kSection, key, value); };
  auto text = [&](const char* key, const std::string& value) { ini.SetValue(kSection, key, value.c_str()); };
  num("Top", f.pos().y());
  num("Left", f.pos().x());
  // Client size, matching resize in Read, just as pos() above includes the frame and matches move.
  num("Height", f.height());
  num("Width", f.width());
  const QList<int> sizes = f.Splitter->sizes();
  num("Split", sizes.isEmpty() ? kDesignSplit : sizes.first());
  const QString path = f.ShellTreeView->Path();
  // With no folder in the tree, the one read at the start is written again instead of being
  // erased.
  text("Source", path.isEmpty() ? Source : S(ShownPath(path)));
  text("Target", S(f.edTarget->text()));
  num("Mode", f.rbFiles->isChecked() ? 1 : f.rbDirs->isChecked() ? 0 : 2);
  num("ReadProtected", f.cbProtected->isChecked() ? 1 : 0);
  num("Unpack", f.cbGZip->isChecked() ? 1 : 0);
  num("Timespan", DeltaTime);
  num("IgnoreDst", DstIgnore ? 1 : 0);
  num("RestoreDate", DaysFromDate(f.dtpRest->date()));
  text("SubDirMask", S(f.edFilter->text()));
  text("DriveID", S(f.edDriveId->text()));
  SaveSettingsFile(ini, IniName);
}

// The control states and the two members are copied into locals, so the lambda captures plain
// values and neither this nor a widget. It stays valid whenever Apply runs it.
void TWindowSettings::ApplyDecisions(TEngineThread& Run) const {
  const TMainForm& f = FForm;
  const TOverwriteMode overwrite = f.rbOverwriteAll->isChecked()     ? TOverwriteMode::Always
                                   : f.rbOverwriteOlder->isChecked() ? TOverwriteMode::OnlyOlder
                                                                     : TOverwriteMode::Never;
  const bool release = f.cbProtected->isChecked(), unpack = f.cbGZip->isChecked(), dst = DstIgnore;
  const int32_t delta = DeltaTime;
  Run.Apply([=](TRestoreOptions& o) {
    o.Overwrite = overwrite;
    o.ReleaseProtected = release;
    o.Unpack = unpack;
    o.DeltaTime = delta;
    o.DstIgnore = dst;
  });
}

void TWindowSettings::ReadOptionsInto(TRestoreOptions& O) const {
  const TMainForm& f = FForm;
  O.Mode = f.Mode();
  O.Target = S(ShownPath(ModelPath(f.edTarget->text())));  // D:/ typed is D:\ on Windows
  O.SelectedFolder = S(ShownPath(f.ShellTreeView->Path()));
  // Cleared first, so a repeated call does not append the list twice. Unselected files go in with
  // their flag false; folders are left out.
  O.Items.clear();
  for (const TShellListItem& item : f.ShellListView->Items())
    if (!item.IsFolder) O.Items.push_back({S(ShownPath(item.Path)), item.Selected});
  const QDate d = f.dtpRest->date();
  O.Date = {d.year(), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day())};
  O.RunMask = S(f.edFilter->text());
  O.DriveId = S(f.edDriveId->text());
  O.DryRun = false;
  O.Verify = false;
  O.Jobs = DefaultJobs();
}

QMargins TWindowSettings::FrameAllowance(const QWidget& Window) {
  // The window manager's frame is known only once the window is shown; until
  // then a title bar of this style's height, at least 32 pixels, and thin borders.
  const int title = std::max(32, Window.style()->pixelMetric(QStyle::PM_TitleBarHeight));
  // A style title height of 24 is raised to 32, which makes the top margin 36.
  return QMargins(4, title + 4, 4, 4);
}

QRect TWindowSettings::FirstPlacement(QSize Design, QSize Minimum, QMargins Frame, QRect Area) {
  const int maxW = Area.width() - Frame.left() - Frame.right();
  const int maxH = Area.height() - Frame.top() - Frame.bottom();
  // the layout's minimum wins only over a screen too small for it
  const int w = std::max(std::min(Design.width(), maxW), Minimum.width());
  const int h = std::max(std::min(Design.height(), maxH), Minimum.height());
  const int outerW = w + Frame.left() + Frame.right();
  const int outerH = h + Frame.top() + Frame.bottom();
  // For the design size in a 1024 x 768 area with margins 4, 36, 4, 4, the outer size is 768 x 600
  // and the corner lands at 128, 84. A window larger than the area starts at the area's corner, so
  // its title bar stays in reach.
  return QRect(Area.x() + std::max(0, (Area.width() - outerW) / 2),
               Area.y() + std::max(0, (Area.height() - outerH) / 2), w, h);
}

}  // namespace tsr
