// One libFuzzer target; TSR_FUZZ_RUN names the harness function it drives.
#include <cstdlib>
#include <system_error>

#include "FuzzHarness.h"

namespace {

// A work folder of this process, removed at exit.
struct TWork {
  std::string Path;
  TWork() {
    std::string pattern = tsr::GetTempDir();
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += "tsr-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data())) Path = pattern;
  }
  ~TWork() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
};

TWork& Work() {
  static TWork w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Work().Path.empty()) std::abort();
  std::string broken = tsr::fuzz::TSR_FUZZ_RUN(Work().Path, Data, Size);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
