#include "ui/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QDateTime>
#include <QThread>
#include <QVBoxLayout>
#include <filesystem>
#include <algorithm>
#include <set>

#include "engine/EngineSupport.h"
#include "engine/RunText.h"
#include "startup/LangUtils.h"
#include "ui/MainFormBrowse.h"
#include "ui/MainFormParts.h"
#include "ui/MessageBoxes.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/dialogs/ShellDirDlg.h"
#include "ui/dialogs/TimeCompareDlg.h"
#include "ui/shell/ShellViews.h"
#include "util/IniFile.h"
#include "util/SystemInfo.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

using namespace mainform;

namespace {

// The Kind column in the window's language (the command line prints the
// names of StoredKindName, which scripts read).
std::string StoredKindText(TStorageKind Kind) {
  switch (Kind) {
    case TStorageKind::Plain:
      return Tr("plain");
    case TStorageKind::Gzip:
      return Tr("gz");
    case TStorageKind::Gze:
      return Tr("gze");
    case TStorageKind::Encrypted:
      return Tr("enc");
    case TStorageKind::ZipEntry:
      return Tr("zip-entry");
  }
  return {};
}

constexpr const char* kSection = "Config";
constexpr const char* kYears = "2026";
constexpr const char* kMaker = "TsRestore developers";
constexpr const char* kAddress = "https://tsrestore.example.org";

// A Windows version resource always has four parts; ours may have three.
std::string FourPartVersion(std::string Version) {
  int parts = Version.empty() ? 0 : 1 + static_cast<int>(std::count(Version.begin(), Version.end(), '.'));
  for (; parts > 0 && parts < 4; ++parts) Version += ".0";
  return Version;
}

std::string WithoutLastPart(const std::string& Version) {
  auto dot = Version.rfind('.');
  return dot == std::string::npos ? Version : Version.substr(0, dot);
}

}  // namespace

TMainForm::TMainForm(QWidget* Parent) : QWidget(Parent), FRun(std::make_unique<TEngineThread>(*this, *this)) {
  // FormCreate: texts are translated as they are set
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(Q(Tr("Restore files from backup")));
  CreateControls();
  CreateBrowseControls();

  GetProgramPaths(AppPath, UserPath);
  InitVersionInfo("TsRestore", " - Vers. 2.5", ShortNotice());
  std::string progName = ProgramGlobals().ProgName;
  if (progName.empty()) progName = "tsrestore-gui";
  IniName = AppPath + progName + ".ini";
  ReadSettings();

  SetPauseGlyph(0);
  SetRestoreGlyph(0);
  btPause->setEnabled(false);
  ShowStatus(false);
}

TMainForm::~TMainForm() { StopCounting(); }

// ---------------------------------------------------------------- settings

QDate TMainForm::DateFromDays(long Days) { return QDate(1899, 12, 30).addDays(Days); }
long TMainForm::DaysFromDate(const QDate& Date) { return static_cast<long>(QDate(1899, 12, 30).daysTo(Date)); }

void TMainForm::ReadSettings() {
  CSimpleIniA ini;
  LoadSettingsFile(ini, IniName);  // a missing file gives the defaults
  auto num = [&](const char* key, long def) { return ini.GetLongValue(kSection, key, def); };
  auto text = [&](const char* key, const char* def) { return std::string(ini.GetValue(kSection, key, def)); };

  // design position: centred on the primary screen, the whole frame inside its work area
  QRect area =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1024, 768);
  const QMargins frame = FrameAllowance();
  const QRect first = FirstPlacement(QSize(kDesignWidth, kDesignHeight), minimumSizeHint(), frame, area);
  const int top = num("Top", first.y());
  const int left = num("Left", first.x());
  // a saved size larger than this screen would hide Start and Done
  const int height = std::min<int>(num("Height", first.height()), area.height() - frame.top() - frame.bottom());
  const int width = std::min<int>(num("Width", first.width()), area.width() - frame.left() - frame.right());
  move(left, top);
  resize(std::max(width, 200), std::max(height, 150));
  const int split = num("Split", kDesignSplit);
  Splitter->setSizes({split, std::max(1, width - split)});
  Source = text("Source", "");
  Engine().Options.Target = text("Target", "");
  edTarget->setText(Q(Engine().Options.Target));
  switch (num("Mode", 1)) {
    case 1:
      rbFiles->setChecked(true);
      break;
    case 0:
      rbDirs->setChecked(true);
      break;
    default:
      rbSched->setChecked(true);
      break;
  }
  cbProtected->setChecked(num("ReadProtected", 1) != 0);
  cbGZip->setChecked(num("Unpack", 1) != 0);
  DeltaTime = static_cast<int>(num("Timespan", 2));
  DstIgnore = num("IgnoreDst", 0) != 0;
  dtpRest->setDate(DateFromDays(num("RestoreDate", DaysFromDate(QDate::currentDate()))));
  edFilter->setText(Q(text("SubDirMask", "*.*")));
  edDriveId->setText(Q(text("DriveID", "")));
  rbOverwriteNone->setChecked(true);
  pcSource->setCurrentIndex(rbFiles->isChecked() ? 0 : rbDirs->isChecked() ? 1 : 2);
  SyncDecisionOptions();
}

