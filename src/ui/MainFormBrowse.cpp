// The window's ways of finding and opening what a backup holds: the find
// field over the list, opening a stored file, the recent backup folders, the
// days with runs in Schedule mode, "Show the files" after a run and the
// desktop's notice when a long run ends.
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTextCharFormat>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/RunText.h"
#include "ui/AppStart.h"
#include "ui/BoxAction.h"
#include "ui/DesktopNotify.h"
#include "ui/MainForm.h"
#include "ui/MainFormBrowse.h"
#include "ui/MainFormParts.h"
#include "ui/MessageBoxes.h"
#include "ui/shell/ShellViews.h"
#include "util/IniFile.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

using namespace mainform;

namespace {
constexpr const char* kRecentSection = "Recent";
// The wait after the last keystroke before a search: each change restarts it, so typing a mask
// with shorter gaps than 400 ms leads to one search.
constexpr int kDaysDelayMs = 400;

// Day counts from 1 January 1970: 0 is that day itself and 31 is 1 February 1970.
QDate DateOfDay(int64_t Day) { return QDate(1970, 1, 1).addDays(Day); }
}  // namespace

// Static, so a replacement counts for every window. False means that the desktop could not open
// the URL, which OpenRunEnded reports.
std::function<bool(const QUrl&)> TMainForm::OpenUrl = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };

