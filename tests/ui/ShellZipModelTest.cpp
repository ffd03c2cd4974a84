// The zip-aware file system model and the folder tree and file list over it.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "writers/ZipWriter.h"
#include "support/StoredFixtures.h"
#include "support/TestSupport.h"
#include "startup/LangUtils.h"
#include "ui/shell/ShellViews.h"
#include "ui/shell/ZipFsModel.h"

namespace tsr {
namespace {

void EnsureApp() { uitest::StartAppInEnglish(); }

std::vector<uint8_t> Bytes(const std::string& S) { return {S.begin(), S.end()}; }

// Deflate chooses between a compressed and a stored member, so the archives built here can hold
// both kinds.
tools::TZipEntrySpec Entry(const std::string& Name, std::vector<uint8_t> Data, bool Deflate) {
  tools::TZipEntrySpec e;
  e.Name = Name;
  e.Data = std::move(Data);
  e.Deflate = Deflate;
  return e;
}

// The assertion needs a function returning void. When it fails it leaves only this helper, so the
// test records the failure but goes on. Closing f at the end writes the data out.
void WriteFile(const QString& Path, const QByteArray& Data) {
  QDir().mkpath(QFileInfo(Path).path());
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Data);
}

// Waits for the event loop to deliver something (a change notification).
bool WaitUntil(const std::function<bool()>& Done) {
  // At most 500 waits of 10 ms, about 5 seconds. The waiting runs the event loop, without which no
  // notification would arrive. Done is asked again on return, so it must be fit to be called
  // repeatedly.
  for (int i = 0; i < 500 && !Done(); ++i) QTest::qWait(10);
  return Done();
}

QStringList ChildNames(TZipFsModel& M, const QModelIndex& Parent) {
  // Rows are made only when asked for, so without this an unopened folder would look empty.
  // Loading one that is already loaded does not read the disk again.
  M.Load(Parent);
  QStringList names;
  for (int r = 0; r < M.rowCount(Parent); ++r) names << M.index(r, 0, Parent).data().toString();
  // Sorted, so the tests don't depend on the model's own row order. Capitals and dots come before
  // small letters.
  names.sort();
  return names;
}

// A path the model finds, and what its row says.
struct TPathRow {
  QString Path;
  TShellKind Kind;
  std::optional<qint64> Size;  // none: not looked at (a folder's)
  QString Resolved;            // the row's path; empty: Path itself
  // The default lets a row leave this out, and the flag is then not checked.
  std::optional<bool> Encrypted = std::nullopt;
};

void ExpectRows(TZipFsModel& M, const std::vector<TPathRow>& Rows) {
  for (const TPathRow& c : Rows) {
    // Some paths have thousands of characters, so a failure shows the length and only the last 60.
    const std::string shown = std::to_string(c.Path.size()) + " " + c.Path.right(60).toStdString();
    const QModelIndex at = M.IndexOfPath(c.Path);
    // Leaves the helper at the first path that isn't found, because the checks below need a valid
    // index; the rows after it are not looked at.
    ASSERT_TRUE(at.isValid()) << shown;
    EXPECT_EQ(M.KindOf(at), c.Kind) << shown;
    EXPECT_EQ(M.PathOf(at), c.Resolved.isEmpty() ? c.Path : c.Resolved) << shown;
    if (c.Size) {
      EXPECT_EQ(M.SizeOf(at), *c.Size) << shown;
    }
    if (c.Encrypted) {
      EXPECT_EQ(at.data(TZipFsModel::EncryptedRole).toBool(), *c.Encrypted) << shown;
    }
  }
}

// backup/ with a zip archive, a plain folder, a hidden folder and a damaged archive.
class ShellFixture : public ::testing::Test {
 protected:
  // The archive mixes compressed and stored members, a folder entry of its own ("empty/"), folders
  // that exist only in member paths ("docs", "docs/sub") and a name that climbs out with "..".
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(Tmp.isValid());
    Root = Tmp.path();
    Backup = Root + "/backup";
    QDir().mkpath(Backup + "/plain/deeper");
    QDir().mkpath(Backup + "/.hidden");
    WriteFile(Backup + "/plain/one.txt", "1");
    WriteFile(Backup + "/plain/.dotfile", "x");
    WriteFile(Backup + "/bad.zip", "this is not an archive at all");
    ASSERT_TRUE(tools::WriteZip(
        (Backup + "/data.zip").toStdString(),
        {Entry("docs/a.txt", Bytes("alpha"), true), Entry("docs/sub/b.txt", Bytes("bravo!"), false),
         Entry("top.txt", Bytes("t"), true), Entry("empty/", {}, false), Entry("../evil.txt", Bytes("no"), false)}));
  }
  QTemporaryDir Tmp;
  QString Root, Backup;
};

