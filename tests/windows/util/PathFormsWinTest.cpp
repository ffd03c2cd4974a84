// The text helpers with Windows paths: drive letters, shares and "\".
#include <gtest/gtest.h>

#include "util/TextFormat.h"

namespace tsr {
namespace {

TEST(PathFormsWin, AbsolutePaths) {
  // "\x" counts as absolute although it names no drive.
  for (const char* p : {"C:\\x", "c:/x", "\\\\srv\\share", "\\\\?\\C:\\x", "\\x"}) EXPECT_TRUE(IsAbsolutePath(p)) << p;
  // "C:x" is relative to the current folder of drive C, and a drive must be a letter, so "1:\x"
  // fails.
  for (const char* p : {"", "x", "x\\y", "C:x", "..\\x", "1:\\x"}) EXPECT_FALSE(IsAbsolutePath(p)) << p;
}

TEST(PathFormsWin, MakeFileNameAndExtensions) {
  EXPECT_EQ("D:\\d\\a.cfg", MakeFileName("D:\\d", "a", "cfg"));
  EXPECT_EQ("D:\\d\\a.ini", MakeFileName("D:\\d\\", "a.ini", "cfg"));
  // A name with its own drive or share replaces the folder entirely.
  EXPECT_EQ("E:\\x.cfg", MakeFileName("D:\\d", "E:\\x.cfg", ""));
  EXPECT_EQ("\\\\srv\\s\\x", MakeFileName("D:\\d", "\\\\srv\\s\\x", ""));
  EXPECT_EQ("gz", ExtractExtNoDot("C:\\a.b\\c.gz"));
  EXPECT_EQ("", ExtractExtNoDot("C:\\a.b\\c"));
  // The dot belongs to the folder "a.b", so nothing is removed.
  EXPECT_EQ("C:\\a.b\\c", RemoveExt("C:\\a.b\\c"));
  EXPECT_EQ("C:\\a.b\\c.txt", ChangeExt("C:\\a.b\\c.gz", "txt"));
}

TEST(PathFormsWin, ShortenPathKeepsTheDriveOrShareAndTheLastPart) {
  const std::string p = "C:\\Users\\someone\\Documents\\file.txt";
  EXPECT_EQ(p, ShortenPath(p, 100));
  // The result has 15 characters; keeping "Users" would make 21, one over the limit.
  EXPECT_EQ("C:\\...\\file.txt", ShortenPath(p, 20));
  // Only the server is sure to stay: with "share" the result would have 24 characters instead of
  // 18.
  EXPECT_EQ("\\\\srv\\...\\file.txt", ShortenPath("\\\\srv\\share\\dir\\sub\\file.txt", 20));
}

}  // namespace
}  // namespace tsr
