/*
 * Lets the user choose a folder in a tree and hands back the text of the editable combo box, which
 * tree selections, typing and the history all feed. The constructor builds and wires the controls,
 * LoadFromIni restores history and geometry, and Execute settles the start folder and runs the
 * modal loop. Selecting a folder goes through ShowSelection into the combo text, and OkClick files
 * that text in the history before closing. FDirWidth and FPanelRightWidth carry the last usable
 * pane widths between showing, hiding and saving. SaveToIni also runs from the destructor, so
 * settings are kept without an explicit call.
 */
#include "ui/dialogs/ShellDirDlg.h"

#include <algorithm>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "startup/PlaceHolders.h"
#include "ui/MessageBoxes.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/DialogText.h"
#include "ui/shell/ShellViews.h"
#include "platform/FileLayer.h"
#include "util/IniFile.h"
#include "platform/SystemInfo.h"

namespace tsr {

TShellDirDialog* ShellDirDialog = nullptr;

namespace {

// Limits reading, not writing: LoadFromIni looks at History0 to History14, while SaveToIni writes
// every entry of the combo box.
constexpr int kHistoryRead = 15;
// Design client size and pane widths.
constexpr int kDesignWidth = 799;
constexpr int kDesignHeight = 326;
// Both widths also start FDirWidth and FPanelRightWidth, and they stay in force until the settings
// or a shown dialog supply usable ones.
constexpr int kDesignDirWidth = 406;
constexpr int kDesignFileWidth = 390;
// Narrower than this a file pane shows next to nothing.
constexpr int kMinFileWidth = 100;

// Text, icon size and button style are set before sizeHint is read, because the needed width
// depends on all of them. 84 is the floor: a caption that needs 110 pixels gives a button 110
// wide.
QToolButton* MakeRootButton(QWidget* Parent, const char* Name, const QString& Text, QStyle::StandardPixmap Icon) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setText(Text);
  b->setIcon(Parent->style()->standardIcon(Icon));
  b->setIconSize(QSize(24, 24));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  // a caption wider than the design width widens the button rather than being cut
  b->setFixedSize(std::max(84, b->sizeHint().width()), 56);
  return b;
}

QToolButton* MakeToolButton(QWidget* Parent, const char* Name, const QString& Hint, QStyle::StandardPixmap Icon) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setToolTip(Hint);
  b->setIcon(Parent->style()->standardIcon(Icon));
  b->setAutoRaise(true);
  b->setFixedSize(21, 21);
  return b;
}

// A folder below one of the system's network mounts counts as a network path.
bool IsNetworkPath(const QString& Dir) {
  // Tested on the raw text first, since cleanPath can fold a leading double slash into a single
  // one.
  if (Dir.startsWith(QStringLiteral("//"))) return true;
  const QString d = QDir::cleanPath(Dir);
  // The slash appended to the mount point keeps neighbours apart: with a mount at /mnt/nas,
  // /mnt/nas/x counts as network but /mnt/nas2 does not.
  for (const QString& m : NetworkMounts())
    if (d == m || d.startsWith(m + u'/')) return true;
  return false;
}

}  // namespace

