// Where the zip-aware model's rows come from: folders of the file system,
// network mounts, and the central directory of an archive.
#include "ui/shell/ZipFsModel.h"

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <climits>
#include <map>

#include "engine/EngineSupport.h"
#include "engine/StoredFile.h"
#include "startup/PlaceHolders.h"
#include "ui/AppStart.h"
#include "ui/dialogs/DialogText.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "ui/shell/ZipFsNode.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipEntry.h"

namespace tsr {

namespace {

// Looked up with the type already in lower case. Only whole names match here; ParseNetworkMounts
// also takes anything that begins with "nfs" or "smb", so a further version of those two needs no
// entry.
const QStringList& NetworkTypes() {
  static const QStringList types = {
      QStringLiteral("nfs"),        QStringLiteral("nfs4"),           QStringLiteral("cifs"),
      QStringLiteral("smbfs"),      QStringLiteral("smb3"),           QStringLiteral("ncpfs"),
      QStringLiteral("fuse.sshfs"), QStringLiteral("sshfs"),          QStringLiteral("9p"),
      QStringLiteral("afs"),        QStringLiteral("davfs"),          QStringLiteral("fuse.davfs2"),
      QStringLiteral("glusterfs"),  QStringLiteral("fuse.glusterfs"), QStringLiteral("ceph"),
      QStringLiteral("fuse.rclone")};
  return types;
}

// /proc/mounts escapes blanks and the like as \ooo.
QString DecodeMountField(const QString& Field) {
  // Works on bytes, because one escape stands for one byte and a letter outside ASCII may be
  // written as several of them. The text is put together from UTF-8 only when all bytes are there.
  const QByteArray raw = Field.toUtf8();
  QByteArray out;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    // The bound makes sure that three more bytes follow: in "a\040b" (6 bytes) the backslash is at
    // 1 and 4 < 6 holds. A backslash with fewer bytes or other characters behind it is copied as
    // it stands.
    if (raw[i] == '\\' && i + 3 < raw.size()) {
      const QByteArray oct = raw.mid(i + 1, 3);
      const bool digits = std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; });
      if (digits) {
        out.append(static_cast<char>(oct.toInt(nullptr, 8)));
        // Skips the three digits; the loop's own step passes the backslash. "\040" is octal for
        // 32, so it leaves one blank in the output.
        i += 3;
        continue;
      }
    }
    out.append(raw[i]);
  }
  return QString::fromUtf8(out);
}

// A file's or folder's row read through the file layer, for any length.
void FillFromFileLayer(zipfs::TNode& N, bool IsDir, uint32_t Time) {
  // Path and Name must be set before the call, since everything else is derived from them.
  const std::string p = N.Path.toStdString();
  const int attr = FileGetAttrLong(p, false);
  // -1 reports a failure but has every bit set, so without the first test an unreadable entry
  // would show as a link.
  N.Link = attr != -1 && (attr & faReparsePoint) != 0;
  // A time of 0 means that none is known; it gives an invalid date instead of 1 January 1970.
  N.Modified = Time ? QDateTime::fromSecsSinceEpoch(Time) : QDateTime();
  if (IsDir) {
    N.Kind = TShellKind::Folder;
  } else {
    N.Kind = FileKindOf(N.Path, N.Name);
    N.Size = GetFileSize64(p);
    N.Encrypted = N.Kind == TShellKind::File && zipfs::IsEncryptedName(N.Name);
  }
}

}  // namespace