TEST_F(ShellFixture, ArchiveIsAFolderReadOnlyWhenAskedFor) {
  TZipFsModel m;
  m.SetRoot(Root);
  const QModelIndex zip = m.IndexOfPath(Backup + "/data.zip");
  ASSERT_TRUE(zip.isValid());
  EXPECT_EQ(m.KindOf(zip), TShellKind::Archive);
  EXPECT_TRUE(m.IsFolder(zip));
  EXPECT_TRUE(m.hasChildren(zip));
  EXPECT_FALSE(m.IsLoaded(zip));  // listing its folder did not open it
  // The row claims children before it has been read, so a view can offer to open it; the reading
  // is left to fetchMore or Load.
  EXPECT_TRUE(m.canFetchMore(zip));

  // Folders of the archive are made up from member paths; unsafe names are left out.
  EXPECT_EQ(ChildNames(m, zip), (QStringList{"docs", "empty", "top.txt"}));
  const QModelIndex docs = m.IndexOfPath(Backup + "/data.zip/docs");
  ASSERT_TRUE(docs.isValid());
  EXPECT_EQ(m.KindOf(docs), TShellKind::ArchiveFolder);
  EXPECT_EQ(ChildNames(m, docs), (QStringList{"a.txt", "sub"}));
  // This folder has nothing in it and exists only through its own entry, whose name ends in a
  // slash.
  EXPECT_EQ(m.KindOf(m.IndexOfPath(Backup + "/data.zip/empty")), TShellKind::ArchiveFolder);
}

TEST_F(ShellFixture, PathsRunThroughArchives) {
  TZipFsModel m;
  m.SetRoot(Root);
  // Lookup inside an archive ignores case, but the row answers with the stored spelling:
  // DOCS/A.TXT resolves to docs/a.txt. A slash at the end is dropped. The sizes are those of the
  // unpacked data, 5 for "alpha" and 6 for "bravo!".
  ExpectRows(
      m, {
             {Backup + "/data.zip/docs/a.txt", TShellKind::ArchiveFile, 5, Backup + "/data.zip/docs/a.txt"},
             {Backup + "/data.zip/docs/sub/b.txt", TShellKind::ArchiveFile, 6, Backup + "/data.zip/docs/sub/b.txt"},
             {Backup + "/data.zip/DOCS/A.TXT", TShellKind::ArchiveFile, 5, Backup + "/data.zip/docs/a.txt"},
             {Backup + "/data.zip/docs/sub/", TShellKind::ArchiveFolder, std::nullopt, Backup + "/data.zip/docs/sub"},
             {Backup + "/plain/one.txt", TShellKind::File, 1, Backup + "/plain/one.txt"},
             {Backup + "/plain", TShellKind::Folder, std::nullopt, Backup + "/plain"},
         });
  // Root + "-other/x" begins with the same letters as the root but lies beside it, so comparing
  // plain prefixes would be wrong. The member with ".." can't be reached by its bare name either.
  for (const QString& missing :
       {Backup + "/data.zip/docs/none.txt", Backup + "/nothing", Root + "-other/x", Backup + "/data.zip/evil.txt"})
    EXPECT_FALSE(m.IndexOfPath(missing).isValid()) << missing.toStdString();
}

