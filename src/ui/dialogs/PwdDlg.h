// The password prompt of an encrypted backup file: OK, Cancel and Skip.
#pragma once
#include <QDialog>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QGroupBox;
class QRadioButton;
class QPushButton;

namespace tsr {

// Modal results of the dialogs (compared against by the callers).
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrSkip = 6;

class TPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TPasswordDialog(QWidget* Parent = nullptr);
  ~TPasswordDialog() override;

  // Returns 1 (OK), 2 (Cancel, Esc, close box) or 6 (Skip). Pwd is UTF-8
  // text; it changes only on 1, and then carries what key derivation will
  // see: characters without a Windows-1252 form come back as '?'. EncMode
  // (0 automatic, 1 AES-128, 3 AES-256) changes only on 1 with Enc.
  int Execute(const std::string& Title, const std::string& Prompt, bool Skip, bool Enc, std::string& Pwd, int& EncMode);
  int Execute(const std::string& Title, const std::string& Prompt, std::string& Pwd);

  // Client height right after creation, with the encryption group shown.
  int Hgt() const { return FHgt; }

  QLabel* lblPrompt = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* edtPwd = nullptr;
  // Inside the field: shows the typed password as text while checked.
  QAction* acShowPwd = nullptr;
  QGroupBox* gbEncrypt = nullptr;
  QRadioButton* rbEncAuto = nullptr;
  QRadioButton* rbEnc128 = nullptr;
  QRadioButton* rbEnc256 = nullptr;
  QPushButton* btnSkip = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 public slots:
  void reject() override;  // Esc and the close box give 2

 private:
  void LayoutControls(int ClientHeight);
  void AddShowPasswordToggle();
  int FHgt = 0;
  QString FPrompt;
};

// The application's instance: made at start-up, released after each use of
// ShowPasswordDialog and made anew by the next one.
extern TPasswordDialog* PasswordDialog;

int ShowPasswordDialog(const std::string& Title, const std::string& Prompt, bool Skip, bool Enc, std::string& Pwd,
                       int& EncMode);

}  // namespace tsr
