// Runs the tsrestore binary as a script would: no terminal, output captured.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace tsr::test {

struct TCliResult {
  int Exit = -1;         // exit status; -1 when the program died of a signal
  int Signal = 0;        // the signal that ended it
  std::string Out, Err;  // standard output and standard error
};

// The path of the binary under test.
std::string TsrestorePath();

struct TCliRun {
  std::vector<std::string> Args;
  std::vector<std::string> Env;  // NAME=VALUE added to a clean environment
  // A terminal device: standard input and standard error open on it and it
  // becomes the program's controlling terminal. Empty: no terminal at all.
  std::string Terminal;
};

// Standard streams other than the usual ones (without a terminal).
struct TCliStreams {
  std::string Stdin;  // a file for standard input instead of /dev/null
  int StdoutFd = -1;  // an open descriptor that becomes standard output instead of OutPath
};

// Starts tsrestore in a session of its own (so it has no controlling
// terminal) with standard input from /dev/null; answers its pid. Output goes
// to the files OutPath and ErrPath.
pid_t SpawnTsrestore(const TCliRun& Run, const std::string& OutPath, const std::string& ErrPath,
                     const TCliStreams& Streams = {});
// Waits for a spawned program and collects its result.
TCliResult WaitTsrestore(pid_t Pid, const std::string& OutPath, const std::string& ErrPath);
// Spawn and wait.
TCliResult RunTsrestore(const TCliRun& Run, const TCliStreams& Streams = {});

// Writes a file, creating its folders, and gives it a last-write time.
void PutFile(const std::string& Path, const std::vector<uint8_t>& Data, time_t MTime = 0);
void PutText(const std::string& Path, const std::string& Text, time_t MTime = 0);
time_t MTimeOf(const std::string& Path);
std::vector<uint8_t> Bytes(const std::string& Text);
// Every path below Root (files and folders), relative, sorted.
std::vector<std::string> TreeOf(const std::string& Root);
// Lines of a text, without their ends.
std::vector<std::string> SplitLines(const std::string& Text);
// Runs python3 with Script on Input as standard input; answers its output
// and sets Status to its exit status.
std::string Python(const std::string& Script, const std::string& Input, int& Status);

// Writes the sample backup (tools/mksample) into Dir: mirror/ and schedule/,
// encrypted with kSamplePassword.
void MakeSample(const std::string& Dir);
constexpr const char* kSamplePassword = "sample-pass-2024";

// The last-write time the tests give the files of their backups.
constexpr time_t kTime = 1685613600;  // 2023-06-01 10:00:00 UTC

// A scratch folder with a backup and a target folder named in it (neither
// made yet), the setting most of the program's tests start from.
class CliBackupTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string backup = dir / "backup";
  std::string target = dir / "target";

  // Runs the program without a terminal; Env is added to a clean environment.
  static TCliResult Tsr(std::vector<std::string> Args, std::vector<std::string> Env = {}) {
    return RunTsrestore({std::move(Args), std::move(Env), {}});
  }
  // Runs a python script on Input; fails the test when python does.
  static std::string Py(const std::string& Script, const std::string& Input) {
    int status = -1;
    std::string out = Python(Script, Input, status);
    EXPECT_EQ(status, 0) << out << "\ninput was:\n" << Input;
    return out;
  }
};

}  // namespace tsr::test