// The window lists the names the restore writes: one decoder serves both.
TEST_F(ShellFixture, ArchiveNamesAreThoseTheRestoreWrites) {
  if (std::system("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  // The script runs inside the backup folder, as the archives looked up below are expected there.
  // The quotes keep a path with blanks in one piece.
  const std::string make = "cd '" + Backup.toStdString() + "' && python3 '" TSR_TEST_DATA "/zip-names-links/make.py'";
  ASSERT_EQ(0, std::system(make.c_str()));
  TZipFsModel m;
  m.SetRoot(Root);
  const QModelIndex names = m.IndexOfPath(Backup + "/names.zip");
  ASSERT_TRUE(names.isValid());
  QStringList expected = {QString::fromUtf8("\u2554\u2550\u2557.txt"), QString::fromUtf8("\u255A\u2550\u255D.txt"),
                          QString::fromUtf8("\u00C5\u03B1.txt"), "%95%5C%8E%86.txt", "%F0%D2.txt"};
  // ChildNames sorts its result, so the expected names need the same order.
  expected.sort();
  EXPECT_EQ(ChildNames(m, names), expected);
  const QModelIndex absolute = m.IndexOfPath(Backup + "/absolute.zip");
  ASSERT_TRUE(absolute.isValid());
  EXPECT_EQ(ChildNames(m, absolute), (QStringList{"plain.txt", "s.txt", "test.txt", "x.txt"}));
}

TEST_F(ShellFixture, DamagedArchiveIsAnEmptyFolder) {
  TZipFsModel m;
  m.SetRoot(Backup);
  const QModelIndex bad = m.IndexOfPath(Backup + "/bad.zip");
  ASSERT_TRUE(bad.isValid());
  // The kind is known before the content has been read, so a damaged file is still an archive
  // here.
  EXPECT_EQ(m.KindOf(bad), TShellKind::Archive);
  EXPECT_TRUE(ChildNames(m, bad).isEmpty());
  // Asked only after loading: by then the model knows there is nothing inside, while an archive
  // not yet read answers true.
  EXPECT_FALSE(m.hasChildren(bad));
}

TEST_F(ShellFixture, ReloadFollowsAnArchiveThatWasWrittenAgain) {
  TZipFsModel m;
  m.SetRoot(Backup);
  const QModelIndex zip = m.IndexOfPath(Backup + "/data.zip");
  // Reads the archive now, so that the model holds old rows when the file is replaced below.
  EXPECT_EQ(ChildNames(m, zip).size(), 3);
  ASSERT_TRUE(tools::WriteZip((Backup + "/data.zip").toStdString(), {Entry("only.txt", Bytes("o"), true)}));
  m.Reload(m.IndexOfPath(Backup + "/data.zip/docs"));  // from inside: the archive is read again
  // The index is looked up anew, since a reload may remove the rows that older indexes refer to.
  EXPECT_EQ(ChildNames(m, m.IndexOfPath(Backup + "/data.zip")), QStringList{"only.txt"});
  EXPECT_FALSE(m.IndexOfPath(Backup + "/data.zip/docs/a.txt").isValid());
}

TEST_F(ShellFixture, ChangesOnDiskArriveByThemselvesWithAutoRefresh) {
  TZipFsModel m;
  m.SetRoot(Backup);
  m.SetAutoRefresh(true);
  const QModelIndex plain = m.IndexOfPath(Backup + "/plain");
  EXPECT_EQ(ChildNames(m, plain), (QStringList{".dotfile", "deeper", "one.txt"}));
  WriteFile(Backup + "/plain/two.txt", "22");
  ASSERT_TRUE(QFile::remove(Backup + "/plain/one.txt"));
  // Looks the folder up on each try, because a refresh may have replaced its row. Both changes
  // were made before the event loop ran again, so once two.txt is listed, one.txt must be gone
  // too.
  EXPECT_TRUE(WaitUntil([&] { return ChildNames(m, m.IndexOfPath(Backup + "/plain")).contains("two.txt"); }));
  EXPECT_EQ(ChildNames(m, m.IndexOfPath(Backup + "/plain")), (QStringList{".dotfile", "deeper", "two.txt"}));
}

TEST_F(ShellFixture, WithoutAutoRefreshOnlyReloadShowsChanges) {
  TZipFsModel m;
  m.SetRoot(Backup);
  const QModelIndex plain = m.IndexOfPath(Backup + "/plain");
  // Loads the folder before the change. Otherwise the listing below would be its first and would
  // show the new folder anyway.
  ChildNames(m, plain);
  QDir().mkpath(Backup + "/plain/newdir");
  // Gives a notification time to arrive, so the next check proves that none is acted on, not just
  // that none has come yet.
  QTest::qWait(50);
  EXPECT_FALSE(ChildNames(m, plain).contains("newdir"));
  m.Reload(plain);
  EXPECT_TRUE(ChildNames(m, plain).contains("newdir"));
}

TEST_F(ShellFixture, RenamingARowRenamesTheFile) {
  TZipFsModel m;
  m.SetRoot(Backup);
  const QModelIndex one = m.IndexOfPath(Backup + "/plain/one.txt");
  ASSERT_TRUE(m.flags(one) & Qt::ItemIsEditable);
  // Editing the row is what renames the file on disk; the checks after it look at the disk first
  // and then at the model.
  EXPECT_TRUE(m.setData(one, QStringLiteral("uno.txt")));
  EXPECT_TRUE(QFile::exists(Backup + "/plain/uno.txt"));
  EXPECT_FALSE(QFile::exists(Backup + "/plain/one.txt"));
  EXPECT_EQ(m.PathOf(m.IndexOfPath(Backup + "/plain/uno.txt")), Backup + "/plain/uno.txt");
  // Members of an archive are not renamed, nor is a name that would leave the folder.
  EXPECT_FALSE(m.flags(m.IndexOfPath(Backup + "/data.zip/top.txt")) & Qt::ItemIsEditable);
  // setData must refuse this itself, as the row is editable and the flags don't stop such a name.
  EXPECT_FALSE(m.setData(m.IndexOfPath(Backup + "/plain/uno.txt"), QStringLiteral("../x.txt")));
}

// A large archive is read in the background: the list says it is busy at
// once and shows every member when the reading is done; the folders inside
// are made when they are opened.
TEST_F(ShellFixture, LargeArchiveIsReadInTheBackground) {
  const QString big = Backup + "/big.zip";
  const QString script = Root + "/make.py";
  // The 30000 members with long names are there to make the directory of the archive large, and
  // the two under "deep" to give it nested folders.
  WriteFile(script,
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    for i in range(30000): z.writestr('member-%05d-with-a-longer-name.txt' % i, b'x')\n"
            "    z.writestr('deep/er/inside.txt', b'12345')\n"
            "    z.writestr('deep/side.txt', b'1')\n");
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + big + "'").toUtf8().constData()), 0);
  // Makes sure the archive is big enough for the background path. If the limit were raised, the
  // test would stop here and not quietly test the direct reading.
  ASSERT_GE(QFileInfo(big).size(), TZipFsModel::kBackgroundArchiveSize);

  TShellTreeView tree;
  TShellListView list;
  tree.SetRoot(Backup);
  tree.SetListView(&list);
  QStringList busy;
  // Connected before the archive is selected, or the first signal would be missed.
  QObject::connect(tree.FsModel(), &TZipFsModel::ArchiveBusy, [&](const QString& Path, bool Busy) {
    busy << (Busy ? "busy " : "done ") + QFileInfo(Path).fileName();
  });
  ASSERT_TRUE(tree.SetPath(big));
  const QLabel* label = list.findChild<QLabel*>(QStringLiteral("laBusy"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(list.ItemCount(), 0);                                               // not read yet: the window goes on
  EXPECT_FALSE(label->isHidden());                                              // and says that it is busy
  // Up to 6000 waits of 10 ms, one minute, but it ends as soon as the rows are there. The count is
  // 30000 and not more because the list shows files only, and "deep" is a folder.
  for (int i = 0; i < 6000 && list.ItemCount() < 30000; ++i) QTest::qWait(10);  // a loaded machine is slow
  ASSERT_EQ(list.ItemCount(), 30000);
  EXPECT_TRUE(label->isHidden());
  // Exactly one start and one end: reading the archive twice, or for the tree and the list
  // separately, would add entries.
  EXPECT_EQ(busy, (QStringList{"busy big.zip", "done big.zip"}));
  // The numbers are padded to five digits, so sorting by name gives the order they were written
  // in.
  EXPECT_EQ(list.Item(0).Name, QStringLiteral("member-00000-with-a-longer-name.txt"));
  EXPECT_EQ(list.Item(29999).Path, big + "/member-29999-with-a-longer-name.txt");

  TZipFsModel& m = *tree.FsModel();
  const QModelIndex deep = m.IndexOfPath(big + "/deep");
  ASSERT_TRUE(deep.isValid());
  EXPECT_FALSE(m.IsLoaded(deep));  // made when opened
  EXPECT_EQ(ChildNames(m, deep), (QStringList{"er", "side.txt"}));
  // Finding this path has to create the folders on the way, and in other letters than the archive
  // uses.
  const QModelIndex inside = m.IndexOfPath(big + "/DEEP/ER/inside.txt");
  ASSERT_TRUE(inside.isValid());
  EXPECT_EQ(m.SizeOf(inside), 5);
}

TEST_F(ShellFixture, TreeShowsWholeNamesWithTooltipsAndArchiveIcons) {
  const QString longName = Backup + "/a-folder-with-a-name-much-wider-than-the-narrow-pane-that-shows-it";
  QDir().mkpath(longName);
  TShellTreeView tree;
  tree.SetRoot(Backup);
  // Much narrower than the name, so the column can hold the whole name only by growing wider than
  // the pane.
  tree.resize(120, 300);
  tree.show();
  ASSERT_TRUE(tree.SetPath(longName));
  // The scroll bar appears with the layout, which waits in the event queue until now.
  QCoreApplication::processEvents();
  const QModelIndex at = tree.currentIndex();
  EXPECT_EQ(at.data(Qt::ToolTipRole).toString(), longName);
  EXPECT_GE(tree.columnWidth(0), tree.fontMetrics().horizontalAdvance(QFileInfo(longName).fileName()));
  EXPECT_TRUE(tree.horizontalScrollBar()->isVisible());  // the name is not cut off for good

  TZipFsModel& m = *tree.FsModel();
  const QIcon archive = m.IndexOfPath(Backup + "/data.zip").data(Qt::DecorationRole).value<QIcon>();
  const QIcon file = m.IndexOfPath(Backup + "/plain/one.txt").data(Qt::DecorationRole).value<QIcon>();
  ASSERT_FALSE(archive.isNull());
  // Icons can't be compared directly, so both are drawn at the same size and the pictures are
  // compared.
  EXPECT_NE(archive.pixmap(16).toImage(), file.pixmap(16).toImage());
}

TEST(NetworkMounts, OnlyNetworkFileSystemsWithEscapesDecoded) {
  const QString mounts = QStringLiteral(
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw,vers=4.2 0 0\n"
      "//nas/share /mnt/My\\040Share cifs rw 0 0\n"
      "user@host:/home /mnt/ssh fuse.sshfs rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "server:/old /mnt/old nfs rw 0 0\n"
      "broken line\n");
  // The type in the third field decides: nfs, nfs4, cifs and fuse.sshfs stay, while ext4, proc and
  // tmpfs go. The order of the table is kept, "\040" is octal for a blank, and a line with too few
  // fields is passed over.
  EXPECT_EQ(ParseNetworkMounts(mounts), (QStringList{"/mnt/nfs", "/mnt/My Share", "/mnt/ssh", "/mnt/old"}));
  EXPECT_TRUE(ParseNetworkMounts(QString()).isEmpty());
}

// The window shows the shared stored files as the command line lists them
// and the mount shows them: the same archives, under any of their names.
TEST(ShellStoredKinds, ArchivesAsTheCommandLineAndTheMountTellThem) {
  EnsureApp();
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  ASSERT_TRUE(test::WriteStoredFixtures(tmp.path().toStdString(), 0));
  TZipFsModel m;
  m.SetRoot(tmp.path());
  // One table gives the expected kind, the encryption mark and whether the archive opens, so a new
  // stored case is checked here without a change to the test.
  for (const test::TStoredCase& c : test::StoredCases()) {
    SCOPED_TRACE(c.Name);
    const QString path = tmp.path() + "/" + QString::fromStdString(c.Name);
    const QModelIndex at = m.IndexOfPath(path);
    ASSERT_TRUE(at.isValid());
    EXPECT_EQ(m.KindOf(at), c.Archive ? TShellKind::Archive : TShellKind::File);
    EXPECT_EQ(at.data(TZipFsModel::EncryptedRole).toBool(), c.Encrypted);
    // Encrypted or not, a file that doesn't open must list nothing, and one that opens has "docs"
    // as its only top folder.
    EXPECT_EQ(ChildNames(m, at), c.Opens ? QStringList{"docs"} : QStringList{});
    const QModelIndex entry = m.IndexOfPath(path + "/docs/a.txt");
    EXPECT_EQ(entry.isValid(), c.Opens);
    if (c.Opens) {
      EXPECT_EQ(m.KindOf(entry), TShellKind::ArchiveFile);
      EXPECT_EQ(m.SizeOf(entry), 5);
    }
  }
}

TEST_F(ShellFixture, TreeShowsFoldersAndArchivesAndDrivesTheList) {
  TShellTreeView tree;
  TShellListView list;
  tree.SetRoot(Backup);
  tree.SetListView(&list);
  EXPECT_EQ(tree.Path(), Backup);
  EXPECT_EQ(tree.SelectedLevel(), 0);

  // Folders only; the damaged archive still counts as a folder; hidden ones on request.
  auto shownChildren = [&] {
    QStringList names;
    const QModelIndex top = tree.model()->index(0, 0);
    while (tree.model()->canFetchMore(top)) tree.model()->fetchMore(top);
    for (int r = 0; r < tree.model()->rowCount(top); ++r) names << tree.model()->index(r, 0, top).data().toString();
    return names;
  };
  EXPECT_EQ(shownChildren(), (QStringList{"bad.zip", "data.zip", "plain"}));  // sorted by name
  tree.SetShowHidden(true);
  EXPECT_EQ(shownChildren(), (QStringList{".hidden", "bad.zip", "data.zip", "plain"}));

  // A path through an archive selects the folder inside it, and the list follows.
  ASSERT_TRUE(tree.SetPath(Backup + "/data.zip/docs"));
  EXPECT_EQ(tree.Path(), Backup + "/data.zip/docs");
  // The level counts rows from the root at 0: data.zip is 1 and docs is 2.
  EXPECT_EQ(tree.SelectedLevel(), 2);
  EXPECT_TRUE(tree.SelectedIsFileSystem());
  // docs also holds the folder "sub", but the list shows files only.
  ASSERT_EQ(list.ItemCount(), 1);
  EXPECT_EQ(list.Item(0).Name, QStringLiteral("a.txt"));
  EXPECT_EQ(list.Item(0).Path, Backup + "/data.zip/docs/a.txt");
  EXPECT_EQ(list.Item(0).Size, 5);

  // A file is not a folder the tree can go to; the selection stays.
  EXPECT_FALSE(tree.SetPath(Backup + "/plain/one.txt"));
  EXPECT_EQ(tree.Path(), Backup + "/data.zip/docs");
  tree.SetShowHidden(false);
  // With hidden folders off, the tree has no row for this one and can't go there.
  EXPECT_FALSE(tree.SetPath(Backup + "/.hidden"));
}

TEST_F(ShellFixture, ListItemsWithPathsAndSelectionStates) {
  WriteFile(Backup + "/plain/B.txt", "bb");
  WriteFile(Backup + "/plain/c.txt", "ccc");
  TShellTreeView tree;
  TShellListView list;
  tree.SetRoot(Backup);
  tree.SetListView(&list);
  list.SetMultiSelect(true);
  ASSERT_TRUE(tree.SetPath(Backup + "/plain"));

  // Files only, hidden ones included, sorted by name without regard to case.
  QStringList names;
  for (const TShellListItem& it : list.Items()) names << it.Name;
  EXPECT_EQ(names, (QStringList{".dotfile", "B.txt", "c.txt", "one.txt"}));
  list.SetShowHidden(false);
  EXPECT_EQ(list.ItemCount(), 3);

  ASSERT_TRUE(list.SelectName("c.txt"));
  // The second argument adds to the selection; without it, c.txt would no longer be selected.
  ASSERT_TRUE(list.SelectName("B.txt", true));
  std::vector<QString> selected = list.SelectedPaths();
  // The order of the selected paths isn't what is tested, so they are sorted first.
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<QString>{Backup + "/plain/B.txt", Backup + "/plain/c.txt"}));
  for (const TShellListItem& it : list.Items()) EXPECT_EQ(it.Selected, it.Name != "one.txt") << it.Name.toStdString();

  // Sorting by size descending.
  list.sortByColumn(TZipFsModel::colSize, Qt::DescendingOrder);
  names.clear();
  for (const TShellListItem& it : list.Items()) names << it.Name;
  // The sizes are 3, 2 and 1 bytes, an order that sorting by name in either direction would not
  // give.
  EXPECT_EQ(names, (QStringList{"c.txt", "B.txt", "one.txt"}));

  // Selection survives a refresh; a new file shows after it.
  WriteFile(Backup + "/plain/d.txt", "dddd");
  list.Refresh();
  EXPECT_EQ(list.ItemCount(), 4);
  EXPECT_EQ(list.SelectedPaths().size(), 2u);
}

