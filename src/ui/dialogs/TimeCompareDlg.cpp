/*
 * Asks how file times and sizes are to be compared and writes the answers to the caller's
 * variables only after OK. The constructor lays everything out at fixed coordinates and widens the
 * window for long translations. Both Execute overloads lead to Run, which adapts the window
 * through ShowCompareMode, places it, fills the controls, and reads them back after exec. Run sets
 * visibility and values anew at each call, so one instance can serve calls with and without the
 * compare mode.
 */
#include "ui/dialogs/TimeCompareDlg.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <algorithm>

#include "ui/dialogs/DialogPlacement.h"
#include "ui/dialogs/DialogText.h"

namespace tsr {

TTimeCompareDialog* TimeCompareDialog = nullptr;

namespace {

// Check boxes do not wrap their text by themselves.
QString WrapToWidth(const QString& Text, const QFontMetrics& Fm, int Width) {
  // Adds words while the line still fits. A word wider than Width is not split but gets a line to
  // itself, and runs of blanks shrink to one.
  const QStringList words = Text.split(u' ', Qt::SkipEmptyParts);
  QString out, line;
  for (const QString& w : words) {
    const QString candidate = line.isEmpty() ? w : line + u' ' + w;
    if (!line.isEmpty() && Fm.horizontalAdvance(candidate) > Width) {
      out += line + u'\n';
      line = w;
    } else {
      line = candidate;
    }
  }
  return out + line;
}

}  // namespace

TTimeCompareDialog::TTimeCompareDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TimeCompareDialog"));
  setWindowTitle(TrDefaultOrDialogs("Settings for file comparison"));
  setModal(true);

  gbMode = new QGroupBox(TrDefaultOrDialogs("Compare mode"), this);
  gbMode->setObjectName(QStringLiteral("gbMode"));
  gbMode->setGeometry(5, 5, 346, 71);
  rbNewer = new QRadioButton(TrDefaultOrDialogs("Backup only files with newer timestamps"), gbMode);
  rbNewer->setObjectName(QStringLiteral("rbNewer"));
  rbNewer->setGeometry(12, 20, 326, 22);
  rbExact = new QRadioButton(TrDefaultOrDialogs("Backup all files with differing timestamps"), gbMode);
  rbExact->setObjectName(QStringLiteral("rbExact"));
  rbExact->setGeometry(12, 44, 326, 22);
  rbNewer->setChecked(true);

  gbTime = new QGroupBox(TrDefaultOrDialogs("Timestamp comparison"), this);
  gbTime->setObjectName(QStringLiteral("gbTime"));
  gbTime->setGeometry(5, 81, 346, 86);
  Label5 = new QLabel(TrDefaultOrDialogs("Time comparison tolerance in s:"), gbTime);
  Label5->setObjectName(QStringLiteral("Label5"));
  edTimeDiff = new QSpinBox(gbTime);
  edTimeDiff->setObjectName(QStringLiteral("edTimeDiff"));
  edTimeDiff->setRange(kMinDiff, kMaxDiff);
  edTimeDiff->setSingleStep(1);
  edTimeDiff->setValue(2);
  edTimeDiff->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  const int spinW = 75;
  // Ends 12 pixels before the group's right edge: 346 - 12 - 75 puts it at x 259. The label beside
  // it is 241 wide from x 12, ends at 253 and leaves a gap of 6.
  edTimeDiff->setGeometry(346 - 12 - spinW, 22, spinW, std::max(23, edTimeDiff->sizeHint().height()));
  Label5->setGeometry(12, 22, 346 - 12 - spinW - 18, edTimeDiff->height());
  Label5->setBuddy(edTimeDiff);
  cbDstIgnore = new QCheckBox(gbTime);
  cbDstIgnore->setObjectName(QStringLiteral("cbDstIgnore"));
  cbDstIgnore->setText(
      WrapToWidth(TrDefaultOrDialogs("Ignore 1 hour winter/summer time difference"), cbDstIgnore->fontMetrics(), 290));
  // The text is wrapped at 290 within a box of 326, which leaves 36 pixels for the check mark and
  // its spacing.
  cbDstIgnore->setGeometry(12, 50, 326, 32);

  gbSize = new QGroupBox(TrDefaultOrDialogs("Size comparison"), this);
  gbSize->setObjectName(QStringLiteral("gbSize"));
  gbSize->setGeometry(5, 172, 346, 56);
  cbSize = new QCheckBox(gbSize);
  cbSize->setObjectName(QStringLiteral("cbSize"));
  cbSize->setText(
      WrapToWidth(TrDefaultOrDialogs("Compare size of uncompressed and unencrypted files if time stamps are identical"),
                  cbSize->fontMetrics(), 290));
  cbSize->setGeometry(12, 18, 326, 34);

  OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), TrDefaultOrDialogs("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  // With a base width of 356, OK starts at 165 and Cancel at 261, 6 pixels apart; both sit at y
  // 235.
  OKBtn->setGeometry(356 - 5 - 2 * 90 - 6, 268 - 8 - 25, 90, 25);
  CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), TrDefaultOrDialogs("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setAutoDefault(false);
  CancelBtn->setGeometry(356 - 5 - 90, 268 - 8 - 25, 90, 25);
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(1); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });

  // A translation longer than the groups widens the window instead of being cut.
  const int need =
      std::max({rbNewer->sizeHint().width(), rbExact->sizeHint().width(), Label5->sizeHint().width() + 18 + spinW}) +
      24;
  // need already includes 12 pixels of margin on both sides. A radio button that wants 376 gives
  // 400, so the groups grow by 54, the buttons move right by 54 and the window becomes 410 wide.
  const int groupW = std::max(346, need);
  if (groupW > 346) {
    for (QGroupBox* g : {gbMode, gbTime, gbSize}) g->resize(groupW, g->height());
    for (QWidget* c : {static_cast<QWidget*>(rbNewer), static_cast<QWidget*>(rbExact),
                       static_cast<QWidget*>(cbDstIgnore), static_cast<QWidget*>(cbSize)})
      c->resize(groupW - 20, c->height());
    edTimeDiff->move(groupW - 12 - spinW, edTimeDiff->y());
    Label5->resize(groupW - 12 - spinW - 18, Label5->height());
    OKBtn->move(OKBtn->x() + groupW - 346, OKBtn->y());
    CancelBtn->move(CancelBtn->x() + groupW - 346, CancelBtn->y());
  }
  setFixedSize(groupW + 10, 268);
  CentreOnScreen(this);
}

void TTimeCompareDialog::ShowCompareMode(bool Show) {
  // a restore has no compare mode: without it the tolerance group moves up
  // and the window ends below it (the size group is hidden there too)
  gbMode->setVisible(Show);
  const int top = Show ? 81 : 5;
  gbTime->move(gbTime->x(), top);
  // Without the mode group the height is 5 + 86 + 8 + 25 + 8 = 132. The buttons then start at 99,
  // 8 pixels below the tolerance group.
  const int height = Show ? 268 : top + gbTime->height() + 8 + 25 + 8;
  OKBtn->move(OKBtn->x(), height - 8 - 25);
  CancelBtn->move(CancelBtn->x(), height - 8 - 25);
  // width() is kept rather than a constant, because the constructor may have widened the window
  // for a translation.
  setFixedSize(width(), height);
}

TTimeCompareDialog::~TTimeCompareDialog() {
  if (TimeCompareDialog == this) TimeCompareDialog = nullptr;
}

// Turns the text of the field into a value within kMinDiff to kMaxDiff: text that is not a number
// gives kMinDiff, and a number outside is moved to the nearer limit.
int TTimeCompareDialog::TimeDiffValue() const {
  bool ok = false;
  const int v = edTimeDiff->cleanText().trimmed().toInt(&ok);
  if (!ok) return kMinDiff;
  return std::clamp(v, kMinDiff, kMaxDiff);
}

bool TTimeCompareDialog::Execute(QPoint Pos, bool BottomPos, bool ShowDiff, bool ShowSize, int& ADiff, bool& ADlSt,
                                 bool& AExact, bool& ACSize) {
  return Run(Pos, BottomPos, ShowDiff, ShowSize, true, ADiff, ADlSt, AExact, ACSize);
}

bool TTimeCompareDialog::Run(QPoint Pos, bool BottomPos, bool ShowDiff, bool ShowSize, bool ShowMode, int& ADiff,
                             bool& ADlSt, bool& AExact, bool& ACSize) {
  // Comes before the placement, which needs the final height of the window.
  ShowCompareMode(ShowMode);
  PlaceDialogAt(this, Pos, BottomPos, /*CentreWhenAnyNegative=*/true);
  edTimeDiff->setValue(std::clamp(ADiff, kMinDiff, kMaxDiff));
  // A hidden box still holds the caller's value, so ADlSt comes back unchanged after OK. The same
  // goes for ACSize when the size group is hidden.
  cbDstIgnore->setVisible(ShowDiff);
  cbDstIgnore->setChecked(ADlSt);
  // The two radio buttons share a parent and exclude each other, so checking one clears what an
  // earlier call left in the other.
  if (AExact)
    rbExact->setChecked(true);
  else
    rbNewer->setChecked(true);
  gbSize->setVisible(ShowSize);
  cbSize->setChecked(ACSize);
  edTimeDiff->setFocus();

  if (exec() != 1) return false;
  // Read the text itself: Enter may confirm before the field was corrected.
  ADiff = TimeDiffValue();
  ADlSt = cbDstIgnore->isChecked();
  AExact = rbExact->isChecked();
  ACSize = cbSize->isChecked();
  return true;
}

bool TTimeCompareDialog::Execute(int& ADiff, bool& ADlSt) {
  bool exact = false, size = false;  // the caller neither gives nor gets them
  return Run(kDialogNoPosition, false, true, false, false, ADiff, ADlSt, exact, size);
}

// Esc and the close box give 2 like the Cancel button, where QDialog's own reject would give 0.
void TTimeCompareDialog::reject() { done(2); }

}  // namespace tsr
