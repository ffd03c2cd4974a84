// Message boxes: placement in a work area, default buttons, time-outs.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "ui/MessageBoxes.h"
#include "ui/dialogs/DialogPlacement.h"

namespace tsr::test {
namespace {

void EnsureApp() { uitest::StartApp(); }

TEST(FitRectIntoArea, MovesARectangleIntoTheWorkAreaWithItsMargins) {
  const QRect full(0, 0, 1920, 1040);        // a 1920 x 1080 screen less its task bar
  const QRect second(1920, 100, 1280, 924);  // a second screen to the right, lower
  // An edge here is x + width, one more than QRect's right(). In the first area the right limit is
  // 1920: X 1620 + 300 just reaches it and stays, while 1621 ends at 1921 and moves to 1920 - 300
  // - 20 = 1600. The left and top rules win over the others: a height of 1200 gives 1040 - 1200 -
  // 30 = -190, which then becomes 20.
  const struct {
    QRect Area;
    int X, Y, W, H;
    int WantX, WantY;
  } cases[] = {
      {full, 100, 100, 300, 150, 100, 100},     // inside: unchanged
      {full, 1800, 100, 300, 150, 1600, 100},   // past the right edge: right - width - 20
      {full, 100, 1000, 300, 150, 100, 860},    // past the bottom: bottom - height - 30
      {full, -1, 200, 300, 150, 20, 200},       // left of the area: left + 20
      {full, 200, -5, 300, 150, 200, 20},       // above the area: top + 20
      {full, 1620, 100, 300, 150, 1620, 100},   // exactly at the right edge: no move
      {full, 1621, 100, 300, 150, 1600, 100},   // one past it
      {full, 100, 890, 300, 150, 100, 890},     // exactly at the bottom edge
      {full, 100, 2000, 300, 1200, 100, 20},    // taller than the area: the top wins
      {full, 3000, 0, 2000, 150, 20, 0},        // wider than the area: the left wins
      {second, 1900, 50, 300, 150, 1940, 120},  // the second screen's own edges
      {second, 3100, 990, 300, 150, 2880, 844},
  };
  for (const auto& c : cases) {
    // The call changes both coordinates in place, so it gets copies and the failure text can still
    // name the position the case started from.
    int x = c.X, y = c.Y;
    FitRectIntoArea(x, y, c.W, c.H, c.Area);
    EXPECT_EQ(x, c.WantX) << c.X << "," << c.Y;
    EXPECT_EQ(y, c.WantY) << c.X << "," << c.Y;
  }
}

TEST(ShowMessageAt, DefaultButtonIsOkThenYesThenRetry) {
  EXPECT_EQ(DefaultButtonOf(mbYesNo), mbYes);
  EXPECT_EQ(DefaultButtonOf(mbOKCancel), mbOK);
  EXPECT_EQ(DefaultButtonOf(mbAbortRetryIgnore), mbRetry);
  // Both buttons are in the set and OK wins, although Yes is named first.
  EXPECT_EQ(DefaultButtonOf(Btn(mbYes) | Btn(mbOK)), mbOK);
  // These are the numbers Windows uses for the same answers: IDOK 1, IDCANCEL 2, IDYES 6.
  EXPECT_EQ(ButtonResult(mbOK), 1);
  EXPECT_EQ(ButtonResult(mbYes), 6);
  EXPECT_EQ(ButtonResult(mbCancel), 2);
}

// Runs Show while a timer looks at the box that comes up; Act answers it.
void WithBox(const std::function<void()>& Show, const std::function<void(QMessageBox*)>& Act) {
  bool seen = false;
  QTimer timer;
  // Show blocks in the box's own event loop, so the box can only be looked at from a timer that
  // this loop runs. The widget is null until the box is up, and those ticks do nothing.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || seen) return;
    // Set before Act, so that a tick arriving while Act itself handles events does not answer a
    // second time.
    seen = true;
    Act(box);
  });
  timer.start(0);
  Show();
  // A Show that returns without ever bringing up a box would otherwise pass, as Act and its checks
  // never ran.
  EXPECT_TRUE(seen);
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApp(); }
  QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(MessageBoxTest, NoPositionCentresTheBox) {
  QRect frame;
  WithBox([] { InfoAt(NoPosition, "Centred whatever its size"); },
          [&](QMessageBox* b) {
            // Read before the click, because the box is only certain to exist until it is
            // answered. frameGeometry counts the title bar and borders, which is what has to fit
            // on the screen.
            frame = b->frameGeometry();
            b->button(QMessageBox::Ok)->click();
          });
  // QRect::center rounds to whole pixels, so an odd and an even width can differ by one.
  EXPECT_LE(std::abs(frame.center().x() - Area().center().x()), 1);
  EXPECT_LE(std::abs(frame.center().y() - Area().center().y()), 1);
}

TEST_F(MessageBoxTest, APositionNearTheCornerIsFittedIntoTheWorkArea) {
  const QRect area = Area();
  QRect frame;
  // Only a few pixels are left to the right and below this point, so the box has to move on both
  // axes.
  WithBox([&] { ErrorAt(QPoint(area.right() - 5, area.bottom() - 5), "At the corner"); },
          [&](QMessageBox* b) {
            frame = b->frameGeometry();
            b->button(QMessageBox::Ok)->click();
          });
  EXPECT_EQ(frame.x(), area.x() + area.width() - frame.width() - 20);
  EXPECT_EQ(frame.y(), area.y() + area.height() - frame.height() - 30);
}