// Every control gets a parent below this dialog, so Qt deletes them with it and the pointers need
// no clean-up. The design sizes are applied last; LoadFromIni may replace them afterwards.
TShellDirDialog::TShellDirDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("ShellDirDialog"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(TrDialogs("Select directory"));
  setModal(true);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  // Dragging the handle must not shrink a pane to nothing; the file pane disappears through
  // ShowFilePane alone, which also adjusts the window width.
  Splitter->setChildrenCollapsible(false);
  outer->addWidget(Splitter);

  // Folder side: root buttons, tree, and the controls below the tree.
  PanelLeft = new QWidget(Splitter);
  PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
  // no minimum of 1 here: the splitter must not squeeze away the tree and OK
  auto* left = new QHBoxLayout(PanelLeft);
  left->setContentsMargins(2, 2, 2, 2);
  left->setSpacing(2);

  panRoot = new QFrame(PanelLeft);
  panRoot->setObjectName(QStringLiteral("panRoot"));
  panRoot->setFrameShape(QFrame::Panel);
  panRoot->setFrameShadow(QFrame::Sunken);
  panRoot->setFixedWidth(88);
  auto* roots = new QVBoxLayout(panRoot);
  roots->setContentsMargins(2, 2, 2, 2);
  roots->setSpacing(2);
  btDesktop = MakeRootButton(panRoot, "btDesktop", TrDialogs("Desktop"), QStyle::SP_DesktopIcon);
  btPersonal = MakeRootButton(panRoot, "btPersonal", TrDialogs("My Documents"), QStyle::SP_DirHomeIcon);
  btComputer = MakeRootButton(panRoot, "btComputer", TrDialogs("Computer"), QStyle::SP_ComputerIcon);
  btNetwork = MakeRootButton(panRoot, "btNetwork", TrDialogs("Network"), QStyle::SP_DriveNetIcon);
  // The widest button plus the layout's margins of 2 on both sides: four buttons of 84 give 88,
  // while one of 110 makes the column 114.
  panRoot->setFixedWidth(4 +
                         std::max({btDesktop->width(), btPersonal->width(), btComputer->width(), btNetwork->width()}));
  for (QToolButton* b : {btDesktop, btPersonal, btComputer, btNetwork}) roots->addWidget(b);
  roots->addStretch(1);
  left->addWidget(panRoot);

  auto* treeSide = new QVBoxLayout();
  treeSide->setSpacing(2);
  left->addLayout(treeSide, 1);
  ShellTreeView = new TShellTreeView(PanelLeft);
  ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
  // With automatic refresh off, the dialog has to ask for it: RefreshClick does so for F5 and the
  // menu, DeleteFolderClick after a deletion.
  ShellTreeView->SetAutoRefresh(false);
  ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  treeSide->addWidget(ShellTreeView, 1);

  Panel1 = new QWidget(PanelLeft);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(91);
  auto* grid = new QGridLayout(Panel1);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setVerticalSpacing(4);
  Label1 = new QLabel(TrDialogs("Directory:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  cbxFiles = new QCheckBox(TrDialogs("Show files"), Panel1);
  cbxFiles->setObjectName(QStringLiteral("cbxFiles"));
  btHome = MakeToolButton(Panel1, "btHome", TrDialogs("Go to default folder"), QStyle::SP_DirHomeIcon);
  btUp = MakeToolButton(Panel1, "btUp", TrDialogs("One folder up"), QStyle::SP_FileDialogToParent);
  btNew = MakeToolButton(Panel1, "btNew", TrDialogs("Create new folder"), QStyle::SP_FileDialogNewFolder);
  auto* row0 = new QHBoxLayout();
  row0->addWidget(Label1);
  row0->addSpacing(12);
  row0->addWidget(cbxFiles);
  row0->addStretch(1);
  row0->addWidget(btHome);
  row0->addWidget(btUp);
  row0->addWidget(btNew);
  grid->addLayout(row0, 0, 0);
  cbxSelectedDir = new QComboBox(Panel1);
  cbxSelectedDir->setObjectName(QStringLiteral("cbxSelectedDir"));
  cbxSelectedDir->setEditable(true);
  // Confirming typed text must not add it to the list by itself; new entries come in through
  // AddHistory, which filters duplicates.
  cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
  // The combo box takes its width from the minimum length below, not from its longest entry.
  // Otherwise a long path in the history would raise the minimum width of the whole folder pane.
  cbxSelectedDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbxSelectedDir->setMinimumContentsLength(10);
  grid->addWidget(cbxSelectedDir, 1, 0);
  btbOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), TrDialogs("OK"), Panel1);
  btbOK->setObjectName(QStringLiteral("btbOK"));
  btbOK->setAutoDefault(false);  // Enter in the edit part must not close the dialog
  btbOK->setDefault(false);
  btbCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), TrDialogs("Cancel"), Panel1);
  btbCancel->setObjectName(QStringLiteral("btbCancel"));
  btbCancel->setAutoDefault(false);
  auto* row2 = new QHBoxLayout();
  row2->addStretch(1);
  row2->addWidget(btbOK);
  row2->addWidget(btbCancel);
  grid->addLayout(row2, 2, 0);
  treeSide->addWidget(Panel1);

  // File side.
  PanelRight = new QWidget(Splitter);
  PanelRight->setObjectName(QStringLiteral("PanelRight"));
  // An explicit minimum overrides the one the layout would impose, so the user can drag this pane
  // very narrow. Such widths are not remembered, see CaptureWidths.
  PanelRight->setMinimumWidth(1);
  auto* right = new QVBoxLayout(PanelRight);
  right->setContentsMargins(2, 2, 2, 2);
  ShellListView = new TShellListView(PanelRight);
  ShellListView->setObjectName(QStringLiteral("ShellListView"));
  ShellListView->SetShowFolders(false);
  ShellListView->SetShowHidden(true);
  ShellListView->SetMultiSelect(false);
  right->addWidget(ShellListView);
  ShellTreeView->SetListView(ShellListView);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  itmCreate = PopupMenu->addAction(TrDialogs("&Create folder"));
  itmCreate->setObjectName(QStringLiteral("itmCreate"));
  itmDelete = PopupMenu->addAction(TrDialogs("&Delete folder"));
  itmDelete->setObjectName(QStringLiteral("itmDelete"));
  PopupMenu->addSeparator();
  itmUpdate = PopupMenu->addAction(TrDialogs("&Update"));
  itmUpdate->setObjectName(QStringLiteral("itmUpdate"));
  // No handler is connected: choosing it just closes the menu.
  itmCancel = PopupMenu->addAction(TrDialogs("&Cancel"));
  itmCancel->setObjectName(QStringLiteral("itmCancel"));

  // Column widths in letters, scaled with the screen's pixel density.
  const double scale = logicalDpiX() / 96.0;
  auto scaled = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  ShellListView->SetColumnWidthsInChars(scaled(20), scaled(10), scaled(15), scaled(15));

  connect(btDesktop, &QToolButton::clicked, this, [this] { SetRootFolder(QString::fromLatin1(rfDesktop)); });
  connect(btPersonal, &QToolButton::clicked, this, [this] { SetRootFolder(QString::fromLatin1(rfPersonal)); });
  connect(btComputer, &QToolButton::clicked, this, [this] { SetRootFolder(QString::fromLatin1(rfMyComputer)); });
  connect(btNetwork, &QToolButton::clicked, this, [this] { SetRootFolder(QString::fromLatin1(rfNetwork)); });
  connect(btHome, &QToolButton::clicked, this, &TShellDirDialog::HomeClick);
  connect(btUp, &QToolButton::clicked, this, &TShellDirDialog::UpClick);
  connect(btNew, &QToolButton::clicked, this, &TShellDirDialog::NewFolderClick);
  connect(itmCreate, &QAction::triggered, this, &TShellDirDialog::NewFolderClick);
  connect(itmDelete, &QAction::triggered, this, &TShellDirDialog::DeleteFolderClick);
  connect(itmUpdate, &QAction::triggered, this, &TShellDirDialog::RefreshClick);
  connect(btbOK, &QPushButton::clicked, this, &TShellDirDialog::OkClick);
  connect(btbCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(cbxFiles, &QCheckBox::toggled, this, [this](bool On) {
    // LoadFromIni ticks the box while the dialog is hidden. The pane is left alone then, because
    // Execute decides later whether it may be shown at all.
    if (isVisible()) ShowFilePane(On);
  });
  connect(ShellTreeView, &TShellTreeView::SelectionChanged, this, &TShellDirDialog::TreeSelectionChanged);
  connect(ShellTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    // The menu commands work on the current folder, so the row under the pointer is selected
    // before the menu opens. A click on empty space keeps the selection.
    const QModelIndex i = ShellTreeView->indexAt(At);
    if (i.isValid()) ShellTreeView->setCurrentIndex(i);
    PopupMenu->popup(ShellTreeView->viewport()->mapToGlobal(At));
  });
  // Key preview: F5 reaches the dialog before the control that has the focus.
  for (QWidget* w : {static_cast<QWidget*>(ShellTreeView), static_cast<QWidget*>(ShellListView),
                     static_cast<QWidget*>(cbxSelectedDir), static_cast<QWidget*>(cbxFiles)})
    w->installEventFilter(this);
  // The edit part is a widget of its own that receives the keys typed into it, so it needs the
  // filter too; eventFilter also recognises Enter by it.
  if (cbxSelectedDir->lineEdit()) cbxSelectedDir->lineEdit()->installEventFilter(this);

  resize(kDesignWidth, kDesignHeight);
  Splitter->setSizes({kDesignDirWidth, kDesignFileWidth});
  FDirWidth = kDesignDirWidth;
  FPanelRightWidth = kDesignFileWidth;
  UpdateComboStyle();
  CentreAsCreated();
}

