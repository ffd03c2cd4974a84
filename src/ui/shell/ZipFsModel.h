// The file system as a tree model in which zip archives are folders too, so
// a path can run through an archive: backup/data.zip/docs/a.txt. Folders and
// archives are read only when a view asks for their children.
#pragma once
#include <QAbstractItemModel>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QThread;

namespace tsr {

struct TArchiveIndex;

enum class TShellKind {
  Virtual,        // a place without a path of its own (Network)
  Folder,         // a directory of the file system
  Archive,        // a zip archive, shown as a folder
  ArchiveFolder,  // a folder inside an archive
  File,           // a file of the file system
  ArchiveFile,    // a member of an archive
};

// The tops of the tree (the roots of a shell view).
inline constexpr const char* rfDesktop = "rfDesktop";
inline constexpr const char* rfPersonal = "rfPersonal";
inline constexpr const char* rfMyComputer = "rfMyComputer";
inline constexpr const char* rfNetwork = "rfNetwork";

// Mount points of network file systems (nfs, cifs, smb, sshfs, ...) listed
// in a text in the format of /proc/mounts; octal escapes are decoded.
QStringList ParseNetworkMounts(const QString& MountsText);
// The same for this system, read from /proc/mounts.
QStringList NetworkMounts();
// Archive or File for the file at Path named Name, as the command line and
// the mount tell it (engine/StoredFile.h).
TShellKind FileKindOf(const QString& Path, const QString& Name);

class TZipFsModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { colName = 0, colSize, colType, colModified, colCount };
  enum Role {
    PathRole = Qt::UserRole + 1,  // QString: full path ("" for Virtual)
    KindRole,                     // int: TShellKind
    HiddenRole,                   // bool: name begins with "."
    IsFolderRole,                 // bool: Virtual, Folder, Archive or ArchiveFolder
    IsLinkRole,                   // bool: a symbolic link
    SortRole,                     // a key that sorts the column
    SizeValueRole,                // qint64: size in bytes
    EncryptedRole,                // bool: stored encrypted (a password is asked)
  };

  explicit TZipFsModel(QObject* Parent = nullptr);
  ~TZipFsModel() override;

  // rfDesktop, rfPersonal, rfMyComputer, rfNetwork or a folder's path. The
  // root is the one top row of the model; rfDesktop holds the user's places
  // (home, documents, Computer = "/", Network) and the desktop's folders.
  void SetRoot(const QString& Root);
  const QString& Root() const { return FRoot; }

  // Watches every folder that has been read and reloads it on a change.
  void SetAutoRefresh(bool On);
  bool AutoRefresh() const { return FAutoRefresh; }

  // The row of Path (a folder, archive, file or member, through archives),
  // reading folders on the way; invalid when it is not below the root.
  QModelIndex IndexOfPath(const QString& Path);
  QString PathOf(const QModelIndex& Index) const;
  TShellKind KindOf(const QModelIndex& Index) const;
  bool IsFolder(const QModelIndex& Index) const;
  bool IsFileSystem(const QModelIndex& Index) const;  // everything but Virtual
  bool IsLink(const QModelIndex& Index) const;
  bool IsHidden(const QModelIndex& Index) const;
  qint64 SizeOf(const QModelIndex& Index) const;
  // The row's name without a copy (sorting and filtering of large folders).
  const QString& NameOf(const QModelIndex& Index) const;
  QDateTime ModifiedOf(const QModelIndex& Index) const;
  // Reads the children of Index now (a no-op when they are read).
  void Load(const QModelIndex& Index);
  // The same, except that an archive of kBackgroundArchiveSize bytes or more
  // is read on a thread of its own: its rows come later, with ArchiveBusy.
  void LoadAsync(const QModelIndex& Index);
  // An archive whose reading in the background is not done yet.
  bool IsPending(const QModelIndex& Index) const;
  static constexpr qint64 kBackgroundArchiveSize = 1 << 20;
  // The folders of the archive at Path (an empty one when it cannot be read);
  // safe on any thread.
  static std::shared_ptr<const TArchiveIndex> ReadArchiveIndex(const QString& Path);
  bool IsLoaded(const QModelIndex& Index) const;
  // Reads the folder or archive at Index again and brings its rows up to date.
  void Reload(const QModelIndex& Index);

  // QAbstractItemModel
  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
  bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& Parent) const override;
  void fetchMore(const QModelIndex& Parent) override;

  struct TNode;

 signals:
  // A folder's rows were read again (after a change on disk or Reload).
  void FolderReloaded(const QModelIndex& Index);
  // A large archive is being read in the background (Busy), or its rows are there.
  void ArchiveBusy(const QString& Path, bool Busy);

 private:
  TNode* NodeOf(const QModelIndex& Index) const;
  QModelIndex IndexOfNode(TNode* Node, int Column = 0) const;
  void ReadChildren(TNode* Node, std::vector<std::unique_ptr<TNode>>& Out) const;
  void RowsFromIndex(TNode* Node, std::vector<std::unique_ptr<TNode>>& Out) const;
  void InsertArchiveRows(TNode* Node);
  void ArchiveRead(const QString& Path, int Request, std::shared_ptr<const TArchiveIndex> Index);
  void Merge(TNode* Node, std::vector<std::unique_ptr<TNode>> Fresh);
  void Watch(TNode* Node);
  void OnDirectoryChanged(const QString& Path);
  TNode* FindLoadedFolder(TNode* From, const QString& Path) const;

  std::unique_ptr<TNode> FInvisible;
  QString FRoot;
  bool FAutoRefresh = false;
  QFileSystemWatcher* FWatcher = nullptr;
  int FLastRequest = 0;
  std::vector<QThread*> FReaders;
};

// Paths in the window. The model keeps Qt's form ("C:/a/b"; "/" is the
// computer, whose rows are the drives on Windows); a Windows user sees and
// types "C:\a\b", also "\\?\C:\a". The Windows forms are plain functions,
// so that they are tested everywhere; ShownPath and ModelPath apply them on
// Windows only.
QString WindowsShownPath(const QString& ModelPath);
QString WindowsModelPath(const QString& Typed);
QString ShownPath(const QString& ModelPath);
QString ModelPath(const QString& Typed);
// True when Path lies below the computer's row: "/x" anywhere, "C:/x" on Windows.
bool LiesOnComputer(const QString& Path, bool Windows);

}  // namespace tsr
