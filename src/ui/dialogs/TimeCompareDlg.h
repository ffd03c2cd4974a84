// Settings for comparing files by their timestamps (and sizes).
#pragma once
#include <QDialog>
#include <QPoint>

class QGroupBox;
class QRadioButton;
class QLabel;
class QSpinBox;
class QCheckBox;
class QPushButton;

namespace tsr {

class TTimeCompareDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TTimeCompareDialog(QWidget* Parent = nullptr);
  ~TTimeCompareDialog() override;

  // True on OK, and then all four values are written back; false (Cancel,
  // Esc, close box) leaves them alone. A Pos with a negative coordinate
  // centres the window; BottomPos puts its bottom edge at Pos.y().
  bool Execute(QPoint Pos, bool BottomPos, bool ShowDiff, bool ShowSize, int& ADiff, bool& ADlSt, bool& AExact,
               bool& ACSize);
  // The restore program's form: centred, DST box shown, the compare mode
  // (which a restore has no use for) and the size group hidden.
  bool Execute(int& ADiff, bool& ADlSt);

  static constexpr int kMinDiff = 1;
  static constexpr int kMaxDiff = 7200;

  QGroupBox* gbMode = nullptr;
  QRadioButton* rbNewer = nullptr;
  QRadioButton* rbExact = nullptr;
  QGroupBox* gbTime = nullptr;
  QLabel* Label5 = nullptr;
  QSpinBox* edTimeDiff = nullptr;
  QCheckBox* cbDstIgnore = nullptr;
  QGroupBox* gbSize = nullptr;
  QCheckBox* cbSize = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  // The tolerance as it would be returned now: the field's text as a whole
  // number pulled into 1..7200, 1 when the text is empty or not a number.
  int TimeDiffValue() const;

 public slots:
  void reject() override;

 private:
  bool Run(QPoint Pos, bool BottomPos, bool ShowDiff, bool ShowSize, bool ShowMode, int& ADiff, bool& ADlSt,
           bool& AExact, bool& ACSize);
  void ShowCompareMode(bool Show);
};

extern TTimeCompareDialog* TimeCompareDialog;

}  // namespace tsr