namespace zipfs {

// The first test spares most paths the conversion. A UTF-16 unit takes at most 3 bytes in UTF-8,
// so with a PATH_MAX of 4096 a path below 1024 units has at most 3069 bytes and must fit. The
// limit counts the closing zero byte, hence >= and not >.
bool BeyondWholePaths(const QString& Path) { return Path.size() >= PATH_MAX / 4 && Path.toUtf8().size() >= PATH_MAX; }

QString CleanPath(const QString& Path) {
  if (Path.isEmpty()) return Path;
  // ModelPath comes first, so that on Windows the backslashes are slashes before "..", "." and
  // doubled slashes are folded. This works on the text alone: links are not resolved, so two ways
  // to one folder stay two paths.
  return QDir::cleanPath(ModelPath(Path));
}

QString JoinPath(const QString& Dir, const QString& Name) {
  // The roots "/" and "C:/" already end in a slash: "/" and "etc" give "/etc", not "//etc".
  return Dir.endsWith(u'/') ? Dir + Name : Dir + u'/' + Name;
}

// An invalid date comes back when the DOS value cannot be converted.
QDateTime DosToDateTime(uint32_t Dos) {
  int64_t secs = 0;
  if (!DosDateTimeToUnixSeconds(Dos, secs)) return {};
  return QDateTime::fromSecsSinceEpoch(secs);
}

QFileIconProvider& Icons() {
  static QFileIconProvider provider;
  return provider;
}

bool IsEncryptedName(const QString& Name) {
  return Name.endsWith(QLatin1String(".enc"), Qt::CaseInsensitive) ||
         Name.endsWith(QLatin1String(".gze"), Qt::CaseInsensitive);
}

// The name is given apart from the path because a place may carry a label of its own, as "/" does
// with "Computer". Parent stays null; whoever puts the row into the tree has to set it.
std::unique_ptr<TNode> MakeFsNode(const QString& Path, const QString& Name) {
  auto n = std::make_unique<TNode>();
  n->Path = Path;
  n->Name = Name;
  n->Hidden = Name.startsWith(u'.');
  if (BeyondWholePaths(Path)) {
    const std::string p = Path.toStdString();
    TFileTime t;
    GetFileSizeAndWriteTime(p, t);
    FillFromFileLayer(*n, DirectoryExistsLong(p), FileTimeToUnixTime(t));
    return n;
  }
  const QFileInfo fi(Path);
  // isSymLink asks about the link itself, while isDir, lastModified and size follow it. A link to
  // a folder is therefore a Folder with Link set and can be opened like one.
  n->Link = fi.isSymLink();
  n->Modified = fi.lastModified();
  if (fi.isDir()) {
    n->Kind = TShellKind::Folder;
  } else {
    n->Kind = FileKindOf(Path, Name);
    n->Size = fi.size();
    n->Encrypted = n->Kind == TShellKind::File && IsEncryptedName(Name);
  }
  return n;
}

std::unique_ptr<TNode> MakeNetworkNode() {
  auto n = std::make_unique<TNode>();
  // Path stays empty, so Key() tells this row by "v:" and its name.
  n->Kind = TShellKind::Virtual;
  n->Name = TrDialogs("Network");
  return n;
}

}  // namespace zipfs

using namespace zipfs;

QStringList ParseNetworkMounts(const QString& MountsText) {
  QStringList out;
  for (const QString& line : MountsText.split(u'\n', Qt::SkipEmptyParts)) {
    // Fields are split before they are decoded, so an escaped blank cannot cut a path in two:
    // "srv:/x /mnt/my\040docs nfs4 rw 0 0" has the type nfs4 in f[2] and gives "/mnt/my docs" from
    // f[1].
    const QStringList f = line.split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
    if (f.size() < 3) continue;
    const QString type = f[2].toLower();
    bool net = NetworkTypes().contains(type) || type.startsWith(QStringLiteral("nfs")) ||
               type.startsWith(QStringLiteral("smb"));
    if (!net) continue;
    const QString dir = DecodeMountField(f[1]);
    // A folder that is mounted over more than once gives one row, at its first position.
    if (!out.contains(dir)) out << dir;
  }
  return out;
}

