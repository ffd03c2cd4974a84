// Small message boxes that appear next to the control that caused them
// (usually the lower right corner of the Start button), always inside the
// work area of the screen they are shown on and on top of other windows.
#pragma once
#include <QPoint>
#include <QRect>
#include <string>

class QWidget;

namespace tsr {

// Both coordinates negative: centre the box on the screen.
inline constexpr QPoint NoPosition{-1, -1};

enum class TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };

enum TMsgDlgBtn : unsigned {
  mbYes = 0,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
// A set of buttons: one bit per TMsgDlgBtn.
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons Btn(TMsgDlgBtn B) { return 1u << B; }
inline constexpr TMsgDlgButtons mbYesNo = Btn(mbYes) | Btn(mbNo);
inline constexpr TMsgDlgButtons mbOKCancel = Btn(mbOK) | Btn(mbCancel);
inline constexpr TMsgDlgButtons mbAbortRetryIgnore = Btn(mbAbort) | Btn(mbRetry) | Btn(mbIgnore);
inline constexpr TMsgDlgButtons mbOKOnly = Btn(mbOK);

// Which screen a centred box goes to.
enum class TDefaultMonitor { dmDesktop = 0, dmPrimary = 1, dmMainForm = 2, dmActiveForm = 3 };

// Modal results of the boxes.
namespace ModalResult {
inline constexpr int None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, Close = 8,
                     Help = 9, All = 12, NoToAll = 13, YesToAll = 14;
}
// The modal result a button gives.
int ButtonResult(TMsgDlgBtn B);

// The default button of ShowMessageAt: OK if offered, else Yes, else Retry.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons Buttons);

// Moves a Width x Height rectangle at (X, Y) into the work area of the
// nearest screen, with the margins of FitRectIntoArea (dialogs/DialogPlacement.h).
void FitToWorkArea(int& X, int& Y, int Width, int Height);
// Screen position of the lower right corner of Control, moved by Offset.
QPoint ControlCorner(const QWidget* Control, QPoint Offset = QPoint(0, 0));

int MessageBoxAt(const std::string& Caption, const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                 TMsgDlgBtn DefaultButton, QPoint Pos, int Timeout = 0,
                 TDefaultMonitor Monitor = TDefaultMonitor::dmActiveForm);
int ShowMessageAt(const std::string& Caption, const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                  QPoint Pos, int Timeout = 0, TDefaultMonitor Monitor = TDefaultMonitor::dmActiveForm);
bool ConfirmAt(QPoint Pos, const std::string& Text, TMsgDlgBtn DefaultButton = mbYes,
               TDefaultMonitor Monitor = TDefaultMonitor::dmActiveForm);
bool Confirm(const std::string& Text, TMsgDlgBtn DefaultButton = mbYes);
int InfoBoxAt(const std::string& Caption, const std::string& Text, QPoint Pos);
int InfoAt(QPoint Pos, const std::string& Text);
int WarningAt(QPoint Pos, const std::string& Text);
int ErrorBoxAt(const std::string& Caption, const std::string& Text, QPoint Pos);
int ErrorAt(QPoint Pos, const std::string& Text);
int ErrorBox(const std::string& Text);

}  // namespace tsr
