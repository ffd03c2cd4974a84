// The window for the keyboard and for assistive technology: names and roles,
// where Tab lands in the option groups, and sizes that stay put while a run
// shows its figures.
#include <QAbstractButton>
#include <algorithm>
#include <vector>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "ui/MainForm.h"
#include "ui/MainFormParts.h"
#include "ui/shell/ShellViews.h"
#include "util/Translate.h"

namespace tsr {

using namespace mainform;

namespace {

// A plain QWidget as top-level window reads as a "filler" to screen readers.
QAccessibleInterface* WindowAccessible(const QString& ClassName, QObject* Object) {
  if (ClassName == QLatin1String("tsr::TMainForm") && Object && Object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(Object), QAccessible::Window);
  return nullptr;
}

// Tab reaches a group of radio buttons at its checked button, as in the
// desktop's own dialogs; the arrow keys still move between the buttons.
void TabToCheckedButton(const std::vector<QRadioButton*>& Group) {
  const bool any = std::any_of(Group.begin(), Group.end(), [](const QRadioButton* b) { return b->isChecked(); });
  for (QRadioButton* b : Group)
    b->setFocusPolicy(b->isChecked() || (!any && b == Group.front()) ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace

void TMainForm::SetUpAccess() {
  static const bool installed = (QAccessible::installFactory(WindowAccessible), true);
  (void)installed;
  setAccessibleName(Q(Tr("Restore files from backup")));

  btInfo->setToolTip(Q(Tr("About this program")));
  btInfo->setAccessibleName(btInfo->toolTip());
  btDest->setAccessibleName(btDest->toolTip());
  btnTimeSettings->setAccessibleName(btnTimeSettings->toolTip());
  ShellTreeView->setAccessibleName(Q(Tr("Folders")));
  ShellListView->setAccessibleName(Q(Tr("Files")));
  laFolder->setAccessibleName(Q(Tr("Folder or archive of the backup")));

  for (const std::vector<QRadioButton*>& group :
       {std::vector<QRadioButton*>{rbFiles, rbDirs, rbSched},
        std::vector<QRadioButton*>{rbOverwriteAll, rbOverwriteOlder, rbOverwriteNone}}) {
    TabToCheckedButton(group);
    for (QRadioButton* b : group) connect(b, &QAbstractButton::toggled, this, [group] { TabToCheckedButton(group); });
  }

  // run folders differ at the end of their names ("BD20240301", "BD20240302")
  ShellTreeView->setTextElideMode(Qt::ElideMiddle);
}

}  // namespace tsr