QStringList NetworkMounts() {
  QFile f(QStringLiteral("/proc/mounts"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return ParseNetworkMounts(QString::fromUtf8(f.readAll()));
}

TShellKind FileKindOf(const QString& Path, const QString& Name) {
  // a name a zip may go under is looked inside; any other name decides alone
  return IsStoredArchive(Path.toStdString(), Name.toStdString(), TArchiveLook::ByName) ? TShellKind::Archive
                                                                                       : TShellKind::File;
}

// Fills Out and leaves Node->Children alone, so that the caller decides how the new rows enter the
// tree. The rows have no Parent yet. Archives and their folders get nothing here; RowsFromIndex
// makes their rows.
void TZipFsModel::ReadChildren(TNode* Node, std::vector<std::unique_ptr<TNode>>& Out) const {
  Out.clear();
  // Only the top row of the desktop view gets the places. The same folder reached further down,
  // say through Computer, is listed plainly.
  const bool desktopTop = FRoot == QLatin1String(rfDesktop) && Node->Parent == FInvisible.get();
  QStringList seen{Node->Path};  // places listed once, also when the desktop is the home folder
  if (desktopTop) {
    // The user's places first, then the desktop folder's own entries.
    auto addPlace = [&](const QString& Path, const QString& Name) {
      const QString p = CleanPath(Path);
      // Drops a place that is missing, is no folder or is already listed, for example when
      // documents and home are the same folder.
      if (p.isEmpty() || seen.contains(p) || !QFileInfo(p).isDir()) return;
      seen << p;
      auto n = MakeFsNode(p, Name);
      n->Hidden = false;
      // Counts the places really added: with home and documents present they get 0 and 1, Computer
      // 2 and Network 3; without documents, Computer moves up to 1.
      n->PlaceOrder = static_cast<int>(Out.size());
      Out.push_back(std::move(n));
    };
    addPlace(QDir::homePath(), QFileInfo(QDir::homePath()).fileName());
    const QString docs = QString::fromStdString(GetSpecialFolder(TSpecialFolder::Personal));
    addPlace(docs, QFileInfo(docs).fileName());
    addPlace(QStringLiteral("/"), TrDialogs("Computer"));
    auto net = MakeNetworkNode();
    net->PlaceOrder = static_cast<int>(Out.size());
    Out.push_back(std::move(net));
  }
  if (Node->Kind == TShellKind::Virtual) {
    for (const QString& m : NetworkMounts()) {
      // The whole path serves as the name, so that mounts ending in the same folder name can be
      // told apart.
      auto n = MakeFsNode(m, m);
      n->Hidden = false;
      Out.push_back(std::move(n));
    }
    return;
  }
  if (Node->Kind != TShellKind::Folder) return;
#ifdef _WIN32
  if (Node->Path == QLatin1String("/")) {
    // Windows has no "/": the computer holds the drives (GetLogicalDrives)
    for (const QFileInfo& d : QDir::drives()) {
      const QString root = CleanPath(d.absoluteFilePath());  // "C:/"
      auto n = MakeFsNode(root, root.left(2));
      n->Hidden = false;
      Out.push_back(std::move(n));
    }
    return;
  }
#endif
  if (BeyondWholePaths(Node->Path)) {
    std::vector<engine::TDirEntry> entries;
    if (!engine::ListFolder(Node->Path.toStdString(), entries, false, std::string(), true)) return;
    Out.reserve(entries.size());
    for (const engine::TDirEntry& e : entries) {
      auto n = std::make_unique<TNode>();
      n->Name = QString::fromStdString(e.Name);
      n->Path = JoinPath(Node->Path, n->Name);
      n->Hidden = n->Name.startsWith(u'.');
      // The kind and time come from the listing; links, sizes and archives are looked up by path,
      // so Name and Path are set above.
      FillFromFileLayer(*n, e.IsDir, e.Time);
      if (n->Link && !e.IsDir && !FileExistsLong(n->Path.toStdString())) continue;  // dangling link
      Out.push_back(std::move(n));
    }
    return;
  }
  QDir dir(Node->Path);
  // Hidden entries are read too and only marked on their rows, which leaves hiding them to the
  // view. System adds sockets, devices and, on Unix, broken links, which the loop drops again.
  const QFileInfoList list =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  for (const QFileInfo& fi : list) {
    if (fi.isSymLink() && !fi.exists()) continue;  // dangling link
    const QString path = JoinPath(Node->Path, fi.fileName());
    // Compared in the clean form, because that is what seen holds. A place that also lies on the
    // desktop is not listed a second time.
    if (desktopTop && seen.contains(CleanPath(path))) continue;
    Out.push_back(MakeFsNode(path, fi.fileName()));
  }
}

std::shared_ptr<const TArchiveIndex> TZipFsModel::ReadArchiveIndex(const QString& Path) {
  // Folders that have no entry of their own are made up from the paths below
  // them; a file and a folder of the same name are two rows.
  auto idx = std::make_shared<TArchiveIndex>();
  auto folderAt = [&idx](const QString& Rel) {
    // The lookup inserts a null entry for a new path, filled through the reference before the hash
    // changes again. Store owns the folders one by one, so pointers to them stay valid while Store
    // and ByPath grow.
    TArchiveIndex::TFolder*& f = idx->ByPath[Rel];
    if (!f) {
      idx->Store.push_back(std::make_unique<TArchiveIndex::TFolder>());
      f = idx->Store.back().get();
    }
    return f;
  };
  TArchiveIndex::TFolder* top = folderAt(QString());
  // A damaged or unreadable archive shows as an empty folder.
  const auto empty = [] {
    auto index = std::make_shared<TArchiveIndex>();
    index->Store.push_back(std::make_unique<TArchiveIndex::TFolder>());
    index->ByPath.insert(QString(), index->Store.back().get());
    return index;
  };
  try {
    TZipRead zip(Path.toStdString());
    if (!zip.ReadDirectory().Ok()) return empty();
    const TZipFileList& list = zip.Directory();
    for (int i = 0; i < list.Count(); ++i) {
      const TPkHeader* h = list.Objects(i);
      const std::string& raw = list.Strings(i);
      const QString name = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
      const QStringList parts = name.contains(u'/') ? name.split(u'/', Qt::SkipEmptyParts) : QStringList{name};
      // Such parts would give row paths that CleanPath folds into the path of another place, so
      // these members get no row.
      if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral("."))) continue;
      TArchiveIndex::TFolder* at = top;
      QString rel;
      for (qsizetype k = 0; k < parts.size(); ++k) {
        const bool last = k + 1 == parts.size();
        // For "docs/a.txt" the part "docs" is a folder because more follows, and "a.txt" is a
        // file. In "docs/" the only part is the last one, and IsDir makes it a folder.
        const bool folder = !last || h->IsDir;
        QHash<QString, int>& names = folder ? at->Folders : at->Files;
        auto it = names.constFind(parts[k]);
        int child = 0;
        if (it == names.cend()) {
          child = static_cast<int>(at->Children.size());
          TArchiveIndex::TChild c;
          c.Name = parts[k];
          c.Folder = folder;
          at->Children.push_back(std::move(c));
          names.insert(parts[k], child);
        } else {
          child = *it;
        }
        if (last) {
          // A name that occurs twice keeps one row with the values of the later entry. A folder
          // made up from a path below it has no time until its own entry turns up, which may come
          // later in the directory.
          TArchiveIndex::TChild& c = at->Children[static_cast<size_t>(child)];
          c.HasTime = true;
          c.Time = h->TimeStamp;
          if (!folder) {
            c.Size = static_cast<qint64>(h->USize);
            c.Encrypted = h->Encrypted();
          }
        }
        if (!folder) break;
        rel = rel.isEmpty() ? parts[k] : rel + u'/' + parts[k];
        // Registers the folder even when nothing follows, so that an empty one can be found in
        // ByPath as well.
        at = folderAt(rel);
      }
    }
    // the names were hashed only to build the folders
    for (auto& f : idx->Store) {
      f->Files = {};
      f->Folders = {};
      f->Children.shrink_to_fit();
    }
  } catch (const std::exception&) {
    // A fresh index is returned, not the partly filled one, so a failure halfway shows no rows at
    // all.
    return empty();
  }
  return idx;
}

