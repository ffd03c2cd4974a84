/*
 * Finds the run folders that hold other versions of a selected file, lists those versions and
 * passes the chosen one on to be restored. Show asks FindScheduledBackup for the list and fills
 * the tree from FVersions in the same order, so a row number is also an index into FVersions.
 * btRestoreVersionClick relies on that match: sorting the tree or changing only one of the two
 * would restore the wrong version.
 */
#include "ui/VersionsPanel.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>
#include <utility>

#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "ui/MainFormParts.h"
#include "ui/MessageBoxes.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

using namespace mainform;

namespace {

// The Kind column in the window's language (the command line prints the
// names of StoredKindName, which scripts read).
std::string StoredKindText(TStorageKind Kind) {
  // A value outside the listed kinds gives an empty text.
  switch (Kind) {
    case TStorageKind::Plain:
      return Tr("plain");
    case TStorageKind::Gzip:
      return Tr("gz");
    case TStorageKind::Gze:
      return Tr("gze");
    case TStorageKind::Encrypted:
      return Tr("enc");
    case TStorageKind::ZipEntry:
      return Tr("zip-entry");
  }
  return {};
}

}  // namespace

TVersionsPanel::TVersionsPanel(QObject* Owner, QWidget* Parent, std::function<bool()> Running,
                               std::function<void(const std::string&)> Restore)
    : QObject(Owner), FRunning(std::move(Running)), FRestore(std::move(Restore)) {
  gbVersions = Named(new QGroupBox(Q(Tr("Versions")), Parent), "gbVersions");
  auto* vl = new QVBoxLayout(gbVersions);
  lvVersions = Named(new QTreeWidget(gbVersions), "lvVersions");
  lvVersions->setRootIsDecorated(false);
  lvVersions->setUniformRowHeights(true);
  lvVersions->setAllColumnsShowFocus(true);
  lvVersions->setSelectionMode(QAbstractItemView::SingleSelection);
  lvVersions->setHeaderLabels({Q(Tr("Time")), Q(Tr("Size")), Q(Tr("Kind")), Q(Tr("Encrypted")), Q(Tr("Run"))});
  lvVersions->setAccessibleName(Q(Tr("Versions")));
  // the versions of a file want several rows, not a sliver under the list
  const int row = lvVersions->fontMetrics().height() + 6;
  lvVersions->setMinimumHeight(lvVersions->header()->sizeHint().height() + 6 * row);
  vl->addWidget(lvVersions);
  btRestoreVersion = Named(new QPushButton(Q(Tr("Restore &version")), gbVersions), "btRestoreVersion");
  vl->addWidget(btRestoreVersion, 0, Qt::AlignRight);
  gbVersions->hide();
  connect(btRestoreVersion, &QPushButton::clicked, this, [this] { btRestoreVersionClick(); });
  connect(lvVersions, &QTreeWidget::itemDoubleClicked, this, [this] { btRestoreVersionClick(); });
}

// Climbs from the file's folder, taking each level that fits the mask as a possible run folder and
// its parent as the backup. For /b/run1/docs/a.txt it tries docs with a.txt, then run1 with
// docs/a.txt below /b. The output parameters are written only on success.
bool TVersionsPanel::FindScheduledBackup(const std::string& File, const std::string& RunMask, std::string& Backup,
                                         std::string& Rel, std::vector<TStoredVersion>& Versions) {
  // the nearest folder above the file that is one run among others holding it
  std::string run = engine::ParentFolder(File);
  std::string rel = engine::LastName(File);
  // a packed or encrypted file stands for all versions of the file it restores to
  std::string archive = File, inner;
  if (!SplitZipPath(archive, inner)) rel = RestoredName(rel, true);
  // Ends at the root or an empty parent, and after 64 levels at the latest.
  for (int depth = 0; depth < 64 && !run.empty() && run != "/"; ++depth) {
    const std::string backup = engine::ParentFolder(run);
    if (backup.empty()) break;
    if (engine::MatchMask(engine::LastName(run), RunMask.empty() ? std::string("*.*") : RunMask)) {
      TListingOptions o;
      o.Backup = backup;
      o.RunMask = RunMask.empty() ? std::string("*.*") : RunMask;
      TListing l = ListVersions(o, rel);
      std::set<std::string> runs;
      // Counts distinct runs, not versions: two versions from the same run are not enough.
      for (const TStoredVersion& v : l.Items) runs.insert(v.Run);
      if (runs.size() >= 2) {
        Backup = backup;
        Rel = rel;
        Versions = std::move(l.Items);
        return true;
      }
    }
    // Keeps rel the path below run, so the folder's name has to be put in front before run moves
    // up.
    rel = engine::JoinPath(engine::LastName(run), rel);
    run = backup;
  }
  return false;
}

// The old list is cleared first, so a hidden panel holds no versions. The order of the tests
// matters: the count protects front(), and Busy saves the search through the folders.
void TVersionsPanel::Show(const std::vector<QString>& Selected, const QString& RunMask, bool Busy) {
  FVersions.clear();
  lvVersions->clear();
  std::string backup, rel;
  if (Selected.size() != 1 || Busy || !FindScheduledBackup(S(Selected.front()), S(RunMask), backup, rel, FVersions)) {
    gbVersions->hide();
    return;
  }
  for (const TStoredVersion& v : FVersions) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(v.Time);
    // A negative size is unknown and shows as "?"; "~" marks a size that is not the unpacked one.
    std::string size = v.Size < 0 ? std::string("?") : SizeToStr(v.Size);
    if (!v.SizeUnpacked && v.Size >= 0) size = "~" + size;
    auto* item = new QTreeWidgetItem(
        lvVersions, {QLocale().toString(t, FourDigitYear(QLocale().dateTimeFormat(QLocale::ShortFormat))), Q(size),
                     Q(StoredKindText(v.Kind)), v.Encrypted ? Q(Tr("yes")) : QString(), Q(v.Run)});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(4, Q(v.Entry.empty() ? v.Source : v.Source + ":" + v.Entry));
    if (!v.Error.Ok()) item->setToolTip(0, Q(v.ErrorText));
  }
  for (int c = 0; c < lvVersions->columnCount(); ++c) lvVersions->resizeColumnToContents(c);
  // Success means at least two versions, so row 0 exists and the button works without a click in
  // the list.
  lvVersions->setCurrentItem(lvVersions->topLevelItem(0));
  gbVersions->setTitle(Q(FormatText(Tr("Versions of %s"), {rel})));
  gbVersions->show();
}

// Asks again whether a run is going, since Busy in Show only told the state when the list was
// filled.
void TVersionsPanel::btRestoreVersionClick() {
  if (FRunning()) return;
  const int row = lvVersions->currentItem() ? lvVersions->indexOfTopLevelItem(lvVersions->currentItem()) : -1;
  // Also covers an empty list, where the row is -1.
  if (row < 0 || row >= static_cast<int>(FVersions.size())) {
    tsr::ErrorAt(ControlCorner(lvVersions), Tr("Please select a version."));
    return;
  }
  // The path is built as a string of its own before FRestore runs, so the callback does not depend
  // on v. Source /b/run1/d.zip with entry a.txt gives /b/run1/d.zip/a.txt, while the tooltip joins
  // the two with a colon.
  const TStoredVersion& v = FVersions[static_cast<size_t>(row)];
  // a zip entry is named by a path through its archive, as the folder tree shows it
  FRestore(v.Entry.empty() ? v.Source : v.Source + "/" + v.Entry);
}

}  // namespace tsr
