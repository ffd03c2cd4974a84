/*
 * Keeps at most one pending action, set by a TScopedBoxAction and turned into a button by either
 * AddBoxAction. The buttons hold their own copy of the callable, so they still work once the scope
 * has ended.
 */
#include "ui/BoxAction.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <optional>

namespace tsr {

namespace {
// the window's thread only, like every box
std::optional<TBoxAction> g_action;
}  // namespace

TScopedBoxAction::TScopedBoxAction(TBoxAction Action) {
  // An action without a callable leaves a pending one alone, and FSet stays false so the
  // destructor does too.
  if (!Action.Run) return;
  g_action = std::move(Action);
  FSet = true;
}

TScopedBoxAction::~TScopedBoxAction() {
  // Clears the action; one replaced by an inner scope does not come back.
  if (FSet) g_action.reset();
}

// The pointer holds only until the pending action is cleared.
const TBoxAction* PendingBoxAction() { return g_action ? &*g_action : nullptr; }

QPushButton* AddBoxAction(QMessageBox& Box) {
  if (!g_action) return nullptr;
  QPushButton* b = Box.addButton(g_action->Text, QMessageBox::ActionRole);
  b->setObjectName(QStringLiteral("btBoxAction"));
  b->setAutoDefault(false);
  // a copy: the scope may end before the box's buttons go
  QObject::connect(b, &QPushButton::clicked, &Box, [run = g_action->Run] { run(); });
  return b;
}

QPushButton* AddBoxAction(QDialog& Dialog, QWidget* Parent) {
  if (!g_action) return nullptr;
  auto* b = new QPushButton(g_action->Text, Parent);
  b->setObjectName(QStringLiteral("btBoxAction"));
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, &Dialog, [run = g_action->Run, &Dialog] {
    // The action runs while the dialog is still open; only then does done(1) end it.
    run();
    Dialog.done(1);
  });
  return b;
}

}  // namespace tsr