void TMainForm::WriteSettings() {
  CSimpleIniA ini;
  ini.SetSpaces(false);
  if (!LoadSettingsFile(ini, IniName)) return;  // keeps the directory dialog's section
  auto num = [&](const char* key, long value) { ini.SetLongValue(kSection, key, value); };
  auto text = [&](const char* key, const std::string& value) { ini.SetValue(kSection, key, value.c_str()); };
  num("Top", pos().y());
  num("Left", pos().x());
  num("Height", height());
  num("Width", width());
  const QList<int> sizes = Splitter->sizes();
  num("Split", sizes.isEmpty() ? kDesignSplit : sizes.first());
  const QString path = ShellTreeView->Path();
  text("Source", path.isEmpty() ? Source : S(ShownPath(path)));
  text("Target", S(edTarget->text()));
  num("Mode", rbFiles->isChecked() ? 1 : rbDirs->isChecked() ? 0 : 2);
  num("ReadProtected", cbProtected->isChecked() ? 1 : 0);
  num("Unpack", cbGZip->isChecked() ? 1 : 0);
  num("Timespan", DeltaTime);
  num("IgnoreDst", DstIgnore ? 1 : 0);
  num("RestoreDate", DaysFromDate(dtpRest->date()));
  text("SubDirMask", S(edFilter->text()));
  text("DriveID", S(edDriveId->text()));
  SaveSettingsFile(ini, IniName);
}

void TMainForm::SyncDecisionOptions() {
  // the engine reads these at each decision, so a change reaches a run in progress
  const TOverwriteMode overwrite = rbOverwriteAll->isChecked()     ? TOverwriteMode::Always
                                   : rbOverwriteOlder->isChecked() ? TOverwriteMode::OnlyOlder
                                                                   : TOverwriteMode::Never;
  const bool release = cbProtected->isChecked(), unpack = cbGZip->isChecked(), dst = DstIgnore;
  const int32_t delta = DeltaTime;
  FRun->Apply([=](TRestoreOptions& o) {
    o.Overwrite = overwrite;
    o.ReleaseProtected = release;
    o.Unpack = unpack;
    o.DeltaTime = delta;
    o.DstIgnore = dst;
  });
}

TRestoreMode TMainForm::Mode() const {
  if (rbFiles->isChecked()) return TRestoreMode::Files;
  if (rbDirs->isChecked()) return TRestoreMode::Directory;
  return TRestoreMode::Schedule;
}

void TMainForm::ReadOptionsInto(TRestoreOptions& O) const {
  O.Mode = Mode();
  O.Target = S(ShownPath(ModelPath(edTarget->text())));  // D:/ typed is D:\ on Windows
  O.SelectedFolder = S(ShownPath(ShellTreeView->Path()));
  O.Items.clear();
  for (const TShellListItem& item : ShellListView->Items())
    if (!item.IsFolder) O.Items.push_back({S(ShownPath(item.Path)), item.Selected});
  const QDate d = dtpRest->date();
  O.Date = {d.year(), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day())};
  O.RunMask = S(edFilter->text());
  O.DriveId = S(edDriveId->text());
  O.DryRun = false;
  O.Verify = false;
  O.Jobs = DefaultJobs();
}

QMargins TMainForm::FrameAllowance() const {
  // The window manager's frame is known only once the window is shown; until
  // then a title bar of this style's height, at least 32 pixels, and thin borders.
  const int title = std::max(32, style()->pixelMetric(QStyle::PM_TitleBarHeight));
  return QMargins(4, title + 4, 4, 4);
}