void TMainForm::CreateBrowseControls() {
  // Comes first because the handlers connected below and the closing ShowRunDays call use it.
  FBrowse = std::make_unique<TBrowseState>();

  // beside the path field: the find field and Open, so the list's page
  // keeps its height (the versions below it need the room)
  edFind = Named(new QLineEdit(pnTop), "edFind");
  edFind->setPlaceholderText(Q(Tr("Filter by name")));
  edFind->setToolTip(Q(Tr("Shows the files whose name holds this text; * and ? match any characters (Ctrl+F)")));
  edFind->setAccessibleName(Q(Tr("Filter by name")));
  edFind->setClearButtonEnabled(true);
  edFind->setMinimumWidth(edFind->fontMetrics().horizontalAdvance(u'X') * 8);
  btOpen = Named(new QPushButton(Q(Tr("&Open")), pnTop), "btOpen");
  btOpen->setToolTip(Q(Tr("Restores the file into a temporary folder and opens it with its program")));
  btOpen->setAutoDefault(false);
  auto* top = static_cast<QVBoxLayout*>(pnTop->layout());
  // The index is taken before the field is removed, so the new row lands in the field's old place.
  // The cast above it relies on pnTop having a vertical box layout.
  const int at = top->indexOf(laFolder);
  top->removeWidget(laFolder);
  auto* row = new QHBoxLayout();
  row->addWidget(laFolder, 3);
  row->addWidget(edFind, 2);
  row->addWidget(btOpen);
  top->insertLayout(at, row);
  // only Files mode lists files
  auto filesShown = [this] {
    const bool files = pcSource->currentWidget() == tsFiles;
    edFind->setVisible(files);
    btOpen->setVisible(files);
  };
  connect(pcSource, &QStackedWidget::currentChanged, this, filesShown);
  // currentChanged comes only when the page changes, so the state for the first page is set by
  // hand.
  filesShown();
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    // The find field is hidden in the other modes and must not take the focus there.
    if (!rbFiles->isChecked()) return;
    edFind->setFocus();
    edFind->selectAll();
  });
  connect(edFind, &QLineEdit::textChanged, this, [this](const QString& Text) { ShellListView->SetFind(Text); });
  // Escape in the field clears it (the window's Escape would close it)
  auto* clearFind = new QAction(edFind);
  clearFind->setShortcut(Qt::Key_Escape);
  // Limits the shortcut to the time the field itself has the focus; elsewhere Escape still reaches
  // the window.
  clearFind->setShortcutContext(Qt::WidgetShortcut);
  // The cast picks QWidget's addAction, which just registers the shortcut; QLineEdit's own
  // overloads would place the action as an icon inside the field.
  static_cast<QWidget*>(edFind)->addAction(clearFind);
  connect(clearFind, &QAction::triggered, this, [this] {
    edFind->clear();
    // With the focus moved to the list, a second Escape is no longer caught by this field's
    // action.
    ShellListView->setFocus();
  });
  connect(btOpen, &QPushButton::clicked, this, [this] {
    const std::vector<QString> paths = ShellListView->SelectedPaths();
    if (paths.size() == 1) OpenStoredFile(paths.front());
  });
  connect(ShellListView, &TShellListView::FileActivated, this, [this](const QString& Path) { OpenStoredFile(Path); });
  // The button depends on the selection, and a refilled list can change that too, so both signals
  // update it.
  connect(ShellListView, &TShellListView::SelectionChanged, this, [this] { UpdateOpenButton(); });
  connect(ShellListView, &TShellListView::ItemsChanged, this, [this] { UpdateOpenButton(); });
  UpdateOpenButton();

  // the path field's list of recent backup folders
  mnRecent = new QMenu(this);
  mnRecent->setObjectName(QStringLiteral("mnRecent"));
  // a drop-down arrow: the field offers a list, as a combo box would
  acRecent =
      laFolder->addAction(QIcon::fromTheme(QStringLiteral("go-down"), style()->standardIcon(QStyle::SP_ArrowDown)),
                          QLineEdit::TrailingPosition);
  acRecent->setObjectName(QStringLiteral("acRecent"));
  acRecent->setToolTip(Q(Tr("Recent backup folders")));
  connect(acRecent, &QAction::triggered, this, [this] {
    // Filled at each click, since the list comes from the settings file. It must precede the
    // popup, whose position uses the menu's width: a 400 pixel field and a 250 pixel menu give x =
    // 150, which lines up their right edges.
    FillRecentMenu();
    mnRecent->popup(
        laFolder->mapToGlobal(QPoint(laFolder->width() - mnRecent->sizeHint().width(), laFolder->height())));
  });

  // Schedule mode: the days with runs beside the date
  btRunDays = Named(new QToolButton(tsSched), "btRunDays");
  // a small button: the page's columns keep their widths
  btRunDays->setIcon(
      QIcon::fromTheme(QStringLiteral("view-calendar"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
  btRunDays->setAccessibleName(Q(Tr("Days with runs")));
  btRunDays->setPopupMode(QToolButton::InstantPopup);
  mnRunDays = new QMenu(btRunDays);
  mnRunDays->setObjectName(QStringLiteral("mnRunDays"));
  btRunDays->setMenu(mnRunDays);
  // Relies on the page having a grid layout; a change of its rows or columns must keep this cell
  // free.
  static_cast<QGridLayout*>(tsSched->layout())->addWidget(btRunDays, 1, 2, Qt::AlignLeft);
  FBrowse->DaysDelay.setSingleShot(true);
  FBrowse->DaysDelay.setInterval(kDaysDelayMs);
  connect(&FBrowse->DaysDelay, &QTimer::timeout, this, [this] { FindRunDays(); });
  // Typed changes wait for the timer, while a new folder or a switch to Schedule mode searches at
  // once.
  auto later = [this] {
    if (rbSched->isChecked()) FBrowse->DaysDelay.start();
  };
  connect(rbSched, &QRadioButton::toggled, this, [this](bool On) {
    if (On) FindRunDays();
  });
  connect(ShellTreeView, &TShellTreeView::SelectionChanged, this, [this] {
    if (rbSched->isChecked()) FindRunDays();
  });
  connect(edFilter, &QLineEdit::textChanged, this, later);
  connect(edDriveId, &QLineEdit::textChanged, this, later);
  // Gives the menu and the tooltip their content before the first search has run.
  ShowRunDays();
}

// ---------------------------------------------------------------- opening a stored file

void TMainForm::UpdateOpenButton() {
  const std::vector<QString> paths = ShellListView->SelectedPaths();
  btOpen->setEnabled(!Running() && paths.size() == 1);
}

void TMainForm::OpenStoredFile(const QString& Path) {
  // Checked here as well as in the button's state, because activating a file in the list comes
  // straight to this method.
  if (Running() || Path.isEmpty()) return;
  // private: made for this user alone (0700), removed when the window goes
  auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tsrestore-open-XXXXXX"));
  if (!dir->isValid()) {
    tsr::ErrorAt(ControlCorner(btOpen),
                 FormatText(Tr("Could not make a temporary folder:\r\n%s"), {S(dir->errorString())}));
    return;
  }
  // The plain pointer is taken before the move below empties dir. OpenDirs then owns the folder
  // and keeps it after the run, as the program that shows the file may still need it.
  FBrowse->OpenDir = dir.get();
  FBrowse->OpenDirs.push_back(std::move(dir));
  // Must be set before RunStarting, which would otherwise list this as a recent folder, and before
  // Start, as RunDoneForOpen reads it. OpenGood begins as false, so a run that ends without a good
  // report opens nothing.
  FBrowse->Opening = true;
  FBrowse->OpenGood = false;
  FRunControls->ShowStarting();
  FSettings->ReadOptionsInto(Engine().Options);
  // the one file, as Files mode restores a selected file, into the folder of its own
  Engine().Options.Mode = TRestoreMode::Files;
  // Mode, Items and Target are replaced after ReadOptionsInto has filled the options; in the other
  // order the window's own target could receive the file.
  Engine().Options.Items = {{S(Path), true}};
  Engine().Options.Target = S(FBrowse->OpenDir->path());
  FSettings->ApplyDecisions(*FRun);
  RunStarting();
  UpdateOpenButton();
  FRun->Start(S(windowTitle()), [this] { OpenRunEnded(); });
}

// Returns true when the run was for opening a file and that file came out, which tells the caller
// to leave out the summary. One restored file without failures gives true; nothing restored, or
// any failure, gives false and is reported like other runs.
bool TMainForm::RunDoneForOpen(const TRunReport& Report) {
  if (!FBrowse->Opening) return false;
  // a file that came out opens without a summary; anything else is told as after any run
  FBrowse->OpenGood = Report.Note == TRunNote::Summary && Report.Stats.Failed == 0 && Report.Stats.Restored > 0;
  return FBrowse->OpenGood;
}

void TMainForm::OpenRunEnded() {
  // Copied now because RunEnded clears the flag. When the window is about to close, no program is
  // started, as the temporary folder goes with the window.
  const bool closing = FCloseAfterRun;
  const bool good = FBrowse->Opening && FBrowse->OpenGood && !closing;
  FBrowse->Opening = false;
  QString file;
  if (good && FBrowse->OpenDir) {
    // Searches below the folder too, since the file may come out under a path of its own, and
    // includes hidden files so that names starting with a dot are found. The run restored one
    // item, so the first hit is taken.
    QDirIterator it(FBrowse->OpenDir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    if (it.hasNext()) file = it.next();
  }
  // The window is back in its idle state before the program is started or an error box opens.
  RunEnded();
  UpdateOpenButton();
  if (!file.isEmpty() && !OpenUrl(QUrl::fromLocalFile(file)))
    tsr::ErrorAt(ControlCorner(btOpen), FormatText(Tr("No program opens this file:\r\n%s"), {S(file)}));
}

// ---------------------------------------------------------------- runs: start and end

void TMainForm::RunStarting() {
  // Started before the engine, so the time spent on the start questions counts as part of the run.
  FBrowse->RunClock.start();
  // Restoring one file to look at it does not count as a run from that folder.
  if (!FBrowse->Opening) AddRecentFolder(ShellTreeView->Path());
  UpdateOpenButton();
}

void TMainForm::NotifyRunEnd(const TRunReport& Report) {
  if (Report.Note == TRunNote::None || !FBrowse->RunClock.isValid()) return;
  const qint64 elapsed = FBrowse->RunClock.elapsed();
  // Makes the clock invalid so that a further report of the same run brings no second notice;
  // RunStarting starts it again.
  FBrowse->RunClock.invalidate();
  if (!NotifyWanted(elapsed, NotifyAfterMs, isActiveWindow())) return;
  NotifyDesktop(this, {windowTitle(), Q(ReportText(Report))});
}

TScopedBoxAction TMainForm::OfferShowFiles(const TRunReport& Report) {
  // the target folder in the file manager, once something was written there
  const QString folder = edTarget->text().trimmed();
  // Each of these cases leaves nothing to show: no summary, a dry run, a verify run, no file
  // restored, or a target that is not an existing folder. An empty action then stands for no
  // offer.
  if (Report.Note != TRunNote::Summary || Report.DryRun || Report.Verify || Report.Stats.Restored == 0 ||
      folder.isEmpty() || !QFileInfo(folder).isDir())
    return TScopedBoxAction({});
  // The folder is captured by value, so the button opens the run's target even if the field
  // changes meanwhile.
  return TScopedBoxAction({Q(Tr("S&how the files")), [folder] { TMainForm::OpenUrl(QUrl::fromLocalFile(folder)); }});
}

// ---------------------------------------------------------------- recent backup folders

QStringList TMainForm::RecentFolders() const {
  CSimpleIniA ini;
  LoadSettingsFile(ini, FSettings->IniName);
  QStringList out;
  // Empty entries and repeats are passed over, the first one winning: /a, empty, /a, /b gives /a,
  // /b. The order of the keys is the order of the list, newest first.
  for (int i = 1; i <= kRecentCount; ++i) {
    const std::string key = "Folder" + std::to_string(i);
    const QString v = Q(ini.GetValue(kRecentSection, key.c_str(), ""));
    if (!v.isEmpty() && !out.contains(v)) out.push_back(v);
  }
  return out;
}

void TMainForm::AddRecentFolder(const QString& Path) {
  if (Path.isEmpty()) return;
  QStringList list = RecentFolders();
  // A folder already listed moves to the front instead of appearing twice: adding /b to /a, /b, /c
  // gives /b, /a, /c. A ninth entry drops off the end.
  list.removeAll(Path);
  list.prepend(Path);
  while (list.size() > kRecentCount) list.removeLast();
  CSimpleIniA ini;
  ini.SetSpaces(false);
  // The whole file is loaded before the change, because saving writes it anew and the other
  // sections have to survive.
  if (!LoadSettingsFile(ini, FSettings->IniName)) return;  // not a regular file: left alone, as the window's settings
  // Removes the section with all its keys, so no higher-numbered entry is left over when the new
  // list is shorter than the stored one.
  ini.Delete(kRecentSection, nullptr);
  for (qsizetype i = 0; i < list.size(); ++i)
    ini.SetValue(kRecentSection, ("Folder" + std::to_string(i + 1)).c_str(), S(list[i]).c_str());
  // The false leaves out the UTF-8 byte order mark.
  ini.SaveFile(FSettings->IniName.c_str(), false);
}

void TMainForm::FillRecentMenu() {
  // Deletes the menu's old actions, and their connections with them.
  mnRecent->clear();
  const QStringList list = RecentFolders();
  if (list.isEmpty()) mnRecent->addAction(Q(Tr("No recent backup folders")))->setEnabled(false);
  for (const QString& folder : list) {
    QAction* a = mnRecent->addAction(folder);
    // Set as the menu is filled, so it reflects whether a run is going at that moment.
    a->setEnabled(!Running());
    connect(a, &QAction::triggered, this, [this, folder] {
      // The entries are listed unchecked; a folder that has vanished since is noticed here, when
      // it is chosen.
      if (!OpenPath(folder))
        tsr::ErrorAt(ControlCorner(laFolder), FormatText(Tr("Folder not found:\r\n%s"), {S(folder)}));
    });
  }
}

// ---------------------------------------------------------------- days with runs

const std::vector<TRunDay>& TMainForm::RunDays() const { return FBrowse->Days; }

// a search waiting for the typing to pause counts as going
bool TMainForm::FindingRunDays() const { return FBrowse->DaysThread != nullptr || FBrowse->DaysDelay.isActive(); }

// Starts a new search for the days with runs and gives up the one before it. The widgets are read
// here, on the window's thread; the search thread gets copies and hands back its result through
// the finished signal.
void TMainForm::FindRunDays() {
  // A direct call also replaces a search still waiting for the typing to pause, which would
  // otherwise repeat this one.
  FBrowse->DaysDelay.stop();
  FBrowse->StopDays();
  TListingOptions o;
  o.Backup = S(ShellTreeView->Path());
  o.RunMask = S(edFilter->text());
  if (o.RunMask.empty()) o.RunMask = "*.*";
  o.DriveId = S(edDriveId->text());
  o.Unpack = cbGZip->isChecked();
  // SplitZipPath gets copies to work on, so o.Backup keeps the path as the tree gave it.
  std::string archive = o.Backup, inner;
  if (o.Backup.empty() || SplitZipPath(archive, inner)) {
    // nothing to search: no folder, or one inside an archive
    FBrowse->Days.clear();
    ShowRunDays();
    emit RunDaysChanged();
    return;
  }
  // Shared by the search thread and the finished handler, so both values last until the later of
  // them is done. The result needs no lock: the thread writes it, and the handler reads it after
  // the thread has finished.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<std::vector<TRunDay>>();
  FBrowse->DaysStop = stop;
  FBrowse->DaysThread =
      QThread::create([o, stop, result] { *result = ListRunDays(o, [stop] { return stop->load(); }); });
  connect(FBrowse->DaysThread, &QThread::finished, this, [this, stop, result] {
    // A finished signal can still arrive after its search was given up. Going from folder A to B
    // during a search must not let A's days replace B's, and DaysThread may by now be the newer
    // thread.
    if (stop->load()) return;
    FBrowse->Days = std::move(*result);
    FBrowse->DaysThread->deleteLater();
    // Cleared before ShowRunDays, which would otherwise still take the search as going and show
    // "Searching for runs..." for an empty result.
    FBrowse->DaysThread = nullptr;
    FBrowse->DaysStop.reset();
    ShowRunDays();
    emit RunDaysChanged();
  });
  // DaysThread is already set, so an empty list reads as searching. Days from the search before
  // stay visible until the new ones arrive.
  ShowRunDays();
  FBrowse->DaysThread->start();
}

// Rebuilds the calendar marks, the menu and the tooltip from Days, so it has to be called after
// each change of Days or of the search's state.
void TMainForm::ShowRunDays() {
  QCalendarWidget* cal = dtpRest->calendarWidget();
  cal->setDateTextFormat(QDate(), QTextCharFormat());  // clears every mark
  QTextCharFormat mark;
  mark.setFontWeight(QFont::Bold);
  mark.setBackground(palette().color(QPalette::Highlight).lighter(170));
  mark.setForeground(palette().color(QPalette::Text));
  mnRunDays->clear();
  const QString format = FourDigitYear(QLocale().dateFormat(QLocale::ShortFormat));
  for (const TRunDay& d : FBrowse->Days) {
    const QDate date = DateOfDay(d.Day);
    cal->setDateTextFormat(date, mark);
    // TrN picks the singular or plural text by the count: 1 gives "1 run" and 3 gives "3 runs",
    // put in brackets after the date.
    const std::string runs = FormatText(TrN("%u run", "%u runs", d.Runs), {std::to_string(d.Runs)});
    QAction* a = mnRunDays->addAction(QLocale().toString(date, format) + QStringLiteral(" (") + Q(runs) + u')');
    connect(a, &QAction::triggered, this, [this, date] { dtpRest->setDate(date); });
  }
  // Tells an unfinished search from one that found nothing; both have an empty list.
  const bool searching = FindingRunDays();
  if (FBrowse->Days.empty())
    mnRunDays->addAction(Q(searching ? Tr("Searching for runs...") : Tr("No runs with files found")))
        ->setEnabled(false);
  btRunDays->setToolTip(Q(FBrowse->Days.empty()
                              ? Tr("The days on which runs hold files")
                              : FormatText(TrN("%u day with runs, marked in the calendar",
                                               "%u days with runs, marked in the calendar", FBrowse->Days.size()),
                                           {std::to_string(FBrowse->Days.size())})));
}

}  // namespace tsr
