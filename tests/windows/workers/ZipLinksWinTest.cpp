// Link entries on Windows: every one is refused with its reason, the ones
// inside the target as well as those that would lead out of it, and nothing
// is left where the link would have gone.
#include <gtest/gtest.h>

#include "support/WinTestSupport.h"
#include "platform/FileLayer.h"
#include "workers/ZipTestSupport.h"
#include "format/zip/ZipEntry.h"

namespace tsr {
namespace {

using namespace tsr::ziptest;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kUnixLink = 0120777u << 16;  // S_IFLNK | 0777 in the high half

TEST(ZipLinksWin, LinkEntriesAreRefusedAndLeaveNothing) {
  struct Case {
    const char* Entry;
    const char* Text;
    const char* Reason;
  };
  const Case cases[] = {
      {"sub/rel", "../top.txt", "links are not made on Windows"},
      {"same", "top.txt", "links are not made on Windows"},
      {"up", "../outside", "leads outside the target folder"},
      {"abs", "/etc/passwd", "leads outside the target folder"},
  };
  std::vector<RawEntry> entries = {RawEntry("top.txt", Bytes{'t', 'o', 'p'})};
  for (const Case& c : cases) {
    RawEntry e(c.Entry, Bytes(c.Text, c.Text + std::char_traits<char>::length(c.Text)));
    e.MadeBy = 0x0314;  // Unix
    e.ExtAttr = kUnixLink;
    entries.push_back(e);
  }
  wintest::TTempDir t;
  test::WriteFileBytes(t / "z.zip", BuildRaw(entries));
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  const std::string root = t / "out";
  ASSERT_TRUE(ForceDirectoriesLong(root + "\\sub"));
  ASSERT_TRUE(ZipOk(zip.ExtractToFile(*zip.Directory().Objects(0), root + "\\top.txt")));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Entry);
    const TPkHeader& h = *zip.Directory().Objects(static_cast<int>(i + 1));
    ASSERT_TRUE(h.IsLink());
    const std::string message = zip.ExtractLink(h, root, c.Entry).Text;
    EXPECT_NE(std::string::npos, message.find(c.Reason)) << message;
    std::string path = root + "\\" + c.Entry;
    for (char& ch : path)
      if (ch == '/') ch = '\\';
    EXPECT_EQ(-1, FileGetAttrLong(path, false)) << "nothing may be left at " << path;
  }
  EXPECT_EQ((std::vector<std::string>{"sub", "top.txt"}), wintest::ListDir(root));
  EXPECT_TRUE(wintest::ListDir(root + "\\sub").empty());
}

}  // namespace
}  // namespace tsr
