// A button of our own on the next summary: "Show the files". It is offered
// while a TScopedBoxAction lives, by the information box (OK only) and by
// the summary dialog; a click runs the action and closes the box.
#pragma once
#include <QString>
#include <functional>

class QDialog;
class QMessageBox;
class QPushButton;
class QWidget;

namespace tsr {

struct TBoxAction {
  QString Text;
  std::function<void()> Run;
};

class TScopedBoxAction {
 public:
  explicit TScopedBoxAction(TBoxAction Action);
  ~TScopedBoxAction();
  TScopedBoxAction(const TScopedBoxAction&) = delete;
  TScopedBoxAction& operator=(const TScopedBoxAction&) = delete;

 private:
  bool FSet = false;
};

// The action to offer now; null when there is none.
const TBoxAction* PendingBoxAction();
// Adds the pending action's button to Box; null when there is none.
QPushButton* AddBoxAction(QMessageBox& Box);
// The same for a dialog of our own: the button, a child of Parent, closes Dialog.
QPushButton* AddBoxAction(QDialog& Dialog, QWidget* Parent);

}  // namespace tsr
