// The --json output of every kind of run against the published schema
// (docs/tsrestore-json.schema.json), checked by python3-jsonschema.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "writers/GzWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

const std::string kSchema = std::string(TSR_TEST_DATA) + "/../../docs/tsrestore-json.schema.json";

// Reads JSON documents, one a line, and names each one the schema refuses.
const char* const kValidate = R"(import json, sys
import jsonschema
schema = json.load(open(sys.argv[1] if len(sys.argv) > 1 else SCHEMA))
jsonschema.Draft7Validator.check_schema(schema)
v = jsonschema.Draft7Validator(schema)
bad = 0
for n, line in enumerate(sys.stdin):
    doc = json.loads(line)
    errors = sorted(v.iter_errors(doc), key=str)
    if errors:
        bad += 1
        print("document", n, "refused:", line.strip())
        for e in errors:
            print("  ", e.message)
    else:
        print("document", n, "ok", doc["version"] if isinstance(doc, dict) else "array")
sys.exit(1 if bad else 0)
)";

class CliJsonSchemaTest : public CliBackupTest {
 protected:
  std::string Validate(const std::string& Lines, int& Status) {
    std::string script = std::string("SCHEMA = ") + "'" + kSchema + "'\n" + kValidate;
    return Python(script, Lines, Status);
  }
  // Each of Count lines of JSON is valid, and its report line ends in Ok.
  void ExpectAllValid(const std::string& Lines, size_t Count, const std::string& Ok) {
    int status = -1;
    std::string report = Validate(Lines, status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(SplitLines(report).size(), Count) << report;
    for (const std::string& l : SplitLines(report)) EXPECT_EQ(l.substr(l.size() - Ok.size()), Ok) << report;
  }
};

TEST_F(CliJsonSchemaTest, EveryKindOfRunMatchesTheSchema) {
  ASSERT_TRUE(fs::exists(kSchema)) << kSchema;
  PutText(backup + "/docs/a.txt", "a\n", kTime);
  tools::TGzOptions gz;
  PutFile(backup + "/docs/b.txt.gz", tools::GzipBytes(Bytes("b\n"), gz), kTime);
  PutText(backup + "/docs/broken.txt.gz", "no gzip member\n", kTime);  // a failure with a code
  PutText(backup + "/runs/BD01/docs/a.txt", "a\n", kTime);
  PutText(backup + "/runs/BD02/docs/a.txt", "a, later\n", kTime + 60);
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int Exit;
  };
  const std::vector<TCase> cases = {
      {"files", {"files", "-y", "-t", dir / "t1", backup + "/docs/a.txt", backup + "/docs/broken.txt.gz"}, 1},
      {"dir", {"dir", "-y", "-t", dir / "t2", backup + "/docs"}, 1},
      {"schedule", {"schedule", "-y", "--date", "2023-06-01", "-t", dir / "t3", backup + "/runs"}, 0},
      {"dry run", {"dir", "--dry-run", "-t", dir / "t2", backup + "/docs"}, 1},
      {"verify", {"dir", "--verify", backup + "/docs"}, 1},
      {"declined", {"dir", "-t", dir / "t4", backup + "/docs"}, 2},
      {"nothing to do", {"schedule", "--date", "1999-01-01", "-y", "-t", dir / "t5", backup + "/runs"}, 1},
      {"usage error", {"dir", "--overwrite", "sometimes", backup}, 2},
      {"missing source", {"files", "-t", dir / "t6", backup + "/nope.txt"}, 1},
  };
  std::string lines;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = c.Args;
    args.insert(args.begin() + 1, "--json");
    TCliResult r = RunTsrestore({args, {}, {}});
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    ASSERT_EQ(SplitLines(r.Out).size(), 1u) << r.Out;
    lines += r.Out;
  }
  ExpectAllValid(lines, cases.size(), " ok 2");
}

