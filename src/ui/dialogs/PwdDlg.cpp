/*
 * Asks for a password, with an optional Skip button and an optional choice of AES depth, and
 * returns the code of the button pressed. ShowPasswordDialog takes or creates the instance;
 * Execute fills it, blocks in exec and writes the caller's values back only on OK. LayoutControls
 * positions everything by hand and fixes the window size. It counts the encryption group by its
 * visibility, so that must be set before the call. FHgt, taken in the constructor with the group
 * counted, is the base height for each Execute.
 */
#include "ui/dialogs/PwdDlg.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>

#include "crypto/AesLib.h"
#include "ui/AppStart.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/DialogText.h"

namespace tsr {

TPasswordDialog* PasswordDialog = nullptr;

namespace {
// Lower limits, not the final size: LayoutControls widens for a long prompt and grows for tall
// rows.
constexpr int kClientWidth = 317;
constexpr int kClientHeight = 186;
constexpr int kGroupHeight = 51;
constexpr int kButtonHeight = 25;
constexpr int kButtonWidth = 90;
}  // namespace

TPasswordDialog::TPasswordDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("PasswordDialog"));
  setWindowTitle(TrDialogs("Dialog"));
  setModal(true);

  lblPrompt = new QLabel(this);
  lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
  // The prompt may contain a file name, and plain text shows markup characters in it as they are.
  lblPrompt->setTextFormat(Qt::PlainText);

  Label1 = new QLabel(TrDialogs("Password:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);

  edtPwd = new QLineEdit(this);
  edtPwd->setObjectName(QStringLiteral("edtPwd"));
  edtPwd->setEchoMode(QLineEdit::Password);
  edtPwd->setPlaceholderText(TrDialogs("Password"));
  Label1->setBuddy(edtPwd);
  AddShowPasswordToggle();

  gbEncrypt = new QGroupBox(TrDialogs("AES encryption depth:"), this);
  gbEncrypt->setObjectName(QStringLiteral("gbEncrypt"));
  // The three buttons are children of the group box, which makes them exclude one another and
  // hides them together with it.
  rbEncAuto = new QRadioButton(TrDialogs("Automatic"), gbEncrypt);
  rbEncAuto->setObjectName(QStringLiteral("rbEncAuto"));
  rbEnc128 = new QRadioButton(TrDialogs("128 bit"), gbEncrypt);
  rbEnc128->setObjectName(QStringLiteral("rbEnc128"));
  rbEnc256 = new QRadioButton(TrDialogs("256 bit"), gbEncrypt);
  rbEnc256->setObjectName(QStringLiteral("rbEnc256"));
  rbEncAuto->setChecked(true);

  QStyle* st = style();
  btnSkip = new QPushButton(st->standardIcon(QStyle::SP_ArrowRight), TrDialogs("Skip"), this);
  btnSkip->setObjectName(QStringLiteral("btnSkip"));
  // Keeps Enter on OK even while this button has the focus; the same holds for Cancel.
  btnSkip->setAutoDefault(false);
  OKBtn = new QPushButton(st->standardIcon(QStyle::SP_DialogOkButton), TrDialogs("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(st->standardIcon(QStyle::SP_DialogCancelButton), TrDialogs("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setAutoDefault(false);

  connect(btnSkip, &QPushButton::clicked, this, [this] { done(mrSkip); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });

  LayoutControls(kClientHeight);
  // The group has not been hidden yet, so this height includes it: 186, or more where the style's
  // edit field is tall.
  FHgt = height();
  CentreOnScreen(this);
}

TPasswordDialog::~TPasswordDialog() {
  if (PasswordDialog == this) PasswordDialog = nullptr;
}

void TPasswordDialog::LayoutControls(int ClientHeight) {
  // The prompt names a file: the dialog widens until the name shows whole,
  // up to the work area; beyond that the prompt wraps, at "/" if need be.
  const QRect area = WorkAreaNear(geometry().center());
  // Never below kClientWidth, even on a tiny screen, because std::clamp below requires its lower
  // limit not to exceed the upper one.
  const int widest = std::max(kClientWidth, area.width() - 40);
  lblPrompt->setWordWrap(false);
  // Set anew from FPrompt, since an earlier pass may have left the text with break marks and
  // wrapping on.
  lblPrompt->setText(FPrompt);
  // 16 is the margin of 8 on either side: a prompt 500 wide gives a dialog of 516.
  int w = std::clamp(lblPrompt->sizeHint().width() + 16, kClientWidth, widest);
  lblPrompt->move(8, 8);
  if (lblPrompt->sizeHint().width() > w - 16) {
    QString breakable = FPrompt;
    // A zero-width space is invisible but lets the label break the line after each slash. It goes
    // into a copy, so FPrompt stays unchanged.
    breakable.replace(u'/', QStringLiteral("/\u200B"));
    lblPrompt->setText(breakable);
    lblPrompt->setWordWrap(true);
    lblPrompt->resize(w - 16, lblPrompt->heightForWidth(w - 16));
  } else {
    lblPrompt->adjustSize();
  }
  // A single line leaves the row at 56. A prompt 60 high ends at 67, as bottom() is inclusive, and
  // moves the row to 73.
  const int rowTop = std::max(56, lblPrompt->geometry().bottom() + 6);
  const int editH = std::max(21, edtPwd->sizeHint().height());
  // The field is 241 wide unless a longer caption (a translation) needs room.
  const int labelW = Label1->sizeHint().width();
  // At width 317 the field starts at 68. A caption 90 wide moves it to 104 and leaves the field
  // 205.
  const int editLeft = std::max(w - 8 - 241, 8 + labelW + 6);
  Label1->setGeometry(8, rowTop, labelW, editH);
  edtPwd->setGeometry(editLeft, rowTop, w - 8 - editLeft, editH);
  // A prompt wrapped onto more lines pushes the rows down: the window grows.
  const int need = rowTop + editH + 8 + (gbEncrypt->isVisibleTo(this) ? kGroupHeight + 8 : 0) + kButtonHeight + 8;
  ClientHeight = std::max(ClientHeight, need);
  // The buttons hang from the bottom edge; the group sits above them.
  const int btnTop = ClientHeight - 8 - kButtonHeight;
  gbEncrypt->setGeometry(8, btnTop - 8 - kGroupHeight, w - 16, kGroupHeight);
  const int rbTop = std::max(18, (kGroupHeight - rbEncAuto->sizeHint().height()) / 2 + 6);
  rbEncAuto->setGeometry(10, rbTop, 100, rbEncAuto->sizeHint().height());
  rbEnc128->setGeometry(118, rbTop, 85, rbEnc128->sizeHint().height());
  rbEnc256->setGeometry(208, rbTop, 85, rbEnc256->sizeHint().height());
  int bw = kButtonWidth;
  for (QPushButton* b : {btnSkip, OKBtn, CancelBtn}) bw = std::max(bw, b->sizeHint().width());
  // Caps the width so that three buttons fit between the margins, however long a translated
  // caption is.
  bw = std::min(bw, (w - 16) / 3);
  // Three slots are counted even when Skip is hidden, so OK and Cancel keep their places. At width
  // 317 and 90 per button the gap is 11, and the buttons start at 11, 112 and 213.
  const int gap = (w - 3 * bw) / 4;
  btnSkip->setGeometry(gap, btnTop, bw, kButtonHeight);
  OKBtn->setGeometry(2 * gap + bw, btnTop, bw, kButtonHeight);
  CancelBtn->setGeometry(3 * gap + 2 * bw, btnTop, bw, kButtonHeight);
  setFixedSize(w, ClientHeight);
}

int TPasswordDialog::Execute(const std::string& Title, const std::string& Prompt, bool Skip, bool Enc, std::string& Pwd,
                             int& EncMode) {
  setWindowTitle(QString::fromStdString(Title));
  FPrompt = ShownLines(QString::fromStdString(Prompt));
  edtPwd->setText(QString::fromStdString(Pwd));
  acShowPwd->setChecked(false);  // a password shown once is hidden again at the next prompt
  btnSkip->setVisible(Skip);
  edtPwd->setFocus();
  // Must precede LayoutControls, which reserves the group's room only if it is to be shown.
  gbEncrypt->setVisible(Enc);
  LayoutControls(Enc ? FHgt : FHgt - kGroupHeight);
  // The size may have changed since the constructor centred the dialog.
  CentreOnScreen(this);
  if (EncMode == 1)
    rbEnc128->setChecked(true);
  else if (EncMode == 3)
    rbEnc256->setChecked(true);  // 2 (192 bit) is not offered: Automatic
  else
    rbEncAuto->setChecked(true);

  const int result = exec();
  // On Skip or Cancel the caller's Pwd and EncMode stay as they were.
  if (result != mrOk) return result;
  // What key derivation will see: Windows-1252, unknown characters as '?'.
  Pwd = Cp1252ToUtf8(Utf8ToCp1252(edtPwd->text().toStdString()));
  // EncMode is written only when the choice was offered. An incoming 2 comes back as 0 if the user
  // leaves Automatic selected.
  if (Enc) EncMode = rbEncAuto->isChecked() ? 0 : rbEnc128->isChecked() ? 1 : 3;
  return mrOk;
}

// Plain password prompt without Skip or the encryption group, so the result is either mrOk or
// mrCancel.
int TPasswordDialog::Execute(const std::string& Title, const std::string& Prompt, std::string& Pwd) {
  int unused = 0;
  return Execute(Title, Prompt, false, false, Pwd, unused);
}

void TPasswordDialog::AddShowPasswordToggle() {
  acShowPwd =
      edtPwd->addAction(ThemeOrBundledIcon("view-reveal-symbolic", "show-password"), QLineEdit::TrailingPosition);
  acShowPwd->setObjectName(QStringLiteral("acShowPwd"));
  acShowPwd->setCheckable(true);
  acShowPwd->setToolTip(TrDialogs("Show password"));
  // toggled fires only on a change, so the starting state, hidden text and its tooltip, is set
  // separately. Execute's setChecked(false) comes through here when the password was left visible.
  connect(acShowPwd, &QAction::toggled, this, [this](bool On) {
    edtPwd->setEchoMode(On ? QLineEdit::Normal : QLineEdit::Password);
    acShowPwd->setToolTip(On ? TrDialogs("Hide password") : TrDialogs("Show password"));
  });
}

// Esc and the window's close box both arrive here, so they return the same code as the Cancel
// button.
void TPasswordDialog::reject() { done(mrCancel); }

int ShowPasswordDialog(const std::string& Title, const std::string& Prompt, bool Skip, bool Enc, std::string& Pwd,
                       int& EncMode) {
  if (!PasswordDialog) PasswordDialog = new TPasswordDialog();
  TPasswordDialog* dlg = PasswordDialog;
  const int result = dlg->Execute(Title, Prompt, Skip, Enc, Pwd, EncMode);
  // Nothing survives to the next prompt: a fresh instance each time.
  PasswordDialog = nullptr;
  // Deletion waits for the event loop. The result was already taken into a local, and the
  // destructor finds the pointer cleared.
  dlg->deleteLater();
  return result;
}

}  // namespace tsr