void TZipFsModel::RowsFromIndex(TNode* Node, std::vector<std::unique_ptr<TNode>>& Out) const {
  Out.clear();
  TNode* archive = Node;
  while (archive && archive->Kind == TShellKind::ArchiveFolder) archive = archive->Parent;
  if (!archive || archive->Kind != TShellKind::Archive || !archive->Index) return;
  // The 1 skips the slash: below "/b/data.zip" the node "/b/data.zip/docs" gives "docs", the form
  // of the keys in ByPath. The archive itself looks up the empty key.
  const QString rel = Node == archive ? QString() : Node->Path.mid(archive->Path.size() + 1);
  const TArchiveIndex::TFolder* folder = archive->Index->ByPath.value(rel, nullptr);
  if (!folder) return;
  Out.reserve(folder->Children.size());
  for (const TArchiveIndex::TChild& c : folder->Children) {
    auto n = std::make_unique<TNode>();
    n->Name = c.Name;
    n->Path = JoinPath(Node->Path, c.Name);
    n->Kind = c.Folder ? TShellKind::ArchiveFolder : TShellKind::ArchiveFile;
    n->Hidden = c.Name.startsWith(u'.');
    // a folder's rows are made when it is opened; an empty one has none to make
    n->Loaded = !c.Folder;
    if (c.Folder) {
      const TArchiveIndex::TFolder* sub =
          archive->Index->ByPath.value(rel.isEmpty() ? c.Name : rel + u'/' + c.Name, nullptr);
      n->Loaded = !sub || sub->Children.empty();
    }
    n->Size = c.Size;
    n->DosTime = c.Time;
    n->HasDosTime = c.HasTime;
    n->Encrypted = c.Encrypted;
    n->Parent = Node;
    // Right as long as the rows enter Node->Children in this order; Row() checks the hint and
    // searches when it no longer fits.
    n->RowHint = static_cast<int>(Out.size());
    Out.push_back(std::move(n));
  }
}