TEST_F(CliJsonSchemaTest, TheSchemaRefusesAShapeItDoesNotDescribe) {
  // the schema is no blanket yes: each of these breaks one promise of json.md
  const std::string good =
      R"({"version":2,"mode":"dir","outcome":"completed","dry_run":false,"verify":false,"restored":0,"failed":0,)"
      R"("left_alone":0,"restored_bytes":0,"failures":[],"exit":0})";
  const std::string item =
      R"({"path":"a.txt","stored":"a.txt.gz","source":"/b/a.txt.gz","time":"2024-03-01T12:00:00+00:00",)"
      R"("time_utc":"2024-03-01T12:00:00Z","unix_time":1709294400,"size_unpacked":true,)";
  const std::vector<std::string> bad = {
      R"({"error":"no command given","exit":2})",              // no version
      R"({"version":1,"error":"no command given","exit":2})",  // the version before
      R"({"version":2,"error":"x","exit":2,"extra":true})",    // an unknown key
      R"({"version":2,"mode":"dir","outcome":"completed","dry_run":true,"verify":false,"restored":0,"failed":0,)"
      R"("left_alone":0,"restored_bytes":0,"failures":[],"exit":0})",  // a dry run without a plan
      R"({"version":2,"mode":"folder","outcome":"completed","dry_run":false,"verify":false,"restored":0,)"
      R"("failed":0,"left_alone":0,"restored_bytes":0,"failures":[],"exit":0})",  // a mode word
      R"({"version":2,"mode":"dir","outcome":"completed","dry_run":false,"verify":false,"restored":0,"failed":0,)"
      R"("left_alone":0,"restored_bytes":0,"failures":[],"exit_code":0,"exit":0})",  // the key that went
      R"({"version":2,"mode":"dir","outcome":"completed","dry_run":true,"verify":false,"restored":0,"failed":0,)"
      R"("left_alone":0,"restored_bytes":0,"failures":[],"plan":[{"source":"a.gz","target":"a","kind":"gzip",)"
      R"("encrypted":false,"decision":"create"}],"exit":0})",                          // the kind word of the other set
      "[" + item + R"("kind":"gzip","encrypted":false,"archive":false}])",             // the same in a listing
      "[" + item + R"("kind":"gz","encrypted":false}])",                               // a listing item without archive
      "[" + item + R"("kind":"folder","size":3,"encrypted":false,"archive":false}])",  // a folder with a size
      R"([{"change":"added","path":"a.txt"}])",                                        // an added path without "to"
      R"([{"change":"moved","path":"a.txt"}])",                                        // a change word
  };
  int status = -1;
  std::string report =
      Validate(good + "\n[" + item + R"("kind":"gz","encrypted":false,"archive":false}])" + "\n", status);
  EXPECT_EQ(status, 0) << report;
  for (const std::string& doc : bad) {
    report = Validate(doc + "\n", status);
    EXPECT_EQ(status, 1) << doc << "\n" << report;
    EXPECT_NE(report.find("refused"), std::string::npos) << report;
  }
}

// The arrays of versions, ls, find and diff, empty ones too, with a stored
// file of every kind and a folder.
TEST_F(CliJsonSchemaTest, EveryArrayMatchesTheSchema) {
  PutText(backup + "/R1/docs/a.txt", "a\n", kTime);
  tools::TGzOptions gz;
  PutFile(backup + "/R1/docs/b.txt.gz", tools::GzipBytes(Bytes("b\n"), gz), kTime);
  PutText(backup + "/R1/docs/broken.txt.gz", "no gzip member\n", kTime);  // an item with an error
  PutText(backup + "/R1/docs/c.txt.enc", "not really encrypted", kTime);
  PutText(backup + "/R2/docs/a.txt", "a, later\n", kTime + 86400);
  PutText(backup + "/R2/docs/d.txt", "new\n", kTime + 86400);
  const std::vector<std::vector<std::string>> cases = {
      {"versions", backup, "docs/a.txt"},
      {"ls", "--date", "2023-06-02", backup},
      {"ls", backup},
      {"ls", "-R", backup},
      {"ls", dir / "empty"},
      {"find", backup, "*"},
      {"find", "--newest", backup, "docs/*.txt"},
      {"diff", backup, "--from", "2023-06-01", "--to", "2023-06-02"},
      {"diff", backup, "--from", "2023-06-02", "--to", "2023-06-01"},
      {"diff", backup, "--from", "2023-06-01", "--to", "2023-06-01"},
      {"days", backup},
  };
  std::filesystem::create_directories(dir / "empty");
  std::string lines;
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1]);
    std::vector<std::string> args = c;
    args.insert(args.begin() + 1, "--json");
    TCliResult r = RunTsrestore({args, {}, {}});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    ASSERT_EQ(SplitLines(r.Out).size(), 1u) << r.Out;
    EXPECT_EQ(r.Out[0], '[') << r.Out;
    lines += r.Out;
  }
  ExpectAllValid(lines, cases.size(), " ok array");
  // every kind word and a folder were among them
  for (const char* word :
       {"\"plain\"", "\"gz\"", "\"enc\"", "\"folder\"", "\"changed\"", "\"gone\"", "\"added\"", "\"runs\""})
    EXPECT_NE(lines.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace tsr::test
