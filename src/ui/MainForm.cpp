/*
 * Builds the main window's state and turns its input into runs of the engine thread. Starting a
 * run copies the window's options into the engine while it is idle and then hands over; the end
 * comes back as a callback on the window's thread. A close during a run is put off: closeEvent
 * asks for a stop and sets a flag, and RunEnded closes once the thread is gone. The tree holds the
 * selected folder, and the path field, dropped files and typed paths all reach it through
 * OpenPath. Settings are read in the constructor and written once, at the first close that goes
 * through.
 */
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
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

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
#include "platform/SystemInfo.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

using namespace mainform;

namespace {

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

TMainForm::TMainForm(QWidget* Parent)
    : QWidget(Parent),
      FSettings(std::make_unique<TWindowSettings>(*this)),
      FRun(std::make_unique<TEngineThread>(*this, *this)) {
  // FormCreate: texts are translated as they are set
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(Q(Tr("Restore files from backup")));
  CreateControls();
  // Needs the controls of CreateControls: it moves the path field into a new row and connects to
  // the tree, the list and the mode buttons.
  CreateBrowseControls();

  TWindowSettings& settings = *FSettings;
  GetProgramPaths(settings.AppPath, settings.UserPath);
  InitVersionInfo("TsRestore", " - Vers. 2.5", ShortNotice());
  std::string progName = ProgramGlobals().ProgName;
  if (progName.empty()) progName = "tsrestore-gui";
  // No separator is added here, so AppPath has to end with one. The name must be set before Read,
  // and the recent folders are kept in the same file.
  settings.IniName = settings.AppPath + progName + ".ini";
  settings.Read();
  settings.ApplyDecisions(*FRun);

  ShowStatus(false);
}

// The body runs while the child widgets still exist. FRun goes next with the members, and
// QWidget's destructor deletes the children last.
TMainForm::~TMainForm() { FRunControls->StopCounting(); }

TRestoreMode TMainForm::Mode() const {
  if (rbFiles->isChecked()) return TRestoreMode::Files;
  if (rbDirs->isChecked()) return TRestoreMode::Directory;
  return TRestoreMode::Schedule;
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
    // With "/usr/bin/tsrestore-gui" the file name is "tsrestore-gui". A path without a slash also
    // works: npos plus 1 is 0, so the whole string is taken.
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
  // The date is that of the executable's last modification, in the locale's short format.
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
  // Show events come again when a hidden window reappears; the flag keeps FormShow from resetting
  // the target and the tree then.
  if (!FShown) {
    FShown = true;
    FormShow();
  }
}

void TMainForm::FormShow() {
  ShowStatus(false);
  edTarget->setText(Q(Engine().Options.Target));
  if (ShellDirDialog) ShellDirDialog->LoadFromIni(FSettings->IniName, "DirDialog");
  // The page numbers must match those in rbFilesClick, rbDirsClick and rbSchedClick.
  pcSource->setCurrentIndex(rbFiles->isChecked() ? 0 : rbDirs->isChecked() ? 1 : 2);
  const std::string& source = FSettings->Source;
  if (!source.empty()) ShellTreeView->SetPath(ModelPath(Q(source)));  // a vanished folder leaves the tree as it is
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
  // A closed window can receive another close event; the settings are written for the first one
  // alone.
  if (!FClosed) {
    FClosed = true;
    FormClose();
  }
  Event->accept();
}

void TMainForm::FormClose() { FSettings->Write(); }

void TMainForm::keyPressEvent(QKeyEvent* Event) {
  // Enter starts (also from a field, which passes the key on); Escape closes
  // unless a run is going
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && Event->modifiers() == Qt::NoModifier) {
    // Going through the button means that a disabled Start also blocks Enter. The key counts as
    // handled even when nothing starts.
    if (!Running() && FRunControls->btRestore->isEnabled()) FRunControls->btRestore->click();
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
  // Resizing can bring us here before the tree exists or has a selection.
  if (!ShellTreeView || !ShellTreeView->HasSelection()) return;
  // the whole path: the field scrolls where the pane is too narrow
  const QString path = ShownPath(ShellTreeView->Path());
  laFolder->setToolTip(path);
  // Text being typed is kept: with the focus in the field and the text modified, a resize or a
  // click in the tree changes just the tooltip. Once the focus is elsewhere, the next call puts
  // the selected path back.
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
  // Reached when the tree refused the path. An unknown place, or a folder the tree could not open,
  // ends here with false.
  if (!file.isValid() || model->IsFolder(file)) return false;
  if (!ShellTreeView->SetPath(model->PathOf(file.parent()))) return false;
  ShellTreeView->ScrollToSelected();
  ShowFolderPath();
  // The other modes show no file list, so there opening the file's folder is the whole result.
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
      // Without this, ShowFolderPath would keep the typed text, as the field has the focus.
      // Returning true also stops the key before keyPressEvent, which would close the window.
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
  // The first URL decides the folder. Dropping /data/a.txt, /data/b.txt and /other/c.txt opens
  // /data, selects a.txt, adds b.txt and passes over c.txt.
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
    ShellDirDialog->LoadFromIni(FSettings->IniName, "DirDialog");
  }
  std::string dir = S(edTarget->text());
  if (ShellDirDialog->Execute(Tr("Select destination directory"), true, true, std::string(), dir)) {
    edTarget->setText(ShownPath(Q(dir)));
    // Read back from the field, so the option holds the same text as the window shows. Engine()
    // may be used only while no run is going.
    Engine().Options.Target = S(edTarget->text());
  }
}