QRect TMainForm::FirstPlacement(QSize Design, QSize Minimum, QMargins Frame, QRect Area) {
  const int maxW = Area.width() - Frame.left() - Frame.right();
  const int maxH = Area.height() - Frame.top() - Frame.bottom();
  // the layout's minimum wins only over a screen too small for it
  const int w = std::max(std::min(Design.width(), maxW), Minimum.width());
  const int h = std::max(std::min(Design.height(), maxH), Minimum.height());
  const int outerW = w + Frame.left() + Frame.right();
  const int outerH = h + Frame.top() + Frame.bottom();
  return QRect(Area.x() + std::max(0, (Area.width() - outerW) / 2),
               Area.y() + std::max(0, (Area.height() - outerH) / 2), w, h);
}

// ---------------------------------------------------------------- version and about box

std::string TMainForm::ShortNotice() { return std::string("\u00A9 ") + kYears + " " + kMaker; }
std::string TMainForm::LongNotice() { return ShortNotice() + "\r\n" + kAddress; }

void TMainForm::InitVersionInfo(const std::string& DefName, const std::string& DefVersion,
                                const std::string& DefNotice) {
  TVersionInfo info;
  const std::string exe = ExecutablePath();
  if (ReadVersionInfo(exe, info)) {
    // the executable's file name ("tsrestore-gui") is no product name
    const std::string fileName = exe.substr(exe.find_last_of('/') + 1);
    if (info.InternalName.empty() || info.InternalName == fileName) info.InternalName = DefName;
    info.Version = FourPartVersion(info.Version);
  } else {
    info.InternalName = DefName;
    info.Version = DefVersion;
    info.Copyright = DefNotice;
  }
  info.Comments = SVersion() + " " + WithoutLastPart(info.Version);
  ProgVersName = info.InternalName + " (" + info.Comments + ")";
  FFullVersion = info.Version;
  FAboutName = info.InternalName;
  const QFileInfo fi(Q(exe));
  ProgVersDate = S(QLocale().toString(fi.lastModified().date(), QLocale::ShortFormat));
  FLongNotice = LongNotice();
}

std::string TMainForm::AboutText() const {
  std::string text = FAboutName;
  if (Is64BitProcess()) text += " 64 bit";
  text += " (" + SVersion() + " " + FFullVersion + ") - " + ProgVersDate + "\r\n" + FLongNotice;
  return text;
}

// ---------------------------------------------------------------- handlers

void TMainForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (!FShown) {
    FShown = true;
    FormShow();
  }
}

void TMainForm::FormShow() {
  ShowStatus(false);
  edTarget->setText(Q(Engine().Options.Target));
  if (ShellDirDialog) ShellDirDialog->LoadFromIni(IniName, "DirDialog");
  pcSource->setCurrentIndex(rbFiles->isChecked() ? 0 : rbDirs->isChecked() ? 1 : 2);
  if (!Source.empty()) ShellTreeView->SetPath(ModelPath(Q(Source)));  // a vanished folder leaves the tree as it is
  ShellTreeView->ScrollToSelected();
  ShellTreeViewClick();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  if (Running()) {
    // the run ends after the file in progress; RunEnded closes then
    FCloseAfterRun = true;
    FRun->Stop();
    Event->ignore();
    return;
  }
  if (!FClosed) {
    FClosed = true;
    FormClose();
  }
  Event->accept();
}

void TMainForm::FormClose() { WriteSettings(); }

void TMainForm::keyPressEvent(QKeyEvent* Event) {
  // Enter starts (also from a field, which passes the key on); Escape closes
  // unless a run is going
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && Event->modifiers() == Qt::NoModifier) {
    if (!Running() && btRestore->isEnabled()) btRestore->click();
    return;
  }
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    if (!Running()) close();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TMainForm::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  ShowFolderPath();
}

void TMainForm::ShowFolderPath() {
  if (!ShellTreeView || !ShellTreeView->HasSelection()) return;
  // the whole path: the field scrolls where the pane is too narrow
  const QString path = ShownPath(ShellTreeView->Path());
  laFolder->setToolTip(path);
  if (!laFolder->hasFocus() || !laFolder->isModified()) {
    laFolder->setText(path);
    laFolder->setModified(false);
  }
}

