// Time-comparison settings and the information dialog with details, and the
// placement rule both use.
#include <algorithm>
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "startup/LangUtils.h"
#include "ui/BoxAction.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/TimeCompareDlg.h"

namespace tsr {
namespace {

void EnsureApp() { uitest::StartAppInEnglish(); }

using uitest::WhileShown;

// The primary screen without task bars and docks, which is the area the dialogs are fitted into.
QRect Work() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// ------------------------------------------------------------ placement

TEST(DialogPlacement, FitsIntoAFakeWorkArea) {
  // The wanted numbers count from the edges 1920 and 1040, not from QRect::right() and bottom(),
  // which are one less. For the first case that is 1920 - 300 - 20 = 1600, for the second 1040 -
  // 150 - 30 = 860.
  const QRect area(0, 0, 1920, 1040);
  struct {
    int X, Y, W, H;
    int WantX, WantY;
  } cases[] = {
      {1800, 100, 300, 100, 1600, 100},   // off the right edge: right - width - 20
      {100, 1000, 200, 150, 100, 860},    // off the bottom: bottom - height - 30
      {-1, 200, 300, 100, 20, 200},       // only X negative: moved to left + 20
      {100, -5, 300, 100, 100, 20},       // above the top: top + 20
      {500, 400, 300, 100, 500, 400},     // inside: unchanged
      {1700, 1000, 300, 150, 1600, 860},  // both
  };
  for (const auto& c : cases) {
    // FitRectIntoArea changes its first two arguments in place, so it gets copies and the table
    // stays intact for the messages.
    int x = c.X, y = c.Y;
    FitRectIntoArea(x, y, c.W, c.H, area);
    EXPECT_EQ(x, c.WantX) << c.X << "," << c.Y;
    EXPECT_EQ(y, c.WantY) << c.X << "," << c.Y;
  }
  // An area that does not start at the origin (a second monitor on the left).
  int x = -2000, y = 50;
  FitRectIntoArea(x, y, 300, 100, QRect(-1920, 0, 1920, 1080));
  // The margin counts from the area's own left edge: -1920 + 20 = -1900.
  EXPECT_EQ(x, -1900);
  EXPECT_EQ(y, 50);
}

// ------------------------------------------------------------ time comparison

TEST(TimeCompareDialog, SpinLimitsAndIncomingValuesPulledIntoRange) {
  EnsureApp();
  TTimeCompareDialog dlg;
  EXPECT_EQ(dlg.edTimeDiff->minimum(), 1);
  EXPECT_EQ(dlg.edTimeDiff->maximum(), 7200);
  // The value before any call; Execute replaces it with the caller's.
  EXPECT_EQ(dlg.edTimeDiff->value(), 2);
  struct {
    // In is what the caller passes, Shown is what the field makes of it. OK writes the corrected
    // value back even when the user touched nothing, so 7201 returns as 7200 and -5 as 1.
    int In, Shown;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {3600, 3600}, {7200, 7200}, {7201, 7200}, {100000, 7200}};
  for (const auto& c : cases) {
    int diff = c.In;
    bool dst = false;
    int shown = -1;
    WhileShown([&] {
      shown = dlg.edTimeDiff->value();
      dlg.OKBtn->click();
    });
    EXPECT_TRUE(dlg.Execute(diff, dst));
    EXPECT_EQ(shown, c.Shown) << c.In;
    EXPECT_EQ(diff, c.Shown) << c.In;
  }
  // The up and down buttons stay inside the bounds.
  dlg.edTimeDiff->setValue(7200);
  // Each step starts on a limit, so it must leave the value where it is.
  dlg.edTimeDiff->stepUp();
  EXPECT_EQ(dlg.edTimeDiff->value(), 7200);
  dlg.edTimeDiff->setValue(1);
  dlg.edTimeDiff->stepDown();
  EXPECT_EQ(dlg.edTimeDiff->value(), 1);
}

TEST(TimeCompareDialog, CancelLeavesEverythingOkWritesEverything) {
  EnsureApp();
  // The cancelled round comes first on the same dialog, so the second round also shows that what
  // was entered and dropped does no harm.
  TTimeCompareDialog dlg;
  for (bool ok : {false, true}) {
    int diff = 2;
    // All false, and all ticked below, so after the call each of them must simply equal ok.
    bool dst = false, exact = false, size = false;
    WhileShown([&] {
      dlg.edTimeDiff->setValue(90);
      dlg.cbDstIgnore->setChecked(true);
      dlg.rbExact->setChecked(true);
      dlg.cbSize->setChecked(true);
      if (ok)
        dlg.OKBtn->click();
      else
        dlg.CancelBtn->click();
    });
    // After the position come the bottom alignment, then whether cbDstIgnore and then gbSize are
    // shown.
    EXPECT_EQ(dlg.Execute(kDialogNoPosition, false, true, true, diff, dst, exact, size), ok);
    EXPECT_EQ(diff, ok ? 90 : 2);
    EXPECT_EQ(dst, ok);
    EXPECT_EQ(exact, ok);
    EXPECT_EQ(size, ok);
  }
  // Esc and the close box are Cancel too.
  for (int way = 0; way < 2; ++way) {
    int diff = 5;
    // True here and unticked below, so a wrong write shows in this direction too.
    bool dst = true;
    WhileShown([&] {
      dlg.edTimeDiff->setValue(60);
      dlg.cbDstIgnore->setChecked(false);
      if (way == 0)
        QTest::keyClick(&dlg, Qt::Key_Escape);
      else
        dlg.close();
    });
    EXPECT_FALSE(dlg.Execute(diff, dst));
    EXPECT_EQ(diff, 5);
    EXPECT_TRUE(dst);
  }
}

TEST(TimeCompareDialog, EmptyOrNonNumericToleranceGivesOne) {
  EnsureApp();
  TTimeCompareDialog dlg;
  for (const char* text : {"", "abc"}) {
    int diff = 50;
    bool dst = false;
    WhileShown([&] {
      // The text goes straight into the spin box's inner line edit, as setValue takes only numbers
      // and typed letters would be refused.
      dlg.edTimeDiff->findChild<QLineEdit*>()->setText(QString::fromLatin1(text));
      dlg.OKBtn->click();
    });
    EXPECT_TRUE(dlg.Execute(diff, dst));
    // The lower limit is returned, not the 50 the caller passed in.
    EXPECT_EQ(diff, 1) << '"' << text << '"';
  }
}

TEST(TimeCompareDialog, TwoValueFormShowsDstAndHidesSize) {
  EnsureApp();
  TTimeCompareDialog dlg;
  int diff = 10;
  bool dst = true;
  // Each flag starts as the opposite of what is expected, so a lambda that does not run cannot
  // pass.
  bool dstShown = false, sizeShown = true, modeShown = true, dstTicked = false;
  QRect timeGroup, okButton;
  QSize shownSize;
  WhileShown([&] {
    dstShown = dlg.cbDstIgnore->isVisible();
    sizeShown = dlg.gbSize->isVisible();
    modeShown = dlg.gbMode->isVisible();
    dstTicked = dlg.cbDstIgnore->isChecked();
    timeGroup = dlg.gbTime->geometry();
    okButton = dlg.OKBtn->geometry();
    shownSize = dlg.size();
    dlg.OKBtn->click();
  });
  EXPECT_TRUE(dlg.Execute(diff, dst));
  EXPECT_TRUE(dstShown);
  EXPECT_FALSE(sizeShown);
  // a restore throws the backup side's compare mode away: it is not shown,
  // and the window closes up around what is left
  EXPECT_FALSE(modeShown);
  EXPECT_TRUE(dstTicked);
  // With the mode group gone, the time group moves up to the top margin.
  EXPECT_EQ(timeGroup.top(), 5);
  EXPECT_GT(okButton.top(), timeGroup.bottom());
  EXPECT_LE(okButton.bottom(), shownSize.height());
  // 268 is the height of the full form, checked again at the end of this test.
  EXPECT_LT(shownSize.height(), 268);

  // The full form hides what it is told to hide.
  bool exact = false, size = false;
  // The same dialog is shown once more, now in the full form, to prove that the short layout is
  // undone.
  WhileShown([&] {
    dstShown = dlg.cbDstIgnore->isVisible();
    sizeShown = dlg.gbSize->isVisible();
    dlg.CancelBtn->click();
  });
  dlg.Execute(kDialogNoPosition, false, false, true, diff, dst, exact, size);
  EXPECT_FALSE(dstShown);
  EXPECT_TRUE(sizeShown);
  EXPECT_EQ(dlg.size(), QSize(356, 268));  // the full form has its full size again
}

TEST(TimeCompareDialog, PlacementAtAPointCentredOrBottomAligned) {
  EnsureApp();
  TTimeCompareDialog dlg;
  const QRect work = Work();
  struct {
    // Pos is the top left corner, or with Bottom the point on which the lower edge stands.
    QPoint Pos;
    bool Bottom;
    bool Centred;
  } cases[] = {
      {QPoint(-1, -1), false, true},
      {QPoint(-1, 120), false, true},  // one negative coordinate centres this dialog
      {QPoint(40, 60), false, false},
      {QPoint(100, 500), true, false},
  };
  for (const auto& c : cases) {
    QRect frame;
    WhileShown([&] {
      frame = dlg.frameGeometry();
      dlg.CancelBtn->click();
    });
    int diff = 2;
    bool dst = false, exact = false, size = false;
    dlg.Execute(c.Pos, c.Bottom, true, false, diff, dst, exact, size);
    if (c.Centred) {
      // Centring is measured on the whole screen, not on the work area; the tolerance of 2 takes
      // up rounding of odd sizes and different centre rules.
      const QRect screen = QGuiApplication::primaryScreen()->geometry();
      EXPECT_NEAR(frame.center().x(), screen.center().x(), 2);
      EXPECT_NEAR(frame.center().y(), screen.center().y(), 2);
      continue;
    }
    // The expected corner is worked out with the rule tested above, so the check holds for any
    // screen and frame size. With Bottom, a frame 290 high at y 500 would start at 210.
    int x = c.Pos.x(), y = c.Bottom ? c.Pos.y() - frame.height() : c.Pos.y();
    FitRectIntoArea(x, y, frame.width(), frame.height(), work);
    EXPECT_EQ(frame.topLeft(), QPoint(x, y));
    // The lower edge meets the point exactly only if the frame did not have to be moved, so a
    // small screen leaves this check out.
    if (c.Bottom && c.Pos.y() <= work.bottom() && c.Pos.y() - frame.height() >= work.top()) {
      EXPECT_EQ(frame.y() + frame.height(), c.Pos.y());
    }
  }
}

// ------------------------------------------------------------ information with details

TEST(DetailInfoDialog, ShowsMessageIconAndDetailsFoldedFirst) {
  EnsureApp();
  TDetailInfoDialog dlg;
  const std::vector<std::string> details = {"Error restoring file: /b/a.enc", "   Decryption failed",
                                            "Error restoring file: /b/c.gz", "   Data error"};
  QString caption, info;
  QStringList lines;
  int foldedHeight = -1, unfoldedHeight = -1, refoldedHeight = -1;
  int glyphFolded = -1, glyphUnfolded = -1, glyphRefolded = -1;
  bool listShownFolded = true, listShownUnfolded = false;
  WhileShown([&] {
    caption = dlg.windowTitle();
    info = dlg.laInfo->text();
    for (int i = 0; i < dlg.lbDetails->count(); ++i) lines << dlg.lbDetails->item(i)->text();
    foldedHeight = dlg.height();
    glyphFolded = dlg.DetailsGlyph();
    listShownFolded = dlg.lbDetails->isVisible();
    // One click unfolds the list. The three clicks further down fold, unfold and fold it again, so
    // the dialog ends folded after more than one round.
    dlg.btDetails->click();
    unfoldedHeight = dlg.height();
    glyphUnfolded = dlg.DetailsGlyph();
    listShownUnfolded = dlg.lbDetails->isVisible();
    dlg.btDetails->click();
    dlg.btDetails->click();
    dlg.btDetails->click();
    refoldedHeight = dlg.height();
    glyphRefolded = dlg.DetailsGlyph();
    dlg.OKBtn->click();
  });
  dlg.Execute(kDialogNoPosition, "Restore files from backup", "3 files copied - 2 errors", TInfoIcon::iiError, details);
  EXPECT_EQ(caption, QStringLiteral("Restore files from backup"));
  EXPECT_EQ(info, QStringLiteral("3 files copied - 2 errors"));
  EXPECT_EQ(lines.size(), 4);
  // value() gives an empty string past the end, so a list that is too short fails here without a
  // crash; the size check before it does not stop the test.
  for (size_t i = 0; i < details.size(); ++i) EXPECT_EQ(lines.value(static_cast<int>(i)).toStdString(), details[i]);
  EXPECT_EQ(dlg.Icon(), TInfoIcon::iiError);
  EXPECT_FALSE(dlg.imIcon->pixmap().isNull());
  EXPECT_EQ(foldedHeight, TDetailInfoDialog::kTopHeight);
  // Unfolding adds 94 pixels for the list, and folding takes exactly these away again.
  EXPECT_EQ(unfoldedHeight, TDetailInfoDialog::kTopHeight + 94);
  EXPECT_EQ(refoldedHeight, TDetailInfoDialog::kTopHeight);
  // Glyph 1 goes with the folded state, 0 with the unfolded one.
  EXPECT_EQ(glyphFolded, 1);
  EXPECT_EQ(glyphUnfolded, 0);
  EXPECT_EQ(glyphRefolded, 1);
  EXPECT_FALSE(listShownFolded);
  EXPECT_TRUE(listShownUnfolded);
  // the design width, unless this platform's font makes a line wider
  int widest = 0;
  for (const std::string& line : details)
    widest = std::max(widest, dlg.lbDetails->fontMetrics().horizontalAdvance(QString::fromStdString(line)) + 32);
  // Each line needs its text width plus 32 pixels. A widest text of 354 still fits the 386 of the
  // design; one of 400 widens the dialog to 432.
  EXPECT_EQ(dlg.width(), std::max(386, widest));
}

// Many long failure lines near the bottom of the screen: unfolded, the window
// stays inside the work area, the list scrolls, and Copy takes every line.
// A summary longer than the design width, and a caller's button beside
// Copy, Details and OK: the dialog widens so that no text is cut.
TEST(DetailInfoDialog, LongSummaryAndEveryButtonFitWhole) {
  EnsureApp();
  struct Case {
    const char* Why;
    std::string Info;
    // The caption of the caller's button; an empty string means that there is none.
    const char* Action;
    std::vector<std::string> Details;
  } cases[] = {
      {"German summary with its button",
       "3 Dateien kopiert, 2 behalten, 1 \xC3\xBC"
       "bersprungen - 1 Fehler",
       "&Dateien zeigen",
       {"Fehler beim Wiederherstellen der Datei: /b/a.gz", "   Fehler"}},
      {"short summary, no details", "1 file copied", "S&how the files", {}},
      {"summary of two lines", "3 files copied, 2 kept, 1 skipped, 4 not started\r\n1 still encrypted", "", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TDetailInfoDialog dlg;
    // Lives for one round of the loop, so a case without a button does not inherit the one before
    // it.
    std::optional<TScopedBoxAction> action;
    if (*c.Action) action.emplace(TBoxAction{QString::fromUtf8(c.Action), [] {}});
    int textRoom = 0, textNeed = 0, actionWidth = -1, actionHint = 0, actionRight = 0, nextLeft = 0;
    WhileShown([&] {
      const QFontMetrics fm = dlg.laInfo->fontMetrics();
      // The summary may have several lines, and the widest one decides how much room the label
      // needs.
      for (const QString& line : dlg.laInfo->text().split(QLatin1Char('\n')))
        textNeed = std::max(textNeed, fm.horizontalAdvance(line));
      textRoom = dlg.laInfo->width();
      EXPECT_LE(dlg.laInfo->geometry().right(), dlg.width());
      for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
        // The caller's button has no member in the dialog, so it is found as the push button that
        // is none of the three known ones.
        if (b == dlg.OKBtn || b == dlg.btDetails || b == dlg.btCopy) continue;
        actionWidth = b->width();
        actionHint = b->sizeHint().width();
        actionRight = b->geometry().right();
      }
      // The right-hand neighbour of the caller's button is Copy when there are details, otherwise
      // Details; the button must end before it.
      nextLeft = c.Details.empty() ? dlg.btDetails->x() : dlg.btCopy->x();
      dlg.OKBtn->click();
    });
    dlg.Execute(kDialogNoPosition, "T", c.Info, TInfoIcon::iiError, c.Details);
    EXPECT_GE(textRoom, textNeed) << "the summary is cut";
    if (*c.Action) {
      EXPECT_GE(actionWidth, actionHint) << "the caller's button is cut";
      EXPECT_LT(actionRight, nextLeft);
    }
  }
}

TEST(DetailInfoDialog, ManyLinesStayInsideTheWorkAreaAndCopyTakesThemAll) {
  EnsureApp();
  const QRect work = Work();
  std::vector<std::string> details;
  // 300 errors of two lines each make 600 entries, far more than fit on a screen, and the long
  // path makes the lines wide as well.
  for (int i = 0; i < 300; ++i) {
    details.push_back("Error restoring file: /backup/" + std::string(120, 'd') + "/file" + std::to_string(i));
    details.push_back("   Error: Could not create file (Copy): Permission denied");
  }
  TDetailInfoDialog dlg;
  QRect frame;
  int scrollRange = -1;
  bool copyShown = false;
  QString copied;
  WhileShown([&] {
    copyShown = dlg.btCopy->isVisible();
    dlg.btDetails->click();
    // Lets the layout settle after unfolding, so that the frame and the scroll range are the final
    // ones.
    QCoreApplication::processEvents();
    frame = dlg.frameGeometry();
    scrollRange = dlg.lbDetails->verticalScrollBar()->maximum();
    dlg.btCopy->click();
    copied = QGuiApplication::clipboard()->text();
    dlg.OKBtn->click();
  });
  // The corner lies only 60 pixels above the bottom of the work area, so the unfolded window has
  // to move up to stay inside.
  dlg.Execute(QPoint(work.left() + 40, work.bottom() - 60), "", "0 files copied - 300 errors", TInfoIcon::iiError,
              details);
  EXPECT_TRUE(copyShown);
  EXPECT_TRUE(work.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  EXPECT_GT(frame.height(), TDetailInfoDialog::kTopHeight + 94) << "a dozen lines before the list scrolls";
  EXPECT_GT(scrollRange, 0) << "the list scrolls";
  // Empty parts are skipped, so a line end after the last entry does not count as one more line.
  const QStringList lines = copied.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // This has to stop the test on failure, as front() and back() below need a list that is not
  // empty.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(details.size()));
  EXPECT_EQ(lines.front().toStdString(), details.front());
  EXPECT_EQ(lines.back().toStdString(), details.back());
}

TEST(DetailInfoDialog, EmptyTitleKeepsInformationAndEmptyDetailsStillUnfold) {
  EnsureApp();
  TDetailInfoDialog dlg;
  QString caption;
  bool detailsButton = false;
  int rows = -1, unfolded = -1;
  WhileShown([&] {
    caption = dlg.windowTitle();
    detailsButton = dlg.btDetails->isVisible();
    dlg.btDetails->click();
    rows = dlg.lbDetails->count();
    unfolded = dlg.height();
    QTest::keyClick(&dlg, Qt::Key_Escape);  // Esc closes like OK
  });
  dlg.Execute(kDialogNoPosition, "", "Nothing to report", TInfoIcon::iiInfo, {});
  // An empty title falls back to this caption.
  EXPECT_EQ(caption, QStringLiteral("Information"));
  EXPECT_TRUE(detailsButton);
  EXPECT_EQ(rows, 0);
  // The list takes its 94 pixels even with no rows in it.
  EXPECT_EQ(unfolded, TDetailInfoDialog::kTopHeight + 94);
  EXPECT_FALSE(dlg.isVisible());
}

TEST(DetailInfoDialog, OnlyBothCoordinatesNegativeCentre) {
  EnsureApp();
  const QRect work = Work();
  // The first point would centre the time comparison dialog, but here one negative coordinate
  // still counts as a position and is pulled inside. The last point is beyond the right and bottom
  // edges, so both coordinates have to be moved.
  for (QPoint pos : {QPoint(-1, 300), QPoint(30, 40), QPoint(work.right() + 500, work.bottom() + 500)}) {
    TDetailInfoDialog dlg;
    QRect frame;
    WhileShown([&] {
      frame = dlg.frameGeometry();
      dlg.OKBtn->click();
    });
    dlg.Execute(pos, "", "x", TInfoIcon::iiInfo, {});
    // The same rule as in the dialog, applied to the frame that was really shown, so the font and
    // the window decoration do not matter.
    int x = pos.x(), y = pos.y();
    FitRectIntoArea(x, y, frame.width(), frame.height(), work);
    EXPECT_EQ(frame.topLeft(), QPoint(x, y)) << pos.x() << "," << pos.y();
  }
}

TEST(DetailInfoDialog, ShowDetailInfoDialogMakesAFreshInstanceEachTime) {
  EnsureApp();
  // The second round finds out whether anything of the first one, which is left unfolded, is still
  // there.
  for (int round = 0; round < 2; ++round) {
    bool folded = false;
    int rows = -1;
    WhileShown([&] {
      // The pointer is valid only during the call. A failed ASSERT leaves just the lambda, so the
      // rest of it does not touch a null pointer.
      ASSERT_NE(DetailInfoDialog, nullptr);
      folded = !DetailInfoDialog->DetailsShown();
      rows = DetailInfoDialog->lbDetails->count();
      DetailInfoDialog->btDetails->click();  // left unfolded: the next call starts folded anyway
      DetailInfoDialog->OKBtn->click();
    });
    ShowDetailInfoDialog(kDialogNoPosition, "T", "I", TInfoIcon::iiError, {"one", "two"});
    EXPECT_TRUE(folded);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(DetailInfoDialog, nullptr);
    // Deletes the dialog of this round before the next one starts, as no event loop runs in
    // between to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace tsr
