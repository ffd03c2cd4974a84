// Files mode: the stored versions of the one selected file when it lies in a
// run folder of a scheduled backup, newest first, and the restore of one of
// them. The panel sits below the file list and is hidden while there are none.
#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "browse/BackupListing.h"

class QGroupBox;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tsr {

class TVersionsPanel : public QObject {
 public:
  // Owner: the window, which deletes the panel after its widgets. Parent:
  // the page the panel's widgets go on. Running: a run is going (no version
  // restores then). Restore starts the run of one stored item, a path as
  // the folder tree shows it.
  TVersionsPanel(QObject* Owner, QWidget* Parent, std::function<bool()> Running,
                 std::function<void(const std::string&)> Restore);

  QGroupBox* gbVersions = nullptr;
  QTreeWidget* lvVersions = nullptr;
  QPushButton* btRestoreVersion = nullptr;

  // Lists the versions of the one file in Selected below run folders that
  // match RunMask; hides the list when there are none or Busy.
  void Show(const std::vector<QString>& Selected, const QString& RunMask, bool Busy);
  // Restores the chosen version into the target, as Files mode restores a file.
  void btRestoreVersionClick();
  const std::vector<TStoredVersion>& Versions() const { return FVersions; }

  // The backup folder and the path below a run folder of a file, when the
  // file has versions in at least two run folders of RunMask; false otherwise.
  static bool FindScheduledBackup(const std::string& File, const std::string& RunMask, std::string& Backup,
                                  std::string& Rel, std::vector<TStoredVersion>& Versions);

 private:
  std::function<bool()> FRunning;
  std::function<void(const std::string&)> FRestore;
  std::vector<TStoredVersion> FVersions;
};

}  // namespace tsr
