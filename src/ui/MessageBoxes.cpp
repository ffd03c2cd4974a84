/*
 * Shows message boxes at a given screen point or centred on a chosen monitor, and returns the
 * answer as a ModalResult code. The short functions for questions, information, warnings and
 * errors all end in MessageBoxAt, which takes icon and default caption from the kind and the
 * buttons from a bit set. TPlacedBox moves itself when it is shown and carries the map from button
 * to result, which ResultOf reads once the box has closed. Without a time-out the box blocks in
 * exec; with one, a polling loop waits for it.
 */
#include "ui/MessageBoxes.h"

#include "ui/dialogs/DialogPlacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QWidget>
#include <climits>
#include <map>

#include "ui/BoxAction.h"
#include "util/Translate.h"

namespace tsr {
namespace {

QString ToQ(const std::string& S) {
  // texts come with Windows line breaks from the translated sources
  QString q = QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
  // FitLines splits at "\n" alone, so a "\r" left here would stay at the end of each line and be
  // measured with it.
  q.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return q;
}

// Falls back to the primary screen when no window is active, no window matches or another monitor
// value is given.
QScreen* MonitorScreen(TDefaultMonitor Monitor) {
  QWidget* w = nullptr;
  switch (Monitor) {
    case TDefaultMonitor::dmActiveForm:
      w = QApplication::activeWindow();
      break;
    case TDefaultMonitor::dmMainForm:
      // The first visible, non-modal top-level window of plain type stands for the main form.
      for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && !t->isModal() && t->windowType() == Qt::Window) {
          w = t;
          break;
        }
      break;
    default:
      break;
  }
  if (w && w->screen()) return w->screen();
  return QGuiApplication::primaryScreen();
}

QMessageBox::Icon IconOf(TMsgDlgType Kind) {
  switch (Kind) {
    case TMsgDlgType::mtWarning:
      return QMessageBox::Warning;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

std::string DefaultCaption(TMsgDlgType Kind) {
  switch (Kind) {
    case TMsgDlgType::mtWarning:
      return Tr("Warning");
    case TMsgDlgType::mtError:
      return Tr("Error");
    case TMsgDlgType::mtInformation:
      return Tr("Information");
    case TMsgDlgType::mtConfirmation:
      return Tr("Confirm");
  }
  return {};
}

// mbAll gives NoButton, so MessageBoxAt handles that button before it calls this.
QMessageBox::StandardButton StandardOf(TMsgDlgBtn B) {
  switch (B) {
    case mbYes:
      return QMessageBox::Yes;
    case mbNo:
      return QMessageBox::No;
    case mbOK:
      return QMessageBox::Ok;
    case mbCancel:
      return QMessageBox::Cancel;
    case mbAbort:
      return QMessageBox::Abort;
    case mbRetry:
      return QMessageBox::Retry;
    case mbIgnore:
      return QMessageBox::Ignore;
    case mbNoToAll:
      return QMessageBox::NoToAll;
    case mbYesToAll:
      return QMessageBox::YesToAll;
    case mbHelp:
      return QMessageBox::Help;
    case mbClose:
      return QMessageBox::Close;
    case mbAll:
      break;  // Qt has no "All"; a button of our own
  }
  return QMessageBox::NoButton;
}

// A standard box that takes its place once its size is known: QMessageBox
// sizes itself in its show event, before the window is mapped.
class TPlacedBox : public QMessageBox {
 public:
  TPlacedBox(QPoint Pos, TDefaultMonitor Monitor) : FPos(Pos), FMonitor(Monitor) {}
  // Filled by MessageBoxAt as it adds buttons. The keys are buttons owned by this box, so the map
  // is of use only while the box lives.
  std::map<QAbstractButton*, int> Results;

 protected:
  void showEvent(QShowEvent* E) override {
    QMessageBox::showEvent(E);
    // Only a point with both coordinates negative means "no position". A point like (-1200, 300),
    // on a monitor left of the primary one, is used as given.
    if (FPos.x() < 0 && FPos.y() < 0) {
      QRect area = MonitorScreen(FMonitor)->availableGeometry();
      QRect frame = frameGeometry();
      // For a work area centred at (960, 520) and a frame of 400 by 200, the box goes to (760,
      // 420).
      move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
    } else {
      int x = FPos.x(), y = FPos.y();
      FitToWorkArea(x, y, frameGeometry().width(), frameGeometry().height());
      move(x, y);
    }
  }

 private:
  QPoint FPos;
  TDefaultMonitor FMonitor;
};

// A line wider than Width (a long path has no blank to break at) is cut in
// its middle, so the box stays inside the work area with its buttons.
QString FitLines(const QString& Text, const QFontMetrics& Metrics, int Width) {
  // Each line is measured by itself, so one long path is shortened while the lines around it stay
  // whole.
  QStringList lines = Text.split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (Metrics.horizontalAdvance(line) > Width) line = Metrics.elidedText(line, Qt::ElideMiddle, Width);
  return lines.join(QLatin1Char('\n'));
}

// Looks up the clicked button, which is null when there was none and then not in the map. In a box
// with a single button Qt lets Escape press that button, so an OK-only box gives Ok there.
int ResultOf(TPlacedBox& Box) {
  QAbstractButton* clicked = Box.clickedButton();
  auto it = Box.Results.find(clicked);
  // closed without a button (Escape with no cancel button, close box)
  return it == Box.Results.end() ? ModalResult::Cancel : it->second;
}

}  // namespace

int ButtonResult(TMsgDlgBtn B) {
  switch (B) {
    case mbYes:
      return ModalResult::Yes;
    case mbNo:
      return ModalResult::No;
    case mbOK:
      return ModalResult::Ok;
    case mbCancel:
      return ModalResult::Cancel;
    case mbAbort:
      return ModalResult::Abort;
    case mbRetry:
      return ModalResult::Retry;
    case mbIgnore:
      return ModalResult::Ignore;
    case mbAll:
      return ModalResult::All;
    case mbNoToAll:
      return ModalResult::NoToAll;
    case mbYesToAll:
      return ModalResult::YesToAll;
    case mbHelp:
      return ModalResult::Help;
    case mbClose:
      return ModalResult::Close;
  }
  return ModalResult::None;
}

// Retry is returned even when the set lacks it; MessageBoxAt then finds no match and sets no
// default button.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons Buttons) {
  if (Buttons & Btn(mbOK)) return mbOK;
  if (Buttons & Btn(mbYes)) return mbYes;
  return mbRetry;
}

void FitToWorkArea(int& X, int& Y, int Width, int Height) {
  FitRectIntoArea(X, Y, Width, Height, WorkAreaNear(QPoint(X, Y)));
}

// Gives the control's lower right corner in screen coordinates. Geometry is relative to the
// parent, so with a parent at (100, 50), a button at (300, 400) sized 80 by 24 gives (380, 424)
// and then (480, 474). A window's geometry is already in screen coordinates. A null control gives
// just Offset.
QPoint ControlCorner(const QWidget* Control, QPoint Offset) {
  if (!Control) return Offset;
  const QRect g = Control->geometry();
  const QPoint corner(g.x() + g.width(), g.y() + g.height());
  const QWidget* parent = Control->parentWidget();
  return (parent && !Control->isWindow() ? parent->mapToGlobal(corner) : corner) + Offset;
}

int MessageBoxAt(const std::string& Caption, const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                 TMsgDlgBtn DefaultButton, QPoint Pos, int Timeout, TDefaultMonitor Monitor) {
  TPlacedBox box(Pos, Monitor);
  box.setIcon(IconOf(Kind));
  {
    // Uses the same test as showEvent, so the text is fitted to the screen the box will appear on.
    // Lines may take three fifths of its width, 1152 of 1920 pixels, but at least 200.
    const QRect area = Pos.x() < 0 && Pos.y() < 0 ? MonitorScreen(Monitor)->availableGeometry() : WorkAreaNear(Pos);
    box.setText(FitLines(ToQ(Text), box.fontMetrics(), std::max(200, area.width() * 3 / 5)));
  }
  box.setWindowTitle(ToQ(Caption.empty() ? DefaultCaption(Kind) : Caption));
  // Bit b of Buttons stands for the button with enum value b, so the loop needs the values from
  // mbYes to mbClose to be contiguous.
  for (unsigned b = mbYes; b <= mbClose; ++b) {
    if (!(Buttons & (1u << b))) continue;
    const auto btn = static_cast<TMsgDlgBtn>(b);
    QAbstractButton* button = nullptr;
    if (btn == mbAll) {
      button = box.addButton(ToQ(Tr("&All")), QMessageBox::AcceptRole);
    } else {
      button = box.addButton(StandardOf(btn));
    }
    // The result is recorded for each button because the return value of exec is not used, and the
    // "All" button has no standard code.
    box.Results[button] = ButtonResult(btn);
    if (btn == DefaultButton) box.setDefaultButton(qobject_cast<QPushButton*>(button));
  }
  if (Buttons == mbOKOnly) AddBoxAction(box);
  // Changing window flags hides a visible widget, so this has to come before the box is shown.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

  if (Timeout <= 0) {
    box.exec();
    return ResultOf(box);
  }
  // shown without blocking; unanswered by the end of the time-out it counts as OK
  box.setWindowModality(Qt::ApplicationModal);
  bool answered = false;
  QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&answered] { answered = true; });
  box.show();
  // Each round sleeps 100 ms, so Timeout counts in seconds: 5 gives 50 rounds. A click or a closed
  // box ends the wait early.
  for (int round = 0; round < Timeout * 10 && !answered && box.isVisible(); ++round) {
    QCoreApplication::processEvents();
    QThread::msleep(100);
  }
  // Delivers a click made during the last sleep, so it still counts as an answer.
  QCoreApplication::processEvents();
  if (!answered && box.isVisible()) {
    box.close();
    return ModalResult::Ok;
  }
  // A box that vanished without a button click counts as Cancel, not as the OK of an expired
  // time-out.
  return answered ? ResultOf(box) : ModalResult::Cancel;
}

