/*
 * Shows a modal message whose detail lines can be folded out below it. ShowDetailInfoDialog takes
 * or creates the instance, and Execute fills it, sizes it and blocks until it is closed. There is
 * no Qt layout: LayoutControls computes each position from the current size and has to run after
 * every change of size or content. The client height decides what is seen, since the list appears
 * only when the height exceeds kTopHeight, and btDetailsClick folds by changing that height.
 */
#include "ui/dialogs/DetailInfoDlg.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <algorithm>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

#include "ui/BoxAction.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/DialogText.h"

namespace tsr {

// ShowDetailInfoDialog uses an instance it finds here instead of creating one, and resets the
// pointer once that dialog has closed.
TDetailInfoDialog* DetailInfoDialog = nullptr;

namespace {
constexpr int kClientWidth = 386;
}

TDetailInfoDialog::TDetailInfoDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("DetailInfoDialog"));
  // Resizable, but without a close box: OK (or Enter, Esc) ends it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(TrDialogs("Information"));
  setModal(true);

  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  imIcon = new QLabel(pnTop);
  imIcon->setObjectName(QStringLiteral("imIcon"));
  imIcon->setGeometry(20, 15, 32, 32);
  laInfo = new QLabel(pnTop);
  laInfo->setObjectName(QStringLiteral("laInfo"));
  // Plain text keeps Qt from reading angle brackets in a message as markup. Wrapping is off
  // because Execute widens the dialog to the longest line instead.
  laInfo->setTextFormat(Qt::PlainText);
  laInfo->setWordWrap(false);
  laInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  laInfo->setGeometry(65, 8, 311, 39);

  btDetails = new QPushButton(TrDialogs("&Details"), pnTop);
  btDetails->setObjectName(QStringLiteral("btDetails"));
  // Without this the button would become the default while it has the focus, and Enter would
  // unfold the list instead of pressing OK.
  btDetails->setAutoDefault(false);
  btCopy = new QPushButton(TrDialogs("&Copy"), pnTop);
  btCopy->setObjectName(QStringLiteral("btCopy"));
  btCopy->setAutoDefault(false);
  btCopy->setToolTip(TrDialogs("Copy all lines to the clipboard"));
  OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), TrDialogs("OK"), pnTop);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);

  lbDetails = new QListWidget(this);
  lbDetails->setObjectName(QStringLiteral("lbDetails"));
  lbDetails->setUniformItemSizes(true);
  lbDetails->setTextElideMode(Qt::ElideNone);  // long paths scroll instead of losing their end
  lbDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  connect(btDetails, &QPushButton::clicked, this, &TDetailInfoDialog::btDetailsClick);
  connect(btCopy, &QPushButton::clicked, this, &TDetailInfoDialog::btCopyClick);
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(1); });

  // The user can drag the dialog down to 193 pixels wide, but not below the height of the folded
  // state.
  setMinimumSize(kClientWidth / 2, kTopHeight);
  resize(kClientWidth, kTopHeight);
  SetGlyph(1);
  LayoutControls();
  CentreOnScreen(this);
}

TDetailInfoDialog::~TDetailInfoDialog() {
  // The check leaves the pointer alone when it already refers to another dialog.
  if (DetailInfoDialog == this) DetailInfoDialog = nullptr;
}

