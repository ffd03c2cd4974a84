/*
 * Checks the catalog reader against gettext, then its plural rule evaluator, then how it deals
 * with damaged and byte-swapped data. The first test walks the ids a loaded catalog reports and
 * asks both readers for the same text, so no expected translations are written down here. It needs
 * the German catalogs built below the binary directory and gettext switched to German for as long
 * as the comparison runs. The last test edits a valid catalog in memory, then has msgfmt build a
 * big-endian twin to compare with the little-endian one.
 */
#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>

#include "support/TestSupport.h"
#include "util/MoCatalog.h"

namespace tsr {
namespace {

const std::string kLocaleDir = std::string(TSR_BINARY_DIR) + "/locale";

std::string CatalogPath(const char* domain) { return kLocaleDir + "/de/LC_MESSAGES/" + domain + ".mo"; }

// gettext itself, reading the same German catalogs, is the reference.
class GettextGerman {
 public:
  // gettext ignores LANGUAGE while the message locale is plain "C", so a different locale has to
  // be set along with the variable.
  GettextGerman() {
    ::setenv("LANGUAGE", "de", 1);
    // setlocale returns a pointer to storage that the next setlocale call may overwrite, so the
    // name is copied into a string before the locale changes.
    FOld = ::setlocale(LC_MESSAGES, nullptr);
    ::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  ~GettextGerman() {
    ::unsetenv("LANGUAGE");
    ::setlocale(LC_MESSAGES, FOld.c_str());
  }

 private:
  std::string FOld;
};

TEST(MoCatalog, EveryTextAndPluralFormAgreesWithGettext) {
  GettextGerman german;
  for (const char* domain : {"tsrestore", "tsrestore-dialogs", "tsrestore-units"}) {
    SCOPED_TRACE(domain);
    ::bindtextdomain(domain, kLocaleDir.c_str());
    ::bind_textdomain_codeset(domain, "UTF-8");
    TMoCatalog catalog;
    ASSERT_TRUE(catalog.Load(CatalogPath(domain)));
    // Without a minimum, a catalog that loaded but listed no ids would pass the loop below
    // unchecked.
    ASSERT_GT(catalog.MsgIds().size(), 10u);
    size_t plurals = 0;
    for (const std::string& id : catalog.MsgIds()) {
      // A plural entry's id is the singular and the plural joined by a NUL byte; an id without one
      // is a simple text.
      const size_t nul = id.find('\0');
      if (nul == std::string::npos) {
        const std::string* mine = catalog.Find(id);
        ASSERT_NE(mine, nullptr) << id;
        EXPECT_EQ(*mine, ::dgettext(domain, id.c_str())) << id;
        continue;
      }
      ++plurals;
      // FindPlural is asked with the singular alone, while dngettext also needs the plural as its
      // fallback.
      const std::string singular = id.substr(0, nul), plural = id.substr(nul + 1);
      for (unsigned long n : {0ul, 1ul, 2ul, 5ul, 21ul, 101ul}) {
        const std::string* mine = catalog.FindPlural(singular, n);
        ASSERT_NE(mine, nullptr) << singular << " " << n;
        EXPECT_EQ(*mine, ::dngettext(domain, singular.c_str(), plural.c_str(), n)) << singular << " " << n;
      }
    }
    if (std::string(domain) == "tsrestore") {
      EXPECT_GT(plurals, 0u);
    }
  }
  TMoCatalog catalog;
  ASSERT_TRUE(catalog.Load(CatalogPath("tsrestore")));
  EXPECT_EQ(catalog.Find("no text of ours reads like this"), nullptr);
  EXPECT_EQ(catalog.Find(""), nullptr);  // the header is not a translation
}

TEST(MoCatalog, PluralRules) {
  // The last two digits override the last one: 22 ends in 2 and gives form 1, but 12 and 112 have
  // n%100 equal to 12, fail both range checks and give form 2.
  const char* polish = "(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)";
  const struct {
    const char* rule;
    uint64_t n;
    uint64_t want;
  } cases[] = {
      {"(n != 1)", 0, 1}, {"(n != 1)", 1, 0}, {"(n != 1)", 2, 1},  {"n>1", 1, 0},       {"n>1", 2, 1},
      {"0", 7, 0},        {polish, 1, 0},     {polish, 3, 1},      {polish, 5, 2},      {polish, 12, 2},
      {polish, 22, 1},    {polish, 112, 2},   {"!(n <= 3)", 3, 0}, {"!(n <= 3)", 4, 1}, {"n-1 ? 2 : n*3/3", 1, 1},
  };
  for (const auto& c : cases) {
    // 99 is no expected result, so a call that returns true without setting v fails the
    // comparison.
    uint64_t v = 99;
    ASSERT_TRUE(EvalPluralRule(c.rule, c.n, v)) << c.rule;
    EXPECT_EQ(v, c.want) << c.rule << " n=" << c.n;
  }
  // Both texts nest 5000 levels, one by parentheses and one by prefix operators. They must be
  // refused, not followed down until the stack runs out.
  const std::string deep = std::string(5000, '(') + "n" + std::string(5000, ')');
  const std::string bangs = std::string(5000, '!') + "n";
  for (const std::string& bad : {std::string("n +"), std::string("(n"), std::string("n % 0"), std::string("m"),
                                 std::string("n ? 1"), std::string(""), deep, bangs}) {
    uint64_t v = 0;
    EXPECT_FALSE(EvalPluralRule(bad, 2, v)) << bad.substr(0, 20);
  }
}

TEST(MoCatalog, DamagedCatalogsAreRefusedAndBigEndianOnesRead) {
  const std::vector<uint8_t> good = test::ReadFileBytes(CatalogPath("tsrestore"));
  ASSERT_GT(good.size(), 100u);
  auto parse = [](const std::vector<uint8_t>& bytes) {
    TMoCatalog c;
    return c.Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  EXPECT_TRUE(parse(good));
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> magic = good;
  magic[0] ^= 0xFF;
  std::vector<uint8_t> offset = good;  // the first original's offset far past the end
  // Bytes 12 to 15 of the header hold the place of the table of originals, low byte first. A table
  // entry is a 4-byte length and then a 4-byte offset, so the loop below overwrites bytes 4 to 7
  // of the first entry.
  const size_t originals = offset[12] | offset[13] << 8 | offset[14] << 16 | static_cast<size_t>(offset[15]) << 24;
  for (size_t i = 4; i < 8; ++i) offset[originals + i] = 0xFF;
  for (const auto* bad : {&cut, &magic, &offset}) EXPECT_FALSE(parse(*bad));
  TMoCatalog missing;
  EXPECT_FALSE(missing.Load(kLocaleDir + "/xx/LC_MESSAGES/none.mo"));

  if (!test::HaveProgram("msgfmt")) GTEST_SKIP() << "msgfmt is not installed";
  test::TempDir dir;
  ASSERT_EQ(0, test::Run("msgfmt --endianness=big -o '" + dir / "big.mo" + "' '" + std::string(TSR_SOURCE_DIR) +
                         "/locale/de/tsrestore.po'"));
  TMoCatalog little, big;
  ASSERT_TRUE(little.Load(CatalogPath("tsrestore")));
  ASSERT_TRUE(big.Load(dir / "big.mo"));
  ASSERT_EQ(big.MsgIds().size(), little.MsgIds().size());
  for (const std::string& id : little.MsgIds()) {
    // Cut at the NUL, a plural id becomes its singular; with no NUL, find gives npos and substr
    // keeps the whole id.
    const std::string key = id.substr(0, id.find('\0'));
    ASSERT_NE(big.Find(key), nullptr) << key;
    EXPECT_EQ(*big.Find(key), *little.Find(key)) << key;
    if (id.find('\0') != std::string::npos) {
      EXPECT_EQ(*big.FindPlural(key, 2), *little.FindPlural(key, 2)) << key;
    }
  }
}

}  // namespace
}  // namespace tsr