// Works with the size without the window frame, which is not known before the first show; FCentred
// therefore makes showEvent centre again. On a 1920 by 1080 screen at the origin, 799 by 326 lands
// at (1920 - 799) / 2 = 560 and (1080 - 326) / 2 = 377.
void TShellDirDialog::CentreAsCreated() {
  // Halves rounded towards zero.
  QScreen* s = screen();
  if (!s) return;
  const QRect g = s->geometry();
  move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
  FCentred = true;
}

// The child widgets still exist here, as Qt deletes them later in the base class destructor, so
// SaveToIni can read their state.
TShellDirDialog::~TShellDirDialog() {
  SaveToIni();
  // The global pointer is cleared just for the instance it names; destroying a different one
  // leaves it intact.
  if (ShellDirDialog == this) ShellDirDialog = nullptr;
}

// File and section are remembered before anything can fail, so SaveToIni has its target even if
// the file does not exist yet. The old history is dropped first, so a second call replaces the
// list instead of extending it.
void TShellDirDialog::LoadFromIni(const std::string& IniName, const std::string& Section) {
  FIniName = QString::fromStdString(IniName);
  FIniSection = QString::fromStdString(Section);
  cbxSelectedDir->clear();
  if (Section.empty() || !QFileInfo::exists(FIniName)) {
    UpdateComboStyle();
    return;
  }
  CSimpleIniA ini;
  // Values are held as UTF-8, which matches fromUtf8 here and toUtf8 in SaveToIni.
  ini.SetUnicode(true);
  if (!LoadSettingsFile(ini, IniName)) {
    UpdateComboStyle();
    return;
  }
  const char* sec = Section.c_str();
  for (int i = 0; i < kHistoryRead; ++i) {
    const std::string key = "History" + std::to_string(i);
    const char* v = ini.GetValue(sec, key.c_str(), "");
    // Missing or empty entries are passed over without ending the loop: with History0 and History2
    // filled, both are loaded.
    if (v && *v) cbxSelectedDir->addItem(QString::fromUtf8(v));
  }
  // 0 doubles as the mark for no stored position and leads to centring below.
  const int top = static_cast<int>(ini.GetLongValue(sec, "Top", 0));
  const int leftPos = static_cast<int>(ini.GetLongValue(sec, "Left", x()));
  move(leftPos, top);
  FCentred = false;
  // a value too small to use counts as absent
  const int h = static_cast<int>(ini.GetLongValue(sec, "Height", height()));
  const int dirWidth = static_cast<int>(ini.GetLongValue(sec, "DirWidth", FDirWidth));
  const int fileWidth = static_cast<int>(ini.GetLongValue(sec, "FileWidth", FPanelRightWidth));
  // A width under the minimum leaves the current one in place: a stored 150 is below the floor of
  // 200, so a fresh dialog stays at 406.
  if (dirWidth >= MinDirWidth()) FDirWidth = dirWidth;
  if (fileWidth >= kMinFileWidth) FPanelRightWidth = fileWidth;
  // The window is as wide as both panes plus the handle. If the file pane is to stay hidden,
  // Execute takes its share away again through ShowFilePane.
  resize(FDirWidth + Splitter->handleWidth() + FPanelRightWidth, h >= MinHeight() ? h : height());
  Splitter->setSizes({FDirWidth, FPanelRightWidth});
  cbxFiles->setChecked(ini.GetLongValue(sec, "Fileview", 0) != 0);
  // Comes after the resize, because centring needs the final size.
  if (top == 0) CentreAsCreated();
  UpdateComboStyle();
}

