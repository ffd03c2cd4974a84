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
namespace {

constexpr const char* kSection = "Config";
constexpr const char* kYears = "2026";
constexpr const char* kMaker = "TsRestore developers";
constexpr const char* kAddress = "https://tsrestore.example.org";

QString Q(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
std::string S(const QString& Q) { return Q.toUtf8().toStdString(); }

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

// Short formats may show two-digit years; a restore date needs the century.
QString FourDigitYear(QString Format) {
  if (!Format.contains(QLatin1String("yyyy"))) Format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return Format;
}

QLabel* NewLabel(const std::string& Text, QWidget* Parent) {
  auto* l = new QLabel(Q(Text), Parent);
  return l;
}

template <class T>
T* Named(T* W, const char* Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

}  // namespace

TMainForm::TMainForm(QWidget* Parent) : QWidget(Parent), FRun(std::make_unique<TEngineThread>(*this, *this)) {
  // FormCreate: texts are translated as they are set
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(Q(Tr("Restore files from backup")));
  CreateControls();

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

void TMainForm::CreateControls() {
  QStyle* st = style();
  FPauseIcons[0] = st->standardIcon(QStyle::SP_MediaPause);
  FPauseIcons[1] = st->standardIcon(QStyle::SP_MediaPlay);
  FRestoreIcons[0] = st->standardIcon(QStyle::SP_MediaPlay);
  FRestoreIcons[1] = st->standardIcon(QStyle::SP_MediaStop);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  Splitter = Named(new QSplitter(Qt::Horizontal, this), "Splitter");
  Splitter->setChildrenCollapsible(false);
  outer->addWidget(Splitter);

  ShellTreeView = Named(new TShellTreeView(Splitter), "ShellTreeView");
  ShellTreeView->setMinimumWidth(120);

  auto* right = Named(new QWidget(Splitter), "pnRight");
  auto* rl = new QVBoxLayout(right);
  rl->setContentsMargins(6, 0, 0, 0);

  // top panel: mode and the selected folder
  pnTop = Named(new QWidget(right), "pnTop");
  auto* tl = new QVBoxLayout(pnTop);
  tl->setContentsMargins(0, 0, 0, 0);
  gbMode = Named(new QGroupBox(Q(Tr("Restore ")), pnTop), "gbMode");
  auto* ml = new QHBoxLayout(gbMode);
  rbFiles = Named(new QRadioButton(Q(Tr("&Files")), gbMode), "rbFiles");
  rbDirs = Named(new QRadioButton(Q(Tr("&Directory")), gbMode), "rbDirs");
  rbSched = Named(new QRadioButton(Q(Tr("From sc&hedule")), gbMode), "rbSched");
  ml->addWidget(rbFiles);
  ml->addWidget(rbDirs);
  ml->addWidget(rbSched);
  ml->addStretch(1);
  tl->addWidget(gbMode);
  laFolder = Named(new QLineEdit(pnTop), "laFolder");
  laFolder->setMinimumWidth(50);
  laFolder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  laFolder->setPlaceholderText(Q(Tr("Folder or archive of the backup")));
  laFolder->installEventFilter(this);
  tl->addWidget(laFolder);
  // folders, archives and files dropped from a file manager open like a typed path
  setAcceptDrops(true);
  rl->addWidget(pnTop);

  // pages of the modes
  pcSource = Named(new QStackedWidget(right), "pcSource");
  tsFiles = Named(new QWidget(pcSource), "tsFiles");
  auto* fl = new QVBoxLayout(tsFiles);
  fl->setContentsMargins(0, 0, 0, 0);
  ShellListView = Named(new TShellListView(tsFiles), "ShellListView");
  fl->addWidget(ShellListView, 3);
  gbVersions = Named(new QGroupBox(Q(Tr("Versions")), tsFiles), "gbVersions");
  auto* vl = new QVBoxLayout(gbVersions);
  lvVersions = Named(new QTreeWidget(gbVersions), "lvVersions");
  lvVersions->setRootIsDecorated(false);
  lvVersions->setUniformRowHeights(true);
  lvVersions->setAllColumnsShowFocus(true);
  lvVersions->setSelectionMode(QAbstractItemView::SingleSelection);
  lvVersions->setHeaderLabels({Q(Tr("Time")), Q(Tr("Size")), Q(Tr("Kind")), Q(Tr("Encrypted")), Q(Tr("Run"))});
  vl->addWidget(lvVersions);
  btRestoreVersion = Named(new QPushButton(Q(Tr("Restore &version")), gbVersions), "btRestoreVersion");
  vl->addWidget(btRestoreVersion, 0, Qt::AlignRight);
  fl->addWidget(gbVersions, 2);
  gbVersions->hide();
  pcSource->addWidget(tsFiles);

  tsDir = Named(new QWidget(pcSource), "tsDir");
  auto* dl = new QVBoxLayout(tsDir);
  laDir = Named(NewLabel(Tr("Restore all files from the selected directory and its subdirectories"), tsDir), "laDir");
  laDir->setWordWrap(true);
  dl->addWidget(laDir);
  dl->addStretch(1);
  pcSource->addWidget(tsDir);

  tsSched = Named(new QWidget(pcSource), "tsSched");
  auto* sl = new QGridLayout(tsSched);
  laSched = Named(NewLabel(Tr("Restore the latest version of each file relative to a given date"), tsSched), "laSched");
  laSched->setWordWrap(true);
  sl->addWidget(laSched, 0, 0, 1, 3);
  auto* laDate = Named(NewLabel(Tr("Date:"), tsSched), "laDate");
  dtpRest = Named(new QDateEdit(tsSched), "dtpRest");
  dtpRest->setCalendarPopup(true);
  dtpRest->setDisplayFormat(FourDigitYear(QLocale().dateFormat(QLocale::ShortFormat)));
  dtpRest->setMinimumDate(QDate(1899, 12, 30));
  laDate->setBuddy(dtpRest);
  sl->addWidget(laDate, 1, 0);
  sl->addWidget(dtpRest, 1, 1);
  auto* laFilter = Named(NewLabel(Tr("Scan only matching subdirectories:"), tsSched), "laFilter");
  edFilter = Named(new QLineEdit(tsSched), "edFilter");
  laFilter->setBuddy(edFilter);
  sl->addWidget(laFilter, 2, 0);
  sl->addWidget(edFilter, 2, 1);
  sl->addWidget(Named(NewLabel(Tr("(e.g. BD*)"), tsSched), "laFilterHint"), 2, 2);
  auto* laDrive = Named(NewLabel(Tr("Only for this drive identifier:"), tsSched), "laDriveId");
  edDriveId = Named(new QLineEdit(tsSched), "edDriveId");
  laDrive->setBuddy(edDriveId);
  sl->addWidget(laDrive, 3, 0);
  sl->addWidget(edDriveId, 3, 1);
  sl->addWidget(Named(NewLabel(Tr("(e.g. LwE)"), tsSched), "laDriveHint"), 3, 2);
  sl->setColumnStretch(1, 1);
  sl->setRowStretch(4, 1);
  pcSource->addWidget(tsSched);
  rl->addWidget(pcSource, 1);

  // target
  auto* targetRow = new QHBoxLayout();
  auto* laTarget = Named(NewLabel(Tr("Restore &to:"), right), "laTarget");
  edTarget = Named(new QLineEdit(right), "edTarget");
  laTarget->setBuddy(edTarget);
  btDest = Named(new QToolButton(right), "btDest");
  btDest->setIcon(st->standardIcon(QStyle::SP_DirOpenIcon));
  btDest->setToolTip(Q(Tr("Select where to restore files")));
  targetRow->addWidget(laTarget);
  targetRow->addWidget(edTarget, 1);
  targetRow->addWidget(btDest);
  rl->addLayout(targetRow);

  // overwrite options
  gbOverwrite = Named(new QGroupBox(Q(Tr("Overwrite existing files")), right), "gbOverwrite");
  auto* ol = new QGridLayout(gbOverwrite);
  rbOverwriteAll = Named(new QRadioButton(Q(Tr("&Allways")), gbOverwrite), "rbOverwriteAll");
  rbOverwriteOlder = Named(new QRadioButton(Q(Tr("Only o&lder")), gbOverwrite), "rbOverwriteOlder");
  rbOverwriteNone = Named(new QRadioButton(Q(Tr("&Never")), gbOverwrite), "rbOverwriteNone");
  btnTimeSettings = Named(new QToolButton(gbOverwrite), "btnTimeSettings");
  btnTimeSettings->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
  btnTimeSettings->setToolTip(Q(Tr("Settings for file comparison by timestamp")));
  ol->addWidget(rbOverwriteAll, 0, 0);
  ol->addWidget(rbOverwriteOlder, 0, 1);
  ol->addWidget(btnTimeSettings, 0, 2);
  ol->addWidget(rbOverwriteNone, 0, 3);
  ol->setColumnStretch(4, 1);
  cbGZip = Named(new QCheckBox(Q(Tr("Unpack &gz-files")), gbOverwrite), "cbGZip");
  cbProtected = Named(new QCheckBox(Q(Tr("Overwrite write-&protected files")), gbOverwrite), "cbProtected");
  ol->addWidget(cbGZip, 1, 0, 1, 5);
  ol->addWidget(cbProtected, 2, 0, 1, 5);
  rl->addWidget(gbOverwrite);

  // status area of a run
  pnStatus = Named(new QWidget(right), "pnStatus");
  auto* pl = new QGridLayout(pnStatus);
  pl->setContentsMargins(0, 2, 0, 2);
  pl->setVerticalSpacing(2);
  laFile = Named(new QLabel(pnStatus), "laFile");
  laFile->setTextFormat(Qt::PlainText);
  laFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  laCount = Named(new QLabel(pnStatus), "laCount");
  laCount->setTextFormat(Qt::PlainText);
  laCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ProgressBar = Named(new QProgressBar(pnStatus), "ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(true);  // the file's own percentage
  laStats = Named(new QLabel(pnStatus), "laStats");
  laStats->setTextFormat(Qt::PlainText);
  laStats->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  btPause = Named(new QToolButton(pnStatus), "btPause");
  pl->addWidget(laFile, 0, 0);
  pl->addWidget(laCount, 0, 1);
  pl->addWidget(ProgressBar, 1, 0, 1, 2);
  pl->addWidget(laStats, 2, 0, 1, 2);
  pl->addWidget(btPause, 0, 2, 3, 1, Qt::AlignVCenter);
  pl->setColumnStretch(0, 1);
  rl->addWidget(pnStatus);
  // the status area keeps its room while idle, so the options above it stay put
  QSizePolicy keep = pnStatus->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  pnStatus->setSizePolicy(keep);
  pnStatus->setFixedHeight(pnStatus->sizeHint().height());

  // buttons
  auto* br = new QHBoxLayout();
  btInfo = Named(new QToolButton(right), "btInfo");
  btInfo->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
  btRestore = Named(new QPushButton(Q(Tr("&Start")), right), "btRestore");
  btRestore->setDefault(true);
  btQuit = Named(new QPushButton(Q(Tr("Don&e")), right), "btQuit");
  br->addWidget(btInfo);
  br->addStretch(1);
  br->addWidget(btRestore);
  br->addWidget(btQuit);
  rl->addLayout(br);

  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);

  ShellTreeView->SetRoot(QString::fromLatin1(rfDesktop));
  ShellTreeView->SetShowHidden(true);
  ShellTreeView->SetAutoRefresh(true);
  ShellTreeView->SetListView(ShellListView);
  ShellListView->SetShowFolders(false);
  ShellListView->SetMultiSelect(true);
  // room for backup names such as "report.txt.gze"; the date column takes the rest
  ShellListView->SetColumnWidthsInChars(22, 8, 9, 14);

  connect(ShellTreeView, &TShellTreeView::SelectionChanged, this, [this] { ShellTreeViewClick(); });
  connect(rbFiles, &QRadioButton::clicked, this, [this] { rbFilesClick(); });
  connect(rbDirs, &QRadioButton::clicked, this, [this] { rbDirsClick(); });
  connect(rbSched, &QRadioButton::clicked, this, [this] { rbSchedClick(); });
  connect(btDest, &QToolButton::clicked, this, [this] { btDestClick(); });
  connect(btnTimeSettings, &QToolButton::clicked, this, [this] { btnTimeSettingsClick(); });
  connect(btRestore, &QPushButton::clicked, this, [this] { btRestoreClick(); });
  connect(btPause, &QToolButton::clicked, this, [this] { btPauseClick(); });
  connect(btInfo, &QToolButton::clicked, this, [this] { btInfoClick(); });
  connect(btQuit, &QPushButton::clicked, this, [this] { btQuitClick(); });
  connect(ShellListView, &TShellListView::SelectionChanged, this, [this] { ShowVersions(); });
  connect(ShellListView, &TShellListView::ItemsChanged, this, [this] { ShowVersions(); });
  // the Schedule page's mask says which folders are runs
  connect(edFilter, &QLineEdit::textChanged, this, [this] { ShowVersions(); });
  connect(btRestoreVersion, &QPushButton::clicked, this, [this] { btRestoreVersionClick(); });
  connect(lvVersions, &QTreeWidget::itemDoubleClicked, this, [this] { btRestoreVersionClick(); });
  // the engine reads these at each decision, also in the middle of a run
  for (QAbstractButton* b :
       {static_cast<QAbstractButton*>(rbOverwriteAll), static_cast<QAbstractButton*>(rbOverwriteOlder),
        static_cast<QAbstractButton*>(rbOverwriteNone), static_cast<QAbstractButton*>(cbGZip),
        static_cast<QAbstractButton*>(cbProtected)})
    connect(b, &QAbstractButton::toggled, this, [this] { SyncDecisionOptions(); });
}

// ---------------------------------------------------------------- settings

QDate TMainForm::DateFromDays(long Days) { return QDate(1899, 12, 30).addDays(Days); }
long TMainForm::DaysFromDate(const QDate& Date) { return static_cast<long>(QDate(1899, 12, 30).daysTo(Date)); }

void TMainForm::ReadSettings() {
  CSimpleIniA ini;
  ini.LoadFile(IniName.c_str());  // a missing file gives the defaults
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
  ini.LoadFile(IniName.c_str());  // keeps the directory dialog's section
  auto num = [&](const char* key, long value) { ini.SetLongValue(kSection, key, value); };
  auto text = [&](const char* key, const std::string& value) { ini.SetValue(kSection, key, value.c_str()); };
  num("Top", pos().y());
  num("Left", pos().x());
  num("Height", height());
  num("Width", width());
  const QList<int> sizes = Splitter->sizes();
  num("Split", sizes.isEmpty() ? kDesignSplit : sizes.first());
  const QString path = ShellTreeView->Path();
  text("Source", path.isEmpty() ? Source : S(path));
  text("Target", S(edTarget->text()));
  num("Mode", rbFiles->isChecked() ? 1 : rbDirs->isChecked() ? 0 : 2);
  num("ReadProtected", cbProtected->isChecked() ? 1 : 0);
  num("Unpack", cbGZip->isChecked() ? 1 : 0);
  num("Timespan", DeltaTime);
  num("IgnoreDst", DstIgnore ? 1 : 0);
  num("RestoreDate", DaysFromDate(dtpRest->date()));
  text("SubDirMask", S(edFilter->text()));
  text("DriveID", S(edDriveId->text()));
  ini.SaveFile(IniName.c_str(), false);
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
  O.Target = S(edTarget->text());
  O.SelectedFolder = S(ShellTreeView->Path());
  O.Items.clear();
  for (const TShellListItem& item : ShellListView->Items())
    if (!item.IsFolder) O.Items.push_back({S(item.Path), item.Selected});
  const QDate d = dtpRest->date();
  O.Date = {d.year(), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day())};
  O.RunMask = S(edFilter->text());
  O.DriveId = S(edDriveId->text());
  O.DryRun = false;
  O.Verify = false;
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
  if (!Source.empty()) ShellTreeView->SetPath(Q(Source));  // a vanished folder leaves the tree as it is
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
  const QString path = ShellTreeView->Path();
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
    Engine().Options.Target = dir;
    edTarget->setText(Q(dir));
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
        lvVersions, {QLocale().toString(t, QLocale::ShortFormat), Q(size), QString::fromLatin1(StoredKindName(v.Kind)),
                     v.Encrypted ? Q(Tr("yes")) : QString(), Q(v.Run)});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(4, Q(v.Entry.empty() ? v.Source : v.Source + ":" + v.Entry));
    if (v.Error != 0) item->setToolTip(0, Q(v.ErrorText));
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

// ---------------------------------------------------------------- host operations

// Once the window is closing, the run only winds down: no question, no
// password, no message and no summary keeps the window from closing.

void TMainForm::Ask(TStartQuery& Query) {
  Query.Yes = !FCloseAfterRun && ConfirmAt(ControlCorner(btRestore), Query.Text, mbYes);
}

void TMainForm::Ask(TPasswordQuery& Query) {
  const TPasswordRequest& Request = Query.Request;
  Query.Password.clear();
  Query.Answer = TPasswordAnswer::Cancel;
  if (FCloseAfterRun) return;
  int encMode = 0;
  for (;;) {
    std::string pwd;
    if (!Request.CanKeepEncrypted) {
      // OK with an empty field would keep only an ".enc" file as stored:
      // here OK waits for a password
      if (!PasswordDialog) PasswordDialog = new TPasswordDialog();
      TPasswordDialog* dlg = PasswordDialog;
      dlg->OKBtn->setEnabled(false);
      QObject::connect(dlg->edtPwd, &QLineEdit::textChanged, dlg->OKBtn,
                       [dlg](const QString& Text) { dlg->OKBtn->setEnabled(!Text.isEmpty()); });
    }
    switch (ShowPasswordDialog(Request.Title, Request.Prompt, true, false, pwd, encMode)) {
      case mrOk:
        // an empty password keeps an ".enc" file as stored; other kinds cannot be kept
        if (pwd.empty() && !Request.CanKeepEncrypted) continue;
        Query.Password = pwd;
        Query.Answer = TPasswordAnswer::Ok;
        return;
      case mrSkip:
        Query.Answer = TPasswordAnswer::Skip;
        return;
      default:
        return;
    }
  }
}

void TMainForm::RunDone(const TRunReport& Report) {
  if (FCloseAfterRun) return;
  const std::string text = ReportText(Report);
  switch (Report.Note) {
    case TRunNote::Summary:
      if (Report.Stats.Failed > 0)
        ShowDetailInfoDialog(ControlCorner(btRestore), Report.Title, text, TInfoIcon::iiError,
                             FailureLines(Report.Stats.Failures));
      else
        tsr::InfoAt(ControlCorner(btRestore), text);
      break;
    case TRunNote::NoFilesSelected:
      tsr::ErrorBox(text);
      break;
    case TRunNote::NoFilesFound:
      tsr::ErrorAt(ControlCorner(btRestore), text);
      break;
    case TRunNote::None:
      break;
  }
}

void TMainForm::Failed(const TFailure& Failure) {
  // a failure of a single selection is shown at once; the others wait for the summary
  if (!Failure.Counted && !FCloseAfterRun) tsr::ErrorBox(Failure.Message);
}

void TMainForm::FileStarted(const std::string& Text) {
  // a new file: the one before counts as handled, whatever became of it
  TRunNumbers& n = FNumbers;
  n.DoneBytes += n.FileBytes;
  n.FilePercent = 0;
  const QString path = Q(Text);
  const QFileInfo fi(path);
  n.FileBytes = n.Sizes.contains(path) ? n.Sizes.value(path) : fi.isFile() ? fi.size() : 0;
  if (fi.isFile() || n.Sizes.contains(path) || Mode() != TRestoreMode::Schedule) ++n.FileIndex;
  ShowNumbers();
  laFile->setToolTip(Q(Text));
  laFile->setText(laFile->fontMetrics().elidedText(Q(Text), Qt::ElideMiddle, ProgressBar->width()));
}

void TMainForm::ProgressChanged(int Position) {
  ProgressBar->setValue(std::clamp(Position, 0, 100));
  FNumbers.FilePercent = Position;
  // a few times a second is enough for the numbers
  if (!FShownAt.isValid() || FShownAt.elapsed() >= 200) {
    FShownAt.start();
    ShowNumbers();
  }
}

void TMainForm::Searching(bool On) {
  if (On) {
    FileStarted(SearchingText());
    ProgressBar->setRange(0, 0);
  } else {
    ProgressBar->setRange(0, 100);
  }
}

void TMainForm::ShowStatus(bool Visible) {
  pnStatus->setVisible(Visible);
  if (Visible)
    StartNumbers();
  else
    StopCounting();
}

// ---------------------------------------------------------------- numbers of a run

void TMainForm::StopCounting() {
  if (FCountStop) FCountStop->store(true);
  if (FCounter) {
    FCounter->disconnect(this);
    FCounter->wait();
    delete FCounter;
    FCounter = nullptr;
  }
  FCountStop.reset();
}

void TMainForm::StartNumbers() {
  StopCounting();
  FNumbers = TRunNumbers();
  FNumbers.Clock.start();
  if (Mode() == TRestoreMode::Files) {
    qint64 files = 0, bytes = 0;
    for (const TShellListItem& item : ShellListView->Items()) {
      if (!item.Selected || item.IsFolder) continue;
      ++files;
      bytes += item.Size;
      FNumbers.Sizes.insert(item.Path, item.Size);
    }
    FNumbers.TotalFiles = files;
    FNumbers.TotalBytes = bytes;
  } else if (Mode() == TRestoreMode::Directory) {
    // Count the folder's files beside the run; a folder in an archive is not counted.
    std::string folder = S(ShellTreeView->Path()), inner;
    if (!folder.empty() && !SplitZipPath(folder, inner)) {
      auto stop = std::make_shared<std::atomic<bool>>(false);
      auto result = std::make_shared<std::pair<qint64, qint64>>(0, 0);
      FCountStop = stop;
      FCounter = QThread::create([folder, stop, result] {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end && !stop->load(); it.increment(ec)) {
          if (it->is_symlink(ec) && it->is_directory(ec)) it.disable_recursion_pending();
          if (it->is_regular_file(ec)) {
            ++result->first;
            result->second += static_cast<qint64>(it->file_size(ec));
          }
        }
      });
      connect(FCounter, &QThread::finished, this, [this, stop, result] {
        if (stop->load()) return;
        FNumbers.TotalFiles = result->first;
        FNumbers.TotalBytes = result->second;
        ShowNumbers();
      });
      FCounter->start();
    }
  }
  laCount->clear();
  laStats->clear();
}

void TMainForm::ShowNumbers() {
  TRunNumbers& n = FNumbers;
  if (n.FileIndex > 0) {
    laCount->setText(n.TotalFiles >= n.FileIndex ? Q(FormatText(Tr("File %s of %s"), {std::to_string(n.FileIndex),
                                                                                      std::to_string(n.TotalFiles)}))
                                                 : Q(FormatText(Tr("File %s"), {std::to_string(n.FileIndex)})));
  }
  const qint64 done = n.DoneBytes + n.FileBytes * std::clamp(n.FilePercent, 0, 100) / 100;
  std::string text;
  if (n.TotalBytes > 0) {
    const qint64 total = std::max(n.TotalBytes, done);
    const int percent = static_cast<int>(done * 100 / total);
    text = FormatText(Tr("%s of %s (%s)"), {SizeToStr(done), SizeToStr(total), std::to_string(percent) + "%"});
  } else {
    text = SizeToStr(done);
  }
  qint64 activeMs = n.Clock.elapsed() - n.PausedMs - (n.PausedSince.isValid() ? n.PausedSince.elapsed() : 0);
  if (activeMs >= 500 && done > 0) {
    const double perSecond = static_cast<double>(done) * 1000.0 / static_cast<double>(activeMs);
    text += " - " + FormatText(Tr("%s/s"), {SizeToStr(static_cast<int64_t>(perSecond))});
    if (n.TotalBytes > 0 && perSecond > 0) {
      const qint64 left =
          static_cast<qint64>(static_cast<double>(std::max<qint64>(0, n.TotalBytes - done)) / perSecond);
      const QString clock = left >= 3600
                                ? QStringLiteral("%1:%2:%3")
                                      .arg(left / 3600)
                                      .arg(left / 60 % 60, 2, 10, QLatin1Char('0'))
                                      .arg(left % 60, 2, 10, QLatin1Char('0'))
                                : QStringLiteral("%1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
      text += " - " + FormatText(Tr("%s left"), {S(clock)});
    }
  }
  laStats->setText(Q(text));
  emit NumbersChanged();
}

// The engine runs on its own thread; the window's events need no help.
void TMainForm::ProcessEvents() {}

std::string TMainForm::Caption() { return S(windowTitle()); }

}  // namespace tsr
