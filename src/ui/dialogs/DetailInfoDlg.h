// A short message with an icon and a foldable list of detail lines.
#pragma once
#include <QDialog>
#include <QPoint>
#include <string>
#include <vector>

class QWidget;
class QLabel;
class QPushButton;
class QListWidget;

namespace tsr {

enum class TInfoIcon { iiInfo = 0, iiError = 1 };

class TDetailInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TDetailInfoDialog(QWidget* Parent = nullptr);
  ~TDetailInfoDialog() override;

  // Apos: both coordinates negative centres the window, otherwise it is
  // fitted into the nearest work area. An empty Title keeps "Information".
  // Details are copied. Starts folded.
  void Execute(QPoint Apos, const std::string& Title, const std::string& Info, TInfoIcon InfoIcon,
               const std::vector<std::string>& Details);

  bool DetailsShown() const { return ShowDetails; }
  // Glyph index of btDetails: 0 unfolded, 1 folded.
  int DetailsGlyph() const { return FGlyph; }
  TInfoIcon Icon() const { return FIcon; }

  static constexpr int kTopHeight = 86;
  static constexpr int kDetailsHeight = 94;

  QWidget* pnTop = nullptr;
  QLabel* imIcon = nullptr;
  QLabel* laInfo = nullptr;
  QPushButton* btDetails = nullptr;
  QPushButton* btCopy = nullptr;  // every detail line to the clipboard
  QPushButton* OKBtn = nullptr;
  QListWidget* lbDetails = nullptr;

 public slots:
  void btDetailsClick();
  void btCopyClick();
  void reject() override;  // Esc closes like OK

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void SetGlyph(int Index);
  void LayoutControls();
  bool ShowDetails = false;
  int FGlyph = 1;
  TInfoIcon FIcon = TInfoIcon::iiInfo;
};

extern TDetailInfoDialog* DetailInfoDialog;

void ShowDetailInfoDialog(QPoint Apos, const std::string& Title, const std::string& Info, TInfoIcon InfoIcon,
                          const std::vector<std::string>& Details);

}  // namespace tsr