bool TMainForm::OpenPath(const QString& Path) {
  QString p = Path.trimmed();
  if (p.startsWith(QLatin1String("file://"))) p = QUrl(p).toLocalFile();
  if (p.isEmpty()) return false;
  if (ShellTreeView->SetPath(p)) {
    ShellTreeView->ScrollToSelected();
    ShowFolderPath();
    return true;
  }
  // a file (also a member of an archive): its folder, with the file selected in the list
  TZipFsModel* model = ShellTreeView->FsModel();
  const QModelIndex file = model->IndexOfPath(p);
  if (!file.isValid() || model->IsFolder(file)) return false;
  if (!ShellTreeView->SetPath(model->PathOf(file.parent()))) return false;
  ShellTreeView->ScrollToSelected();
  ShowFolderPath();
  if (rbFiles->isChecked()) ShellListView->SelectName(model->NameOf(file));
  return true;
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == laFolder && Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter here opens the path; it does not start a run
      if (!OpenPath(laFolder->text()))
        tsr::ErrorAt(ControlCorner(laFolder), FormatText(Tr("Folder not found:\r\n%s"), {S(laFolder->text())}));
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      laFolder->setModified(false);
      ShowFolderPath();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* Event) {
  if (!Running() && Event->mimeData()->hasUrls() && !Event->mimeData()->urls().isEmpty() &&
      Event->mimeData()->urls().first().isLocalFile())
    Event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* Event) {
  const QList<QUrl> urls = Event->mimeData()->urls();
  if (Running() || urls.isEmpty() || !urls.first().isLocalFile()) return;
  if (OpenPath(urls.first().toLocalFile())) {
    // more files of the same folder join the selection
    for (qsizetype i = 1; i < urls.size() && rbFiles->isChecked(); ++i)
      if (urls[i].isLocalFile() && QFileInfo(urls[i].toLocalFile()).path() == ShellTreeView->Path())
        ShellListView->SelectName(QFileInfo(urls[i].toLocalFile()).fileName(), true);
    Event->acceptProposedAction();
  }
}

void TMainForm::ShellTreeViewClick() { ShowFolderPath(); }

void TMainForm::rbFilesClick() { pcSource->setCurrentIndex(0); }
void TMainForm::rbDirsClick() { pcSource->setCurrentIndex(1); }
void TMainForm::rbSchedClick() { pcSource->setCurrentIndex(2); }

void TMainForm::btDestClick() {
  if (!ShellDirDialog) {
    ShellDirDialog = new TShellDirDialog(window());
    ShellDirDialog->LoadFromIni(IniName, "DirDialog");
  }
  std::string dir = S(edTarget->text());
  if (ShellDirDialog->Execute(Tr("Select destination directory"), true, true, std::string(), dir)) {
    edTarget->setText(ShownPath(Q(dir)));
    Engine().Options.Target = S(edTarget->text());
  }
}

void TMainForm::btnTimeSettingsClick() {
  if (!TimeCompareDialog) TimeCompareDialog = new TTimeCompareDialog(window());
  int diff = DeltaTime;
  bool dst = DstIgnore;
  if (TimeCompareDialog->Execute(diff, dst)) {
    DeltaTime = diff;
    DstIgnore = dst;
    SyncDecisionOptions();
  }
}

void TMainForm::btRestoreClick() {
  if (Running()) {
    FRun->Stop();
    // Stop resets the buttons at once, not only when the run has wound down
    SetRestoring(false);
    return;
  }
  if (edTarget->text().trimmed().isEmpty()) {
    // without a folder there is nothing to create or restore into
    edTarget->setFocus();
    tsr::ErrorAt(ControlCorner(edTarget), Tr("Please choose the folder to restore to."));
    return;
  }
  btRestore->setText(Q(Tr("St&op")));
  SetRestoreGlyph(1);
  ReadOptionsInto(Engine().Options);
  if (!FVersionItem.empty()) {
    // one version, restored as Files mode restores a selected file
    Engine().Options.Mode = TRestoreMode::Files;
    Engine().Options.Items = {{FVersionItem, true}};
  }
  SyncDecisionOptions();
  RunStarting();
  FWarnings.clear();
  FRun->Start(S(windowTitle()), [this] { RunEnded(); });
}

void TMainForm::RunEnded() {
  SetRestoring(false);
  // a close during the run waited for it; the run is over now
  if (FCloseAfterRun) {
    FCloseAfterRun = false;
    close();
  }
  emit RunFinished();
}

void TMainForm::btPauseClick() {
  if (!FRestoringShown) return;
  FRun->TogglePause();
  // the glyph follows the click at once; the engine confirms it
  SetPauseGlyph(FPauseGlyph == 0 ? 1 : 0);
}

// ---------------------------------------------------------------- versions