int ShowMessageAt(const std::string& Caption, const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                  QPoint Pos, int Timeout, TDefaultMonitor Monitor) {
  return MessageBoxAt(Caption, Text, Kind, Buttons, DefaultButtonOf(Buttons), Pos, Timeout, Monitor);
}

// Only Yes gives true; No and closing the box both give false. The time-out of 0 makes it wait for
// the user.
bool ConfirmAt(QPoint Pos, const std::string& Text, TMsgDlgBtn DefaultButton, TDefaultMonitor Monitor) {
  return MessageBoxAt({}, Text, TMsgDlgType::mtConfirmation, mbYesNo, DefaultButton, Pos, 0, Monitor) ==
         ModalResult::Yes;
}

bool Confirm(const std::string& Text, TMsgDlgBtn DefaultButton) {
  return ConfirmAt(NoPosition, Text, DefaultButton, TDefaultMonitor::dmActiveForm);
}

int InfoBoxAt(const std::string& Caption, const std::string& Text, QPoint Pos) {
  return MessageBoxAt(Caption, Text, TMsgDlgType::mtInformation, mbOKOnly, mbOK, Pos);
}

// The empty caption makes MessageBoxAt use the translated default for the kind, as in the other
// short forms.
int InfoAt(QPoint Pos, const std::string& Text) { return InfoBoxAt({}, Text, Pos); }

int WarningAt(QPoint Pos, const std::string& Text) {
  return MessageBoxAt({}, Text, TMsgDlgType::mtWarning, mbOKOnly, mbOK, Pos);
}

int ErrorBoxAt(const std::string& Caption, const std::string& Text, QPoint Pos) {
  return MessageBoxAt(Caption, Text, TMsgDlgType::mtError, mbOKOnly, mbOK, Pos);
}

int ErrorAt(QPoint Pos, const std::string& Text) { return ErrorBoxAt({}, Text, Pos); }

int ErrorBox(const std::string& Text) { return ErrorBoxAt({}, Text, NoPosition); }

}  // namespace tsr
