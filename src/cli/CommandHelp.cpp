// Per-command help: the lines of the usage text that belong to one command,
// so that the help of a command and the whole text never disagree.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "util/Translate.h"

namespace tsr::cli {

namespace {

struct TCommandHelp {
  const char* Name;
  // the long options that apply, without "--"; help and the start-up options apply everywhere
  std::vector<const char*> Options;
};

// The restoring commands take one set of options; schedule adds its run choice.
#define TSR_RESTORE_OPTIONS                                                                                        \
  "target", "overwrite", "tolerance", "ignore-dst", "keep-protected", "no-unpack", "password-file",                \
      "password-command", "jobs", "yes", "dry-run", "verify", "json", "json-lines", "quiet", "verbose", "include", \
      "exclude", "ignore-case", "files-from", "null", "strip-components"

const std::vector<TCommandHelp>& Table() {
  static const std::vector<TCommandHelp> table = {
      {"files", {TSR_RESTORE_OPTIONS}},
      {"dir", {TSR_RESTORE_OPTIONS}},
      {"schedule", {TSR_RESTORE_OPTIONS, "date", "mask", "drive"}},
      {"versions", {"json", "no-unpack", "date", "mask", "drive"}},
      {"ls", {"json", "recursive", "no-unpack", "date", "mask", "drive", "include", "exclude", "ignore-case"}},
      {"find", {"json", "newest", "oldest", "ignore-case", "no-unpack", "date", "mask", "drive", "include", "exclude"}},
      {"diff", {"json", "from", "to", "no-unpack", "mask", "drive"}},
      {"days", {"json", "mask", "drive"}},
      {"cat", {"password-file", "password-command", "force"}},
#ifdef TSR_HAVE_FUSE
      {"mount", {"password-file", "password-command", "mask", "drive"}},
#endif
      {"help", {}},
  };
  return table;
}
#undef TSR_RESTORE_OPTIONS

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < Text.size()) {
    size_t j = Text.find('\n', i);
    if (j == std::string::npos) j = Text.size();
    out.push_back(Text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// A row of the usage text starts two spaces in; its further lines start deeper.
bool StartsRow(const std::string& Line) { return Line.size() > 2 && Line.compare(0, 2, "  ") == 0 && Line[2] != ' '; }
bool StartsOptionRow(const std::string& Line) {
  return Line.size() > 6 && Line.compare(0, 2, "  ") == 0 &&
         (Line[2] == '-' || Line[2] == '/' || Line.compare(2, 6, "    --") == 0);
}
bool Continues(const std::string& Line) { return Line.size() > 3 && Line.compare(0, 3, "   ") == 0; }

// The long option a row describes ("target" of "  -t, --target DIR"), empty for /lang:xx.
std::string RowOption(const std::string& Line) {
  const size_t at = Line.find("--");
  if (at == std::string::npos || at > 8) return std::string();
  size_t end = at + 2;
  while (end < Line.size() && Line[end] != ' ') ++end;
  return Line.substr(at + 2, end - at - 2);
}

// Appends a row and the lines that continue it when Keep says so; answers the next row's index.
size_t TakeRow(const std::vector<std::string>& L, size_t I, bool Keep, std::string& Out) {
  if (Keep) Out += L[I] + "\n";
  size_t k = I + 1;
  for (; k < L.size() && Continues(L[k]) && !StartsOptionRow(L[k]); ++k)
    if (Keep) Out += L[k] + "\n";
  return k;
}

const TCommandHelp* Find(const std::string& Name) {
  for (const TCommandHelp& c : Table())
    if (Name == c.Name) return &c;
  // the restoring commands take a prefix, as on the command line
  for (const char* full : {"files", "directory", "schedule"})
    if (!Name.empty() && std::strncmp(full, Name.c_str(), Name.size()) == 0 && Name.size() <= std::strlen(full))
      return Find(std::strcmp(full, "directory") == 0 ? "dir" : full);
  return nullptr;
}

}  // namespace

const std::vector<const char*>& CommandNames() {
  static const std::vector<const char*> names = [] {
    std::vector<const char*> n;
    for (const TCommandHelp& c : Table()) n.push_back(c.Name);
    return n;
  }();
  return names;
}

bool CommandHelpText(const std::string& Command, std::string& Text) {
  const TCommandHelp* c = Find(Command);
  if (!c) return false;
  const std::vector<std::string> lines = Lines(UsageText());
  const std::string call = std::string("  tsrestore ") + c->Name + " ";
  const std::string row = std::string("  ") + c->Name + " ";
  std::string usage, about, options;
  bool inOptions = false;
  for (size_t i = 0; i < lines.size();) {
    const std::string& l = lines[i];
    if (l == Tr("Options:")) inOptions = true;
    if (!inOptions && l.compare(0, call.size(), call) == 0) {
      i = TakeRow(lines, i, true, usage);
    } else if (!inOptions && StartsRow(l) && l.compare(0, row.size(), row) == 0) {
      i = TakeRow(lines, i, true, about);
    } else if (inOptions && StartsOptionRow(l)) {
      const std::string opt = RowOption(l);
      const bool keep =
          opt.empty() || opt == "help" || std::find(c->Options.begin(), c->Options.end(), opt) != c->Options.end();
      i = TakeRow(lines, i, keep, options);
    } else {
      ++i;
    }
  }
  Text = Tr("Usage:") + "\n" + usage + "\n" + about + "\n" + Tr("Options:") + "\n" + options;
  return true;
}

}  // namespace tsr::cli