bool TMainForm::FindScheduledBackup(const std::string& File, const std::string& RunMask, std::string& Backup,
                                    std::string& Rel, std::vector<TStoredVersion>& Versions) {
  // the nearest folder above the file that is one run among others holding it
  std::string run = engine::ParentFolder(File);
  std::string rel = engine::LastName(File);
  // a packed or encrypted file stands for all versions of the file it restores to
  std::string archive = File, inner;
  if (!SplitZipPath(archive, inner)) rel = RestoredName(rel, true);
  for (int depth = 0; depth < 64 && !run.empty() && run != "/"; ++depth) {
    const std::string backup = engine::ParentFolder(run);
    if (backup.empty()) break;
    if (engine::MatchMask(engine::LastName(run), RunMask.empty() ? std::string("*.*") : RunMask)) {
      TListingOptions o;
      o.Backup = backup;
      o.RunMask = RunMask.empty() ? std::string("*.*") : RunMask;
      TListing l = ListVersions(o, rel);
      std::set<std::string> runs;
      for (const TStoredVersion& v : l.Items) runs.insert(v.Run);
      if (runs.size() >= 2) {
        Backup = backup;
        Rel = rel;
        Versions = std::move(l.Items);
        return true;
      }
    }
    rel = engine::JoinPath(engine::LastName(run), rel);
    run = backup;
  }
  return false;
}

void TMainForm::ShowVersions() {
  FVersions.clear();
  lvVersions->clear();
  const std::vector<QString> selected = ShellListView->SelectedPaths();
  std::string backup, rel;
  if (selected.size() != 1 || Restoring() ||
      !FindScheduledBackup(S(selected.front()), S(edFilter->text()), backup, rel, FVersions)) {
    gbVersions->hide();
    return;
  }
  for (const TStoredVersion& v : FVersions) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(v.Time);
    std::string size = v.Size < 0 ? std::string("?") : SizeToStr(v.Size);
    if (!v.SizeUnpacked && v.Size >= 0) size = "~" + size;
    auto* item = new QTreeWidgetItem(
        lvVersions, {QLocale().toString(t, FourDigitYear(QLocale().dateTimeFormat(QLocale::ShortFormat))), Q(size),
                     Q(StoredKindText(v.Kind)), v.Encrypted ? Q(Tr("yes")) : QString(), Q(v.Run)});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(4, Q(v.Entry.empty() ? v.Source : v.Source + ":" + v.Entry));
    if (!v.Error.Ok()) item->setToolTip(0, Q(v.ErrorText));
  }
  for (int c = 0; c < lvVersions->columnCount(); ++c) lvVersions->resizeColumnToContents(c);
  lvVersions->setCurrentItem(lvVersions->topLevelItem(0));
  gbVersions->setTitle(Q(FormatText(Tr("Versions of %s"), {rel})));
  gbVersions->show();
}

void TMainForm::btRestoreVersionClick() {
  if (Running()) return;
  const int row = lvVersions->currentItem() ? lvVersions->indexOfTopLevelItem(lvVersions->currentItem()) : -1;
  if (row < 0 || row >= static_cast<int>(FVersions.size())) {
    tsr::ErrorAt(ControlCorner(lvVersions), Tr("Please select a version."));
    return;
  }
  const TStoredVersion& v = FVersions[static_cast<size_t>(row)];
  // a zip entry is named by a path through its archive, as the folder tree shows it
  FVersionItem = v.Entry.empty() ? v.Source : v.Source + "/" + v.Entry;
  btRestoreClick();
  FVersionItem.clear();
}

void TMainForm::btInfoClick() { InfoBoxAt(ProgVersName, AboutText(), NoPosition); }

void TMainForm::btQuitClick() { close(); }

// ---------------------------------------------------------------- run controls

void TMainForm::SetPauseGlyph(int Index) {
  FPauseGlyph = Index;
  btPause->setIcon(FPauseIcons[Index]);
  btPause->setToolTip(Q(Index == 0 ? Tr("Pause") : Tr("Continue")));
}

void TMainForm::SetRestoreGlyph(int Index) {
  FRestoreGlyph = Index;
  btRestore->setIcon(FRestoreIcons[Index]);
}

void TMainForm::SetRestoring(bool Active) {
  FRestoringShown = Active;
  SetPauseGlyph(0);
  btPause->setEnabled(Active);
  if (!Active) {
    // Stop resets the button at once, not only when the run has wound down
    btRestore->setText(Q(Tr("&Start")));
    SetRestoreGlyph(0);
  } else {
    btRestore->setText(Q(Tr("St&op")));
    SetRestoreGlyph(1);
  }
}

void TMainForm::PauseChanged(bool IsPaused) {
  SetPauseGlyph(IsPaused ? 1 : 0);
  if (IsPaused) {
    FNumbers.PausedSince.start();
  } else if (FNumbers.PausedSince.isValid()) {
    FNumbers.PausedMs += FNumbers.PausedSince.elapsed();
    FNumbers.PausedSince.invalidate();
  }
}

}  // namespace tsr
