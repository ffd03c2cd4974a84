// The window's controls and their layout.
#include "ui/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/MainFormParts.h"
#include "ui/shell/ShellViews.h"
#include "util/Translate.h"

namespace tsr {

using namespace mainform;

// Builds every widget of the window once, from top to bottom, then sets up the shell views and
// connects the handlers last. FRun must already exist, because the run controls are built on
// *FRun. Each widget gets a Qt parent, which owns and deletes it. The handlers are connected only
// after the views are filled and set, so signals sent while they are being prepared reach none of
// them.
void TMainForm::CreateControls() {
  QStyle* st = style();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  Splitter = Named(new QSplitter(Qt::Horizontal, this), "Splitter");
  // Without this, dragging the divider to an edge would hide the tree or the whole right side.
  Splitter->setChildrenCollapsible(false);
  outer->addWidget(Splitter);

  // the tree and the list are reached by the mnemonics of labels above them
  auto* left = Named(new QWidget(Splitter), "pnLeft");
  auto* ll = new QVBoxLayout(left);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->setSpacing(2);
  auto* laTree = Named(NewLabel(Tr("F&olders:"), left), "laTree");
  ShellTreeView = Named(new TShellTreeView(left), "ShellTreeView");
  ShellTreeView->setMinimumWidth(120);
  laTree->setBuddy(ShellTreeView);
  ll->addWidget(laTree);
  ll->addWidget(ShellTreeView, 1);

  auto* right = Named(new QWidget(Splitter), "pnRight");
  auto* rl = new QVBoxLayout(right);
  rl->setContentsMargins(6, 0, 0, 0);

  // top panel: mode and the selected folder
  pnTop = Named(new QWidget(right), "pnTop");
  auto* tl = new QVBoxLayout(pnTop);
  tl->setContentsMargins(0, 0, 0, 0);
  gbMode = Named(new QGroupBox(Q(Tr("Restore ")), pnTop), "gbMode");
  auto* ml = new QHBoxLayout(gbMode);
  // Radio buttons exclude each other when they share a parent. These three belong to gbMode and
  // the overwrite choices to gbOverwrite, so the two groups work independently; giving both sets
  // one parent would merge them.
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
  // With the Ignored policy the field's own size hint plays no part: it takes the width the panel
  // has to give and may shrink to the 50 pixels set above.
  laFolder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  laFolder->setPlaceholderText(Q(Tr("Folder or archive of the backup")));
  // The window's eventFilter sees the events of this field before the field itself does.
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
  auto* laList = Named(NewLabel(Tr("F&iles:"), tsFiles), "laList");
  ShellListView = Named(new TShellListView(tsFiles), "ShellListView");
  laList->setBuddy(ShellListView);
  fl->setSpacing(2);
  fl->addWidget(laList);
  fl->addWidget(ShellListView, 1);
  // The panel holds no run state of its own here: it asks the window through the first callback
  // whether a run is going, and starts one through the second.
  FVersionsPanel = new TVersionsPanel(
      this, tsFiles, [this] { return Running(); },
      [this](const std::string& Item) {
        // FVersionItem is set only while StartRun executes, so the item has to be read before
        // StartRun returns. Clearing it afterwards keeps the next ordinary start from restoring
        // this version again.
        FVersionItem = Item;
        StartRun();
        FVersionItem.clear();
      });
  // The list and the versions box both have stretch 1, so they share the page's spare height
  // equally.
  fl->addWidget(FVersionsPanel->gbVersions, 1);
  // Pages get their index in the order they are added: tsFiles 0, tsDir 1, tsSched 2. The first
  // one added is the page shown until another is selected.
  pcSource->addWidget(tsFiles);

  tsDir = Named(new QWidget(pcSource), "tsDir");
  auto* dl = new QVBoxLayout(tsDir);
  laDir = Named(NewLabel(Tr("Restore all files from the selected directory and its subdirectories"), tsDir), "laDir");
  // The stacked widget is at least as wide as its widest page demands, so this sentence on one
  // line would also keep the Files page from getting narrow.
  laDir->setWordWrap(true);
  dl->addWidget(laDir);
  dl->addStretch(1);
  pcSource->addWidget(tsDir);

  tsSched = Named(new QWidget(pcSource), "tsSched");
  auto* sl = new QGridLayout(tsSched);
  laSched = Named(NewLabel(Tr("Restore the latest version of each file relative to a given date"), tsSched), "laSched");
  laSched->setWordWrap(true);
  sl->addWidget(laSched, 0, 0, 1, 3);
  auto* laDate = Named(NewLabel(Tr("&Date:"), tsSched), "laDate");
  dtpRest = Named(new QDateEdit(tsSched), "dtpRest");
  dtpRest->setCalendarPopup(true);
  // A short format such as "M/d/yy" becomes "M/d/yyyy"; one that already has four year digits
  // stays as it is.
  dtpRest->setDisplayFormat(FourDigitYear(QLocale().dateFormat(QLocale::ShortFormat)));
  // The control keeps its value between these two limits, so code reading dtpRest gets no date
  // outside them, whether typed or picked.
  dtpRest->setMinimumDate(QDate(1899, 12, 30));
  dtpRest->setMaximumDate(QDate(2106, 2, 7));  // the last day of 32-bit file times, as on the command line
  laDate->setBuddy(dtpRest);
  sl->addWidget(laDate, 1, 0);
  sl->addWidget(dtpRest, 1, 1);
  auto* laFilter = Named(NewLabel(Tr("Scan only &matching subdirectories:"), tsSched), "laFilter");
  edFilter = Named(new QLineEdit(tsSched), "edFilter");
  laFilter->setBuddy(edFilter);
  sl->addWidget(laFilter, 2, 0);
  sl->addWidget(edFilter, 2, 1);
  sl->addWidget(Named(NewLabel(Tr("(e.g. BD*)"), tsSched), "laFilterHint"), 2, 2);
  auto* laDrive = Named(NewLabel(Tr("Only for this d&rive identifier:"), tsSched), "laDriveId");
  edDriveId = Named(new QLineEdit(tsSched), "edDriveId");
  laDrive->setBuddy(edDriveId);
  sl->addWidget(laDrive, 3, 0);
  sl->addWidget(edDriveId, 3, 1);
  sl->addWidget(Named(NewLabel(Tr("(e.g. LwE)"), tsSched), "laDriveHint"), 3, 2);
  // Spare width goes to the input fields in column 1, while labels and hints keep their natural
  // width. Row 4 holds nothing and takes the spare height, which keeps rows 0 to 3 together at the
  // top.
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
  // Changing from one of these three to another emits toggled twice, once for the button going off
  // and once for the one going on, so the connection at the end of this method applies the
  // decisions twice. That must stay harmless.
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
  // Columns 0 to 3 hold the choices; the empty column 4 takes the spare width and keeps them
  // packed to the left.
  ol->setColumnStretch(4, 1);
  cbGZip = Named(new QCheckBox(Q(Tr("Unpack &gz-files")), gbOverwrite), "cbGZip");
  cbProtected = Named(new QCheckBox(Q(Tr("Overwrite write-&protected files")), gbOverwrite), "cbProtected");
  // Both check boxes span all five columns, so their long captions do not push the radio buttons
  // above them apart.
  ol->addWidget(cbGZip, 1, 0, 1, 5);
  ol->addWidget(cbProtected, 2, 0, 1, 5);
  rl->addWidget(gbOverwrite);

  // status area of a run
  FRunControls = new TRunControls(this, right, *FRun, [this] { StartRun(); });
  connect(FRunControls, &TRunControls::NumbersChanged, this, &TMainForm::NumbersChanged);
  rl->addWidget(FRunControls->pnStatus);

  // buttons
  auto* br = new QHBoxLayout();
  btInfo = Named(new QToolButton(right), "btInfo");
  btInfo->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
  // The start button is made by the run controls, so FRunControls has to be created before this
  // row.
  QPushButton* btRestore = FRunControls->CreateStartButton(right);
  btQuit = Named(new QPushButton(Q(Tr("Don&e")), right), "btQuit");
  br->addWidget(btInfo);
  br->addStretch(1);
  br->addWidget(btRestore);
  br->addWidget(btQuit);
  rl->addLayout(br);

  // When the window grows, the right side takes the extra width and the tree keeps its own.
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
  // clicked comes from the user's action and not from setChecked, so code that checks a mode
  // button itself must also do the work of its click handler. The overwrite options below use
  // toggled instead and react to both.
  connect(rbFiles, &QRadioButton::clicked, this, [this] { rbFilesClick(); });
  connect(rbDirs, &QRadioButton::clicked, this, [this] { rbDirsClick(); });
  connect(rbSched, &QRadioButton::clicked, this, [this] { rbSchedClick(); });
  connect(btDest, &QToolButton::clicked, this, [this] { btDestClick(); });
  connect(btnTimeSettings, &QToolButton::clicked, this, [this] { btnTimeSettingsClick(); });
  connect(btInfo, &QToolButton::clicked, this, [this] { btInfoClick(); });
  connect(btQuit, &QPushButton::clicked, this, [this] { btQuitClick(); });
  connect(ShellListView, &TShellListView::SelectionChanged, this, [this] { ShowVersions(); });
  // The versions are shown anew when the list's contents change too, not only when another row is
  // selected.
  connect(ShellListView, &TShellListView::ItemsChanged, this, [this] { ShowVersions(); });
  // the Schedule page's mask says which folders are runs
  connect(edFilter, &QLineEdit::textChanged, this, [this] { ShowVersions(); });
  // Runs after all the controls and both panels have been created.
  SetUpAccess();
  // the engine reads these at each decision, also in the middle of a run
  for (QAbstractButton* b :
       {static_cast<QAbstractButton*>(rbOverwriteAll), static_cast<QAbstractButton*>(rbOverwriteOlder),
        static_cast<QAbstractButton*>(rbOverwriteNone), static_cast<QAbstractButton*>(cbGZip),
        static_cast<QAbstractButton*>(cbProtected)})
    connect(b, &QAbstractButton::toggled, this, [this] { FSettings->ApplyDecisions(*FRun); });
}

}  // namespace tsr