void TShellDirDialog::SaveToIni() {
  if (FIniName.isEmpty() || FIniSection.isEmpty()) return;
  const std::string file = FIniName.toStdString();
  const std::string section = FIniSection.toStdString();
  CSimpleIniA ini;
  ini.SetUnicode(true);
  // Loading first keeps the other sections of the file in memory, so they are written back along
  // with this one.
  if (!LoadSettingsFile(ini, file)) return;  // a missing file is made below
  // Removing the whole section gets rid of leftovers: if it held 12 history entries and 3 remain,
  // History3 to History11 would otherwise come back at the next load.
  ini.Delete(section.c_str(), nullptr);
  const char* sec = section.c_str();
  for (int i = 0; i < cbxSelectedDir->count(); ++i) {
    const std::string key = "History" + std::to_string(i);
    ini.SetValue(sec, key.c_str(), cbxSelectedDir->itemText(i).toUtf8().constData());
  }
  // only widths that were laid out and shown are kept, see CaptureWidths
  if (isVisible()) CaptureWidths();
  // x() and y() include the window frame, as move() does in LoadFromIni, so the position does not
  // drift from one session to the next.
  ini.SetLongValue(sec, "Top", y());
  ini.SetLongValue(sec, "Left", x());
  ini.SetLongValue(sec, "Height", height());
  ini.SetLongValue(sec, "DirWidth", FDirWidth);
  ini.SetLongValue(sec, "FileWidth", FPanelRightWidth);
  ini.SetValue(sec, "Fileview", cbxFiles->isChecked() ? "1" : "0");
  // the one format of the settings file: no byte order mark, no blanks around "="
  ini.SetSpaces(false);
  SaveSettingsFile(ini, file);
}

