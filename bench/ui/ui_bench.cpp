// The desktop program with a large zip archive as its selected source: how
// long until the window is up, and until the file list shows every entry,
// and the peak memory of the whole program. Each case runs in a child
// process of its own, so that the memory is that of one start.
//
//   bench_ui [entries]          (default 100000)
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/BenchUtil.h"
#include "startup/LangUtils.h"
#include "ui/MainForm.h"
#include "ui/shell/ShellViews.h"
#include "platform/SystemInfo.h"

using namespace tsr;

namespace {

// One start of the window with Source = Archive; prints "up list rss".
int Child(const std::string& Scratch, const std::string& Archive, long Entries) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("XDG_CONFIG_HOME", (Scratch + "/config").c_str(), 1);
  SetCommandLine(std::vector<std::string>{"/lang:en"});
  InitTranslation("Tessary5/", "Tessary.cfg", {});
  static int argc = 1;
  static char arg0[] = "bench_ui";
  static char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  const long baseKiB = bench::PeakRssKiB();

  QElapsedTimer clock;
  clock.start();
  TMainForm form;
  form.Settings().Source = Archive;  // as read from the settings
  form.show();
  QCoreApplication::processEvents();
  const double up = clock.nsecsElapsed() / 1e9;
  while (form.ShellListView->ItemCount() < Entries && clock.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  const double shown = clock.nsecsElapsed() / 1e9;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);  // all threads, from the process's start
  const double cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::printf("%.3f %.3f %ld %ld %d %.3f\n", up, shown, bench::PeakRssKiB(), baseKiB, form.ShellListView->ItemCount(),
              cpu);
  return form.ShellListView->ItemCount() == Entries ? 0 : 1;
}

// Written by Python's zipfile, which switches to Zip64 beyond 65535 entries.
bool MakeArchive(const std::string& Path, long Entries, int Folders) {
  const std::string script = Path + ".py";
  std::ofstream py(script);
  py << "import sys, zipfile\n"
        "path, n, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
        "with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:\n"
        "    for i in range(n):\n"
        "        folder = 'dir%d/' % (i % folders) if folders > 1 else ''\n"
        "        z.writestr(zipfile.ZipInfo(folder + 'document-%d.txt' % i, (2025, 1, 1, 0, 0, 0)), b'x')\n";
  py.close();
  return bench::Shell("python3 '" + script + "' '" + Path + "' " + std::to_string(Entries) + " " +
                      std::to_string(Folders)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3], std::atol(argv[4]));
  const long entries = argc > 1 ? std::atol(argv[1]) : 100000;
  const std::string scratch = bench::MakeScratchDir();
  if (scratch.empty()) return 1;
  const std::string self = ExecutablePath();
  std::printf("window with a zip of %ld entries as its source (goal: all shown within 1 s and 100 MB)\n", entries);
  std::printf("(wall times suffer on a loaded machine; the CPU time is that of the whole child process)\n");
  std::printf("%-8s %10s %10s %10s %12s %12s\n", "archive", "window up", "all shown", "CPU", "peak RSS", "before");
  int rc = 0;
  const struct {
    const char* Name;
    int Folders;
  } cases[] = {{"flat", 1}};  // all in one folder: every entry is a row of the list
  for (const auto& c : cases) {
    const std::string archive = scratch + "/" + c.Name + ".zip";
    if (!MakeArchive(archive, entries, c.Folders)) return 1;
    const std::string report = scratch + "/report.txt";
    for (int run = 0; run < 3; ++run) {
      const int status = bench::RunChildTo({self, "--child", scratch, archive, std::to_string(entries)}, report);
      std::ifstream in(report);
      double up = 0, shown = 0, cpu = 0;
      long rss = 0, base = 0, count = 0;
      in >> up >> shown >> rss >> base >> count >> cpu;
      std::printf("%-8s %9.3fs %9.3fs %9.3fs %9.1f MB %9.1f MB%s\n", c.Name, up, shown, cpu, rss / 1024.0,
                  base / 1024.0, status == 0 ? "" : "  (not all entries shown)");
      if (status != 0) rc = 1;
    }
  }
  bench::Shell("rm -rf '" + scratch + "'");
  return rc;
}
