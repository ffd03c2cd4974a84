// tsrestore --version: the program's version and those of the libraries it
// runs with.
#include <gtest/gtest.h>
#include <isa-l.h>
#include <openssl/crypto.h>

#include "cli/CliTestSupport.h"

namespace tsr::test {
namespace {

TEST(CliVersionTest, NamesProgramAndLinkedLibraries) {
  const std::string expected = std::string("tsrestore " TSR_VERSION "\n") + OpenSSL_version(OPENSSL_VERSION) +
                               "\nISA-L " + std::to_string(ISAL_MAJOR_VERSION) + "." +
                               std::to_string(ISAL_MINOR_VERSION) + "." + std::to_string(ISAL_PATCH_VERSION) + "\n";
  // it wins over a missing target and an incomplete command, as --help does
  for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"files", "--version"}}) {
    TCliResult r = RunTsrestore({args, {}, {}});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, expected);
    EXPECT_EQ(r.Err, "");
  }
  // a shortened --ver could mean --verify as well
  TCliResult r = RunTsrestore({{"--ver"}, {}, {}});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_NE(r.Err.find("ambiguous"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace tsr::test