// Settles the start folder, then root, tree and edit text, and runs the dialog. The folder shown
// in the tree (s) and the text in the edit field (typed) may differ on purpose.
bool TShellDirDialog::Execute(const std::string& ATitle, bool Hidden, bool FileView, const std::string& HomeDir,
                              std::string& Dir) {
  setWindowTitle(QString::fromStdString(ATitle));
  FDefaultDir = QString::fromStdString(HomeDir);
  QString s = QString::fromStdString(Dir.empty() ? HomeDir : Dir);
  // a target that does not exist yet stays the text; the tree opens at the
  // nearest folder above it that does, so OK keeps what was typed
  const QString typed = s;
  if (!s.isEmpty() && !DirectoryExistsLong(s.toStdString())) {
    QString up = s;
    // Climbs one level per turn. If only /data exists, /data/new/sub goes to /data/new and then to
    // /data, where the tree opens while the field still shows /data/new/sub.
    while (!up.isEmpty() && !DirectoryExistsLong(up.toStdString())) {
      const QString parent = QFileInfo(up).path();
      // The parent of a root folder is that folder itself; turning it into an empty string ends
      // the loop, which would otherwise never stop.
      up = parent == up ? QString() : parent;
    }
    // A bare relative name such as abc climbs to ".", the process's current folder. That is no
    // sensible start, so s stays as it was and the next test sends it to the documents folder.
    if (!up.isEmpty() && up != QLatin1String(".")) s = up;
  }
  QString root;
  // Reached with nothing given or with no usable folder above the given one. The documents folder
  // comes next, and the current folder is the last resort if there is none.
  if (s.isEmpty() || !DirectoryExistsLong(s.toStdString())) {
    s = QString::fromStdString(GetSpecialFolder(TSpecialFolder::Personal));
    root = QString::fromLatin1(rfPersonal);
    if (s.isEmpty()) {
      s = QDir::currentPath();
      root = QString::fromLatin1(rfMyComputer);
    }
  } else {
    root = QString::fromLatin1(IsNetworkPath(s) ? rfNetwork : rfMyComputer);
  }
  // The root is set before the path, so that the folder is looked up in the tree the user will
  // see.
  ShellTreeView->SetRoot(root);
  ShellTreeView->SetShowHidden(Hidden);
  if (ShellTreeView->SetPath(s) && ShellTreeView->HasSelection()) ShellTreeView->expand(ShellTreeView->currentIndex());
  cbxSelectedDir->setEditText(
      ShownPath(ModelPath(typed.isEmpty() ? s : typed)));  // C:\x on Windows, also for Qt's C:/x
  cbxFiles->setVisible(FileView);
  // If the caller allows no file view, the pane stays hidden even with the box ticked, and the
  // tick itself survives for SaveToIni.
  ShowFilePane(FileView && cbxFiles->isChecked());

  // exec returns the number passed to done: 1 comes from OkClick, and any other result leaves Dir
  // untouched.
  if (exec() != 1) return false;
  Dir = cbxSelectedDir->currentText().toStdString();
  return true;
}