// A path of thousands of characters has no blank to break at: the box cuts
// it in the middle and stays inside the work area, its OK button too.
TEST_F(MessageBoxTest, AVeryLongPathKeepsTheBoxInsideTheWorkArea) {
  const QRect area = Area();
  // Each folder is numbered by the length so far: /folder0, /folder8, /folder16 and so on. No two
  // are alike, so the ends checked below can only come from the right place.
  std::string path;
  while (path.size() < 4361) path += "/folder" + std::to_string(path.size());
  const std::string text = "Folder not found:\r\n" + path;
  for (QPoint pos : {NoPosition, QPoint(area.x() + 40, area.y() + 40)}) {
    QRect frame, ok;
    QString shown;
    WithBox([&] { ErrorAt(pos, text); },
            [&](QMessageBox* b) {
              frame = b->frameGeometry();
              QAbstractButton* button = b->button(QMessageBox::Ok);
              ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
              shown = b->text();
              button->click();
            });
    EXPECT_TRUE(area.contains(frame)) << frame.width() << "x" << frame.height();
    EXPECT_TRUE(area.contains(ok));
    // The line break given as CR LF arrives as a plain LF, and the cut spares the sentence and the
    // start of the path. The last eight characters must be there too.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Folder not found:\n/folder0"))) << shown.left(40).toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromStdString(path.substr(path.size() - 8))));
  }
}

TEST_F(MessageBoxTest, OnlyBothCoordinatesNegativeCentre) {
  const QRect area = Area();
  QRect frame;
  WithBox([] { InfoAt(QPoint(-1, 200), "Not centred"); },
          [&](QMessageBox* b) {
            frame = b->frameGeometry();
            b->button(QMessageBox::Ok)->click();
          });
  // Only X is left of the area, so it alone is moved to the margin, and 200 stays as given.
  EXPECT_EQ(frame.x(), area.x() + 20);
  EXPECT_EQ(frame.y(), 200);
}

TEST_F(MessageBoxTest, ConfirmAnswersYesOnlyForYesAndBoxesStayOnTop) {
  const struct {
    QMessageBox::StandardButton Press;
    bool Want;
  } cases[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}};
  for (const auto& c : cases) {
    bool onTop = false;
    QString title, defaultText;
    // Starts as the wrong answer, so the check passes only if ConfirmAt really returned the right
    // one.
    bool answer = !c.Want;
    WithBox([&] { answer = ConfirmAt(QPoint(10, 10), "Go on?"); },
            [&](QMessageBox* b) {
              onTop = b->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
              title = b->windowTitle();
              defaultText = b->defaultButton() ? b->defaultButton()->text() : QString();
              b->button(c.Press)->click();
            });
    EXPECT_EQ(answer, c.Want);
    EXPECT_TRUE(onTop);
    EXPECT_EQ(title.toStdString(), "Confirm");  // no caption: the kind's own
    // The expected label comes from a fresh box, as its wording depends on the platform and the
    // language.
    EXPECT_EQ(defaultText,
              QMessageBox(QMessageBox::Question, "", "", QMessageBox::Yes).button(QMessageBox::Yes)->text());
  }
}

TEST_F(MessageBoxTest, CaptionIsUsedWhenGiven) {
  QString title;
  WithBox([] { InfoBoxAt("About", "text", NoPosition); },
          [&](QMessageBox* b) {
            title = b->windowTitle();
            b->button(QMessageBox::Ok)->click();
          });
  EXPECT_EQ(title.toStdString(), "About");
}

TEST_F(MessageBoxTest, UnansweredBoxWithTimeOutClosesWithOk) {
  // The time-out gives Ok even though the box has only Yes and No and its default is No. Nothing
  // clicks here, so the box must end by itself for the test to go on.
  const int result = MessageBoxAt("", "Closes by itself", TMsgDlgType::mtWarning, mbYesNo, mbNo, NoPosition, 1);
  EXPECT_EQ(result, ModalResult::Ok);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MessageBoxTest, AnsweredBoxWithTimeOutGivesTheButtonsResult) {
  int result = -1;
  WithBox([&] { result = MessageBoxAt("", "Answer me", TMsgDlgType::mtWarning, mbYesNo, mbYes, NoPosition, 30); },
          [](QMessageBox* b) { b->button(QMessageBox::No)->click(); });
  EXPECT_EQ(result, ModalResult::No);
}

TEST_F(MessageBoxTest, ControlCornerIsTheLowerRightCornerOnTheScreen) {
  QWidget window;
  window.setGeometry(100, 50, 300, 200);
  QWidget child(&window);
  child.setGeometry(10, 20, 30, 40);
  window.show();
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  // The child starts at (10, 20) and measures 30 x 40, so its corner is (40, 60) from the window's
  // origin. The offset (5, -5) makes that (45, 55).
  EXPECT_EQ(ControlCorner(&child), origin + QPoint(40, 60));
  EXPECT_EQ(ControlCorner(&child, QPoint(5, -5)), origin + QPoint(45, 55));
}

}  // namespace
}  // namespace tsr::test