void TMainForm::btnTimeSettingsClick() {
  if (!TimeCompareDialog) TimeCompareDialog = new TTimeCompareDialog(window());
  // The dialog works on copies, so a cancelled one leaves the settings as they were.
  int diff = FSettings->DeltaTime;
  bool dst = FSettings->DstIgnore;
  if (TimeCompareDialog->Execute(diff, dst)) {
    FSettings->DeltaTime = diff;
    FSettings->DstIgnore = dst;
    FSettings->ApplyDecisions(*FRun);
  }
}

void TMainForm::StartRun() {
  if (edTarget->text().trimmed().isEmpty()) {
    // without a folder there is nothing to create or restore into
    edTarget->setFocus();
    tsr::ErrorAt(ControlCorner(edTarget), Tr("Please choose the folder to restore to."));
    return;
  }
  FRunControls->ShowStarting();
  FSettings->ReadOptionsInto(Engine().Options);
  // Has to follow ReadOptionsInto, which fills the same Options with the window's own choices.
  if (!FVersionItem.empty()) {
    // one version, restored as Files mode restores a selected file
    Engine().Options.Mode = TRestoreMode::Files;
    Engine().Options.Items = {{FVersionItem, true}};
  }
  FSettings->ApplyDecisions(*FRun);
  RunStarting();
  FWarnings.clear();
  // From here until the callback the options belong to the engine thread, so all of them must be
  // in place before this call.
  FRun->Start(S(windowTitle()), [this] { RunEnded(); });
}

void TMainForm::RunEnded() {
  SetRestoring(false);
  // a close during the run waited for it; the run is over now
  if (FCloseAfterRun) {
    FCloseAfterRun = false;
    // Running() is already false when this callback runs, so closeEvent now writes the settings
    // and accepts instead of asking for another stop.
    close();
  }
  emit RunFinished();
}

void TMainForm::ShowVersions() {
  FVersionsPanel->Show(ShellListView->SelectedPaths(), edFilter->text(), FRunControls->Restoring());
}

void TMainForm::btInfoClick() { InfoBoxAt(ProgVersName, AboutText(), NoPosition); }

void TMainForm::btQuitClick() { close(); }

}  // namespace tsr