QStringList TShellDirDialog::History() const {
  QStringList out;
  for (int i = 0; i < cbxSelectedDir->count(); ++i) out << cbxSelectedDir->itemText(i);
  return out;
}

QString TShellDirDialog::SelectedDir() const { return cbxSelectedDir->currentText(); }

int TShellDirDialog::MinDirWidth() const {
  // the root buttons, the tree and the row of OK and Cancel must fit
  return std::max(200, PanelLeft->minimumSizeHint().width());
}

int TShellDirDialog::MinHeight() const { return std::max(150, minimumSizeHint().height()); }

void TShellDirDialog::CaptureWidths() {
  // Panes that were never laid out report made-up widths; only a shown
  // dialog tells what the user sees.
  if (!isVisible()) return;
  // A hidden pane has size 0 here, and value() gives 0 for a missing entry. Both keep the last
  // good width, so the file pane reopens as wide as it was.
  const QList<int> sizes = Splitter->sizes();
  if (PanelLeft->isVisible() && sizes.value(0, 0) >= MinDirWidth()) FDirWidth = sizes.value(0);
  if (PanelRight->isVisible() && sizes.value(1, 0) >= kMinFileWidth) FPanelRightWidth = sizes.value(1);
}

// The widths are captured before the visibility changes, while the splitter still shows the old
// state. The window then grows or shrinks by the file pane and the handle, so the tree keeps its
// width: with 406, 390 and a handle of 5 it switches between 801 and 406.
void TShellDirDialog::ShowFilePane(bool Show) {
  CaptureWidths();
  if (Show) {
    PanelRight->setVisible(true);
    resize(FDirWidth + Splitter->handleWidth() + FPanelRightWidth, height());
    Splitter->setSizes({FDirWidth, FPanelRightWidth});
  } else {
    PanelRight->setVisible(false);
    resize(FDirWidth, height());
  }
}

// OK, Cancel and reject all end here. QDialog::done hides the window, after which CaptureWidths
// would return without reading anything.
void TShellDirDialog::done(int Result) {
  CaptureWidths();  // while the dialog is still shown
  QDialog::done(Result);
}

void TShellDirDialog::UpdateComboStyle() {
  // Without a history the directory is a plain edit field; the padding
  // too, or the field keeps an empty box where the arrow was.
  const bool dropDown = cbxSelectedDir->count() > 0;
  cbxSelectedDir->setProperty("dropDown", dropDown);
  // An empty sheet takes back an earlier override, so the arrow returns once there are entries.
  cbxSelectedDir->setStyleSheet(dropDown ? QString()
                                         : QStringLiteral("QComboBox { padding-right: 0px; }"
                                                          "QComboBox::drop-down { width: 0px; border: none; }"
                                                          "QComboBox::down-arrow { image: none; }"));
}

void TShellDirDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // the file pane may have changed the width since, and the frame is known
  // only now: a centred dialog is centred again, frame and all
  if (FCentred) CentreOnScreen(this);
  // Follows the centring, so that the final position is the one fitted into the work area.
  FitWindowIntoWorkArea(this);
  // the panes as designed or saved, now that the splitter lays them out
  if (PanelRight->isVisible()) Splitter->setSizes({FDirWidth, FPanelRightWidth});
  // Without a default folder HomeClick would have no destination, so its button is hidden.
  btHome->setVisible(!FDefaultDir.isEmpty());
  btHome->setToolTip(TrDialogs("Default: ") + FDefaultDir);
  UpdateComboStyle();
  // Activation: the selected folder in view and the focus in the tree.
  QTimer::singleShot(0, this, [this] {
    ShellTreeView->ScrollToSelected();
    ShellTreeView->setFocus();
  });
}