void TDetailInfoDialog::SetGlyph(int Index) {
  FGlyph = Index;
  btDetails->setIcon(QIcon());
  btDetails->setIcon(style()->standardIcon(Index == 0 ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
}

// Works from the right edge leftwards, each button relative to its neighbour. At width 386 OK
// starts at x 307, Details at 185, and a 71 pixel wide Copy at 108, all at y 52. Copy is hidden
// while there are no lines to copy.
void TDetailInfoDialog::LayoutControls() {
  const int w = width();
  pnTop->setGeometry(0, 0, w, kTopHeight);
  laInfo->setGeometry(65, 8, std::max(1, w - 65 - 10), 39);
  OKBtn->setGeometry(w - 8 - 71, kTopHeight - 8 - 26, 71, 26);
  btDetails->setGeometry(OKBtn->x() - 6 - 116, kTopHeight - 8 - 26, 116, 26);
  const int copyW = std::max(71, btCopy->sizeHint().width());
  btCopy->setGeometry(btDetails->x() - 6 - copyW, kTopHeight - 8 - 26, copyW, 26);
  btCopy->setVisible(lbDetails->count() > 0);
  lbDetails->setGeometry(0, kTopHeight, w, std::max(0, height() - kTopHeight));
  lbDetails->setVisible(height() > kTopHeight);
}

void TDetailInfoDialog::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  LayoutControls();
}

void TDetailInfoDialog::Execute(QPoint Apos, const std::string& Title, const std::string& Info, TInfoIcon InfoIcon,
                                const std::vector<std::string>& Details) {
  // Placed before anything is measured, so that the work area taken below is that of the screen
  // the dialog will appear on.
  PlaceDialogAt(this, Apos, false, /*CentreWhenAnyNegative=*/false);
  FIcon = InfoIcon;
  imIcon->setPixmap(style()
                        ->standardIcon(InfoIcon == TInfoIcon::iiError ? QStyle::SP_MessageBoxCritical
                                                                      : QStyle::SP_MessageBoxInformation)
                        .pixmap(32, 32));
  // A reused dialog may have been left unfolded, so the glyph, the flag and, further down, the
  // height are all reset.
  SetGlyph(1);
  ShowDetails = false;
  if (!Title.empty()) setWindowTitle(QString::fromStdString(Title));
  laInfo->setText(ShownLines(QString::fromStdString(Info)));
  lbDetails->clear();
  for (const std::string& line : Details) lbDetails->addItem(QString::fromStdString(line));
  // a button of the caller's ("Show the files") at the left, where nothing moves with the width
  QPushButton* action = AddBoxAction(*this, pnTop);
  // wide enough for the text's longest line and for the buttons side by side,
  // as far as the work area allows
  const QFontMetrics fm = laInfo->fontMetrics();
  int wide = 0;
  for (const QString& line : laInfo->text().split(QLatin1Char('\n'))) wide = std::max(wide, fm.horizontalAdvance(line));
  // The label's left offset and right margin as LayoutControls uses them: a longest line of 400
  // pixels asks for 475.
  wide += 65 + 10;
  // The fixed part is 209. A 71 pixel Copy brings it to 286, and an action button with a size hint
  // of 100 to 416, which then exceeds kClientWidth and sets the width.
  int buttons = 8 + 116 + 6 + 71 + 8;
  if (!Details.empty()) buttons += std::max(71, btCopy->sizeHint().width()) + 6;
  if (action) buttons += 8 + action->sizeHint().width() + 8 + 14;
  const QRect area = WorkAreaNear(frameGeometry().center());
  // Leaves 20 pixels free on both sides, the margin FitRectIntoArea uses, and takes off the frame.
  const int most = std::max(kClientWidth, area.width() - 40 - (frameGeometry().width() - width()));
  resize(std::min(std::max({kClientWidth, wide, buttons}), most), kTopHeight);
  // Qt holds back the resize event of a hidden window until it is shown. The direct call is needed
  // because the button positions are read below, before exec.
  LayoutControls();
  FitWindowIntoWorkArea(this);
  if (action) {
    // A hidden Copy takes no room, so the action button may then reach up to Details, with a gap
    // of at least 14 pixels.
    const int right = lbDetails->count() > 0 ? btCopy->x() : btDetails->x();
    action->setGeometry(8, OKBtn->y(), std::min(action->sizeHint().width() + 8, right - 14), OKBtn->height());
    action->show();
  }
  OKBtn->setFocus();
  exec();
  // The button belongs to this call alone; deleting a null pointer does nothing.
  delete action;
}

void TDetailInfoDialog::btDetailsClick() {
  ShowDetails = !ShowDetails;
  SetGlyph(ShowDetails ? 0 : 1);
  if (!ShowDetails) {
    // Folding changes only the height, so a width gained by unfolding is kept.
    resize(width(), kTopHeight);
    LayoutControls();
    return;
  }
  // room for the lines up to what the work area holds; the list scrolls
  // beyond that, and the window moves up rather than past the screen's edge
  const QRect area = WorkAreaNear(frameGeometry().center());
  const int frameExtra = frameGeometry().height() - height();
  // sizeHintForRow gives -1 for an empty list, hence the lower bound.
  const int rowH = std::max(1, lbDetails->sizeHintForRow(0));
  // a dozen lines at most before the list scrolls, and no fewer than the design height
  const int wanted = std::min(lbDetails->count(), 12) * rowH + 2 * lbDetails->frameWidth();
  // 20 and 30 are the top and bottom margins of FitRectIntoArea. An area 768 high with 36 pixels
  // of frame leaves 596 for the list.
  const int most = std::max(1, area.height() - 20 - 30 - frameExtra - kTopHeight);
  int wide = width();
  for (int i = 0; i < lbDetails->count(); ++i)
    wide = std::max(wide, lbDetails->fontMetrics().horizontalAdvance(lbDetails->item(i)->text()) + 32);
  wide = std::min(wide, std::max(width(), area.width() - 40 - (frameGeometry().width() - width())));
  // With rows of 18 and a list frame of 1, three lines want 56 and get 94, while twenty lines are
  // counted as twelve and get 218.
  resize(wide, kTopHeight + std::min(std::max(wanted, kDetailsHeight), most));
  LayoutControls();
  FitWindowIntoWorkArea(this);
}

void TDetailInfoDialog::btCopyClick() {
  QStringList lines;
  for (int i = 0; i < lbDetails->count(); ++i) lines << lbDetails->item(i)->text();
  // The last line gets its line break too: a and b become "a\nb\n".
  QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// QDialog's own reject would end with result 0 instead of the 1 that OK gives.
void TDetailInfoDialog::reject() { done(1); }

void ShowDetailInfoDialog(QPoint Apos, const std::string& Title, const std::string& Info, TInfoIcon InfoIcon,
                          const std::vector<std::string>& Details) {
  if (!DetailInfoDialog) DetailInfoDialog = new TDetailInfoDialog();
  TDetailInfoDialog* dlg = DetailInfoDialog;
  dlg->Execute(Apos, Title, Info, InfoIcon, Details);
  DetailInfoDialog = nullptr;
  // The pointer is cleared before the deferred deletion, so a call made in between creates a new
  // dialog and the destructor leaves that one registered.
  dlg->deleteLater();
}

}  // namespace tsr
