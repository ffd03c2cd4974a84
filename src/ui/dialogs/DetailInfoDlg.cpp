#include "ui/dialogs/DetailInfoDlg.h"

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
  laInfo->setTextFormat(Qt::PlainText);
  laInfo->setWordWrap(false);
  laInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  laInfo->setGeometry(65, 8, 311, 39);

  btDetails = new QPushButton(TrDialogs("&Details"), pnTop);
  btDetails->setObjectName(QStringLiteral("btDetails"));
  btDetails->setAutoDefault(false);
  OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), TrDialogs("OK"), pnTop);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);

  lbDetails = new QListWidget(this);
  lbDetails->setObjectName(QStringLiteral("lbDetails"));
  lbDetails->setUniformItemSizes(true);
  lbDetails->setTextElideMode(Qt::ElideNone);  // long paths scroll instead of losing their end
  lbDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  connect(btDetails, &QPushButton::clicked, this, &TDetailInfoDialog::btDetailsClick);
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(1); });

  setMinimumSize(kClientWidth / 2, kTopHeight);
  resize(kClientWidth, kTopHeight);
  SetGlyph(1);
  LayoutControls();
  CentreOnScreen(this);
}

TDetailInfoDialog::~TDetailInfoDialog() {
  if (DetailInfoDialog == this) DetailInfoDialog = nullptr;
}

void TDetailInfoDialog::SetGlyph(int Index) {
  FGlyph = Index;
  btDetails->setIcon(QIcon());
  btDetails->setIcon(style()->standardIcon(Index == 0 ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
}

void TDetailInfoDialog::LayoutControls() {
  const int w = width();
  pnTop->setGeometry(0, 0, w, kTopHeight);
  OKBtn->setGeometry(w - 8 - 71, kTopHeight - 8 - 26, 71, 26);
  btDetails->setGeometry(OKBtn->x() - 6 - 116, kTopHeight - 8 - 26, 116, 26);
  lbDetails->setGeometry(0, kTopHeight, w, std::max(0, height() - kTopHeight));
  lbDetails->setVisible(height() > kTopHeight);
}

void TDetailInfoDialog::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  LayoutControls();
}

void TDetailInfoDialog::Execute(QPoint Apos, const std::string& Title, const std::string& Info, TInfoIcon InfoIcon,
                                const std::vector<std::string>& Details) {
  PlaceDialogAt(this, Apos, false, /*CentreWhenAnyNegative=*/false);
  FIcon = InfoIcon;
  imIcon->setPixmap(style()
                        ->standardIcon(InfoIcon == TInfoIcon::iiError ? QStyle::SP_MessageBoxCritical
                                                                      : QStyle::SP_MessageBoxInformation)
                        .pixmap(32, 32));
  SetGlyph(1);
  ShowDetails = false;
  resize(width(), kTopHeight);
  if (!Title.empty()) setWindowTitle(QString::fromStdString(Title));
  laInfo->setText(ShownLines(QString::fromStdString(Info)));
  lbDetails->clear();
  for (const std::string& line : Details) lbDetails->addItem(QString::fromStdString(line));
  // a button of the caller's ("Show the files") at the left, where nothing moves with the width
  QPushButton* action = AddBoxAction(*this, pnTop);
  if (action) {
    action->setGeometry(8, OKBtn->y(), std::min(action->sizeHint().width() + 8, btDetails->x() - 14), OKBtn->height());
    action->show();
  }
  OKBtn->setFocus();
  exec();
  delete action;
}

void TDetailInfoDialog::btDetailsClick() {
  ShowDetails = !ShowDetails;
  SetGlyph(ShowDetails ? 0 : 1);
  resize(width(), ShowDetails ? kTopHeight + kDetailsHeight : kTopHeight);
  LayoutControls();
}

void TDetailInfoDialog::reject() { done(1); }

void ShowDetailInfoDialog(QPoint Apos, const std::string& Title, const std::string& Info, TInfoIcon InfoIcon,
                          const std::vector<std::string>& Details) {
  if (!DetailInfoDialog) DetailInfoDialog = new TDetailInfoDialog();
  TDetailInfoDialog* dlg = DetailInfoDialog;
  dlg->Execute(Apos, Title, Info, InfoIcon, Details);
  DetailInfoDialog = nullptr;
  dlg->deleteLater();
}

}  // namespace tsr