// Catches F5 when the focus is on a control without the event filter, such as a button, which
// passes the unused key up to the dialog.
void TShellDirDialog::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F5 &&
      (Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
    RefreshClick();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TShellDirDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_F5) {
      if ((key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) RefreshClick();
      // F5 with Shift, Ctrl or Alt is swallowed as well, without a refresh, so the focused control
      // never acts on it.
      return true;
    }
    // Enter on a typed path accepts it, as the desktop's own choosers do
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && Watched == cbxSelectedDir->lineEdit() &&
        !cbxSelectedDir->currentText().trimmed().isEmpty()) {
      // OK is deliberately not a default button, so Enter has to be passed on by hand. The trimmed
      // text serves for the test alone; the text is taken over as typed.
      OkClick();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TShellDirDialog::TreeSelectionChanged(const QString& Path) {
  // While the dialog is not the active window, as when Execute positions the tree before exec, a
  // selection change must not overwrite the text in the edit field.
  if (!isActiveWindow()) return;
  ShowSelection(Path);
}

void TShellDirDialog::ShowSelection(const QString& Path) {
  btbOK->setEnabled(ShellTreeView->SelectedIsFileSystem());
  QString shown = Path;
  // For a linked folder the field shows the destination read from the target.lnk inside it. If
  // that file is absent or unreadable, the folder's own path stays.
  if (ShellTreeView->SelectedIsLink()) {
    const QString link = QDir(Path).filePath(QStringLiteral("target.lnk"));
    std::string target, args, work, desc;
    if (QFileInfo(link).isSymLink() && ReadShellLink(link.toStdString(), target, args, work, desc))
      shown = QString::fromStdString(target);
  }
  cbxSelectedDir->setEditText(ShownPath(shown));
}

// Duplicates are found without regard to case: with C:\Work in the list, c:\work is not added, and
// the older spelling keeps its place.
void TShellDirDialog::AddHistory(const QString& Dir) {
  for (int i = 0; i < cbxSelectedDir->count(); ++i)
    if (cbxSelectedDir->itemText(i).compare(Dir, Qt::CaseInsensitive) == 0) return;
  // The first item added to an empty combo box becomes current and replaces the edit text, so the
  // text is saved and put back.
  const QString text = cbxSelectedDir->currentText();
  cbxSelectedDir->addItem(Dir);
  cbxSelectedDir->setEditText(text);
}

void TShellDirDialog::OkClick() {
  AddHistory(cbxSelectedDir->currentText());
  done(1);
}

// QDialog's own reject would end with 0; callers expect 2 for Esc and the close box, the same as
// for the Cancel button.
void TShellDirDialog::reject() { done(2); }

void TShellDirDialog::UpClick() {
  if (ShellTreeView->HasSelection()) {
    const QModelIndex sel = ShellTreeView->currentIndex();
    // A top row has no parent within this tree, so going up means switching to the wider
    // rfMyComputer root.
    if (!sel.parent().isValid()) {
      ShellTreeView->SetRoot(QString::fromLatin1(rfMyComputer));
    } else if (ShellTreeView->SelectedLevel() > 1) {
      // The parent is below the top row; a parent at the top stays put.
      ShellTreeView->setCurrentIndex(sel.parent());
    }
  }
  ShellTreeView->ScrollToSelected();
  ShellTreeView->setFocus();
}

void TShellDirDialog::HomeClick() {
  // setCurrent serves as the existence test, and on success it also changes the current directory
  // of the whole process.
  if (!QDir::setCurrent(FDefaultDir)) {
    ShowError(FillText(TrDialogs("Directory not found:\r\n%s!"), {FDefaultDir}));
    // Counts down because removeItem shifts the later entries, and an upward loop would skip the
    // one after each removal.
    for (int i = cbxSelectedDir->count() - 1; i >= 0; --i)
      if (cbxSelectedDir->itemText(i).compare(FDefaultDir, Qt::CaseInsensitive) == 0) cbxSelectedDir->removeItem(i);
    if (cbxSelectedDir->count() > 0) {
      cbxSelectedDir->setCurrentIndex(0);
      cbxSelectedDir->setEditText(cbxSelectedDir->itemText(0));
    }
  } else if (ShellTreeView->Root() == QLatin1String(rfNetwork) || QDir::cleanPath(FDefaultDir) == QLatin1String("/")) {
    // In these two cases the default folder itself becomes the root instead of being looked up
    // below rfMyComputer.
    ShellTreeView->SetRoot(FDefaultDir);
  } else {
    ShellTreeView->SetRoot(QString::fromLatin1(rfMyComputer));
    ShellTreeView->SetPath(FDefaultDir);
    ShellTreeView->ScrollToSelected();
  }
  ShellTreeView->setFocus();
}

void TShellDirDialog::NewFolderClick() {
  const QString base = ShellTreeView->Path();
  QString name;
  // Goes on just for a real folder and a confirmed, non-empty name; in the other cases the tree
  // simply gets the focus back.
  if (!base.isEmpty() && ShellTreeView->FsModel()->KindOf(ShellTreeView->SelectedSource()) == TShellKind::Folder &&
      InputQuery(base, TrDialogs("New subdirectory:"), name) && !name.isEmpty()) {
    const QString full = QString::fromStdString(AddPathDelimiter(base.toStdString())) + name;
    if (ForceDirectoriesLong(full.toStdString())) {
      // The tree is set up again and led to the new folder, so that it appears there selected.
      ShellTreeView->SetRoot(QString::fromLatin1(rfMyComputer));
      ShellTreeView->SetPath(full);
      ShellTreeView->ScrollToSelected();
      // right after the input box the dialog may not be active again yet
      ShowSelection(ShellTreeView->Path());
    } else {
      ShowError(FillText(TrDialogs("Could not create directory:\r\n%s!"), {full}));
    }
  }
  ShellTreeView->setFocus();
}

void TShellDirDialog::DeleteFolderClick() {
  // The path is copied now, because UpClick below changes what Path() returns.
  const QString p = ShellTreeView->Path();
  if (p.isEmpty() || ShellTreeView->FsModel()->KindOf(ShellTreeView->SelectedSource()) != TShellKind::Folder) return;
  // a link goes alone, so the files it leads to are no reason to ask
  const bool link = QFileInfo(p).isSymLink();
  if (!link && CountFiles(p.toStdString(), true) > 0 &&
      !AskConfirm(TrDialogs("Directory is not empty, delete anyway?")))
    return;
  // The selection moves up before the deletion, so it does not rest on a vanishing folder and
  // RefreshSelected rereads the parent. The refresh follows a failed deletion too, as part of the
  // contents may be gone.
  UpClick();
  if (!DeleteDirectory(p.toStdString())) ShowError(FillText(TrDialogs("Error deleting directory:\r\n%s!"), {p}));
  // The tree does not refresh itself here: show the parent without the folder.
  ShellTreeView->RefreshSelected();
  ShowSelection(ShellTreeView->Path());
}

void TShellDirDialog::RefreshClick() {
  if (ShellTreeView->HasSelection()) ShellTreeView->RefreshSelected();
}

void TShellDirDialog::SetRootFolder(const QString& Root) {
  ShellTreeView->SetRoot(Root);
  ShellTreeView->setFocus();
}

// A hook that is set replaces the box entirely. With the built-in box Value is the initial text,
// and it changes only when the user confirms.
bool TShellDirDialog::InputQuery(const QString& Caption, const QString& Prompt, QString& Value) {
  if (OnInputQuery) return OnInputQuery(Caption, Prompt, Value);
  bool ok = false;
  const QString v = QInputDialog::getText(this, Caption, Prompt, QLineEdit::Normal, Value, &ok);
  if (ok) Value = v;
  return ok;
}

bool TShellDirDialog::AskConfirm(const QString& Text) {
  if (OnConfirm) return OnConfirm(Text);
  // the program's own boxes: default caption of their kind, centred, on top
  return tsr::Confirm(Text.toStdString(), mbYes);
}

void TShellDirDialog::ShowError(const QString& Text) {
  if (OnErrorBox) {
    OnErrorBox(Text);
    return;
  }
  tsr::ErrorBox(Text.toStdString());
}

}  // namespace tsr