QString WindowsShownPath(const QString& ModelPath) {
  QString p = ModelPath;
  p.replace(u'/', u'\\');
  return p;
}

QString WindowsModelPath(const QString& Typed) {
  QString p = Typed;
  // Must come first, as the tests below know only slashes: "\\?\c:\a" turns into "//?/c:/a", then
  // "c:/a" and at last "C:/a".
  p.replace(u'\\', u'/');
  // the long form names the same file: "//?/C:/a" is "C:/a"
  if (p.startsWith(QLatin1String("//?/")) && WindowsDriveRootLength(p.mid(4).toStdString()) == 3) p = p.mid(4);
  if (p.size() == 2 && p[1] == u':' && p[0].isLetter()) p += u'/';          // "C:" alone is the drive
  if (WindowsDriveRootLength(p.toStdString()) == 3) p[0] = p[0].toUpper();  // one row per drive
  return p;
}

#ifdef _WIN32
QString ShownPath(const QString& ModelPath) { return WindowsShownPath(ModelPath); }
QString ModelPath(const QString& Typed) { return WindowsModelPath(Typed); }
#else
// Outside Windows a backslash is an ordinary character in a file name, so paths pass unchanged
// both ways.
QString ShownPath(const QString& ModelPath) { return ModelPath; }
QString ModelPath(const QString& Typed) { return Typed; }
#endif

bool LiesOnComputer(const QString& Path, bool Windows) {
  return Path.startsWith(u'/') || (Windows && WindowsDriveRootLength(Path.toStdString()) == 3);
}

}  // namespace tsr