TEST_F(ShellFixture, DesktopRootHoldsThePlacesAndComputer) {
  TShellTreeView tree;
  tree.SetRoot(QString::fromLatin1(rfDesktop));
  // Set before the rows are fetched, so hidden folders on the desktop are part of the listing.
  tree.SetShowHidden(true);
  const QModelIndex top = tree.model()->index(0, 0);
  while (tree.model()->canFetchMore(top)) tree.model()->fetchMore(top);
  QStringList names;
  for (int r = 0; r < tree.model()->rowCount(top); ++r) names << tree.model()->index(r, 0, top).data().toString();
  EXPECT_TRUE(names.contains(QStringLiteral("Computer")));
  EXPECT_TRUE(names.contains(QStringLiteral("Network")));
  // Any folder of the system is reachable through "Computer".
  ASSERT_TRUE(tree.SetPath(Backup + "/data.zip/docs/sub"));
  EXPECT_EQ(tree.Path(), Backup + "/data.zip/docs/sub");
  // Network is a place without a path of its own.
  tree.SetRoot(QString::fromLatin1(rfNetwork));
  // With no path there is nothing a caller could use as a folder, and the tree says so in both
  // ways.
  EXPECT_FALSE(tree.SelectedIsFileSystem());
  EXPECT_TRUE(tree.Path().isEmpty());
}

TEST_F(ShellFixture, PlacesAppearOnceWhenTheDesktopIsTheHomeFolder) {
  // a home without a Desktop folder: the desktop falls back to the home itself
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  QDir().mkpath(Root + "/home/Documents");
  // Must be set before the tree is built, as the places are looked up from the environment. The
  // config folder is moved as well, because the desktop's own folder settings are read from there.
  qputenv("HOME", (Root + "/home").toUtf8());
  qputenv("XDG_CONFIG_HOME", (Root + "/home/.config").toUtf8());
  TShellTreeView tree;
  tree.SetRoot(QString::fromLatin1(rfDesktop));
  const QModelIndex top = tree.model()->index(0, 0);
  while (tree.model()->canFetchMore(top)) tree.model()->fetchMore(top);
  QStringList names;
  for (int r = 0; r < tree.model()->rowCount(top); ++r) names << tree.model()->index(r, 0, top).data().toString();
  qputenv("HOME", oldHome);
  qputenv("XDG_CONFIG_HOME", oldConfig);
  // Documents is a place and also a folder inside the home that serves as desktop here, so it
  // could turn up twice.
  EXPECT_EQ(names.count(QStringLiteral("Documents")), 1) << names.join(",").toStdString();
}

// What a Windows user sees and types, and the model's form of it; the
// computer's row holds the drives there.
TEST(WindowsPaths, ShownAndModelForms) {
  const struct {
    const char* Model;
    const char* Shown;
  } both[] = {
      {"C:/", "C:\\"},
      {"E:/Backup/mirror", "E:\\Backup\\mirror"},
      {"E:/Backup/mirror/docs/letter.txt.enc", "E:\\Backup\\mirror\\docs\\letter.txt.enc"},
      {"//server/share/x", "\\\\server\\share\\x"},
  };
  // Each pair is checked in both directions, so a path survives being shown and typed in again.
  for (const auto& c : both) {
    EXPECT_EQ(WindowsShownPath(QString::fromUtf8(c.Model)), QString::fromUtf8(c.Shown));
    EXPECT_EQ(WindowsModelPath(QString::fromUtf8(c.Shown)), QString::fromUtf8(c.Model));
  }
  // typed forms that name the same
  const std::pair<const char*, const char*> typed[] = {
      {"\\\\?\\D:\\", "D:/"}, {"\\\\?\\D:\\a", "D:/a"}, {"d:\\x", "D:/x"}, {"D:", "D:/"}, {"D:/y", "D:/y"},
  };
  // The long-path prefix is dropped, the drive letter becomes a capital, and a bare "D:" gets the
  // slash of its root. A path already in the model's form is left as it is.
  for (const auto& [in, model] : typed)
    EXPECT_EQ(WindowsModelPath(QString::fromUtf8(in)), QString::fromUtf8(model)) << in;
  for (const char* p : {"/", "/home/x"}) {
    EXPECT_TRUE(LiesOnComputer(QString::fromUtf8(p), false)) << p;
    EXPECT_TRUE(LiesOnComputer(QString::fromUtf8(p), true)) << p;
  }
  // The flag decides whether drive paths belong to the computer's row: "C:/" does with true and
  // does not with false, while a path starting with "/" does in both cases.
  for (const char* p : {"C:/", "E:/Backup"}) {
    EXPECT_FALSE(LiesOnComputer(QString::fromUtf8(p), false)) << p;
    EXPECT_TRUE(LiesOnComputer(QString::fromUtf8(p), true)) << p;
  }
  EXPECT_FALSE(LiesOnComputer(QStringLiteral("relative"), true));
#ifndef _WIN32
  EXPECT_EQ(ShownPath(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
  EXPECT_EQ(ModelPath(QStringLiteral("/a\\b")), QStringLiteral("/a\\b"));  // "\" is a letter of a name here
#endif
}

#ifndef _WIN32
// Folders deeper than PATH_MAX, as a restore writes them, open in the tree
// like any other: their rows, a file's size, and an archive in them.
TEST_F(ShellFixture, FoldersLongerThanPathMaxOpen) {
  const QString zipAt = Root + "/short.zip";
  // Written at a short path first; its bytes are then handed to MakeDeepTree, which puts them at
  // the bottom of the tree.
  ASSERT_TRUE(tools::WriteZip(zipAt.toStdString(), {Entry("docs/a.txt", Bytes("alpha"), true)}));
  QFile zipFile(zipAt);
  ASSERT_TRUE(zipFile.open(QIODevice::ReadOnly));
  const std::string zipBytes = zipFile.readAll().toStdString();
  const QString deep = QString::fromStdString(uitest::MakeDeepTree(
      Backup.toStdString(), 22, {{"one.txt", "12345"}, {"c.txt.enc", "x"}, {"data.zip", zipBytes}}));
  // Counted in bytes, as the system does. PATH_MAX is 4096 on Linux, so the folder is beyond it
  // even before a file name is added.
  ASSERT_GT(deep.toUtf8().size(), 4400);
  const QString parent = deep.left(deep.lastIndexOf(u'/'));

  TZipFsModel m;
  m.SetRoot(Root);
  // An empty resolved path means the row must answer with the path asked for. Only c.txt.enc
  // carries the encrypted mark, and the archive's size is that of the zip file itself.
  ExpectRows(m, {
                    {parent, TShellKind::Folder, 0, {}, false},
                    {deep, TShellKind::Folder, 0, {}, false},
                    {deep + "/one.txt", TShellKind::File, 5, {}, false},
                    {deep + "/c.txt.enc", TShellKind::File, 1, {}, true},
                    {deep + "/data.zip", TShellKind::Archive, static_cast<qint64>(zipBytes.size()), {}, false},
                    {deep + "/data.zip/docs/a.txt", TShellKind::ArchiveFile, 5, {}, false},
                });
  EXPECT_EQ(ChildNames(m, m.IndexOfPath(deep)), (QStringList{"c.txt.enc", "data.zip", "one.txt"}));
  // The + 1 skips the slash, which leaves the bare name of the deepest folder.
  EXPECT_EQ(ChildNames(m, m.IndexOfPath(parent)), QStringList{deep.mid(parent.size() + 1)});
  EXPECT_FALSE(m.IndexOfPath(deep + "/nothing").isValid());
  uitest::RemoveTree(Root.toStdString() + "/backup");  // too deep for QTemporaryDir
}
#endif

}  // namespace
}  // namespace tsr
