// The console side of the command on Windows: UTF-8 arguments from the wide
// command line, UTF-8 output, the hidden password prompt, Ctrl-C and the
// closing of the console, terminal detection. The POSIX side lives in
// TerminalHost.cpp.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cli/TerminalHost.h"
#include "platform/win/WinText.h"

namespace tsr::cli {
namespace {

std::atomic<int> g_interrupted{0};  // the first stop, as a signal number; 0 before

// The thread waiting in ReadConsoleW for a line, if one is: a Ctrl-C ends
// that wait (the console does not, under Wine at least).
std::mutex g_readerLock;
HANDLE g_reader = nullptr;

// The interrupt watch waits here; the console's handler runs on a thread of its own.
std::mutex g_watchLock;
std::condition_variable g_watchCv;

void EndConsoleRead() {
  // the reader may be just before its call: a few more tries, then it sees the flag itself
  for (int i = 0; i < 50; ++i) {
    {
      std::lock_guard<std::mutex> lock(g_readerLock);
      if (!g_reader || CancelSynchronousIo(g_reader) || GetLastError() != ERROR_NOT_FOUND) return;
    }
    Sleep(10);
  }
}

BOOL WINAPI OnConsoleEvent(DWORD Event) {
  const int sig = Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  int expected = 0;
  if (!g_interrupted.compare_exchange_strong(expected, sig)) {
    return FALSE;  // the second one ends the program at once
  }
  WakeInterruptWaiters();
  EndConsoleRead();
  if (Event == CTRL_CLOSE_EVENT || Event == CTRL_LOGOFF_EVENT || Event == CTRL_SHUTDOWN_EVENT) {
    // the system ends the process when this returns: the run gets a moment
    // to stop its worker and remove the temporary file
    Sleep(2000);
  }
  return TRUE;
}

HANDLE OsHandle(int Fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(Fd)); }

bool IsConsole(HANDLE H) {
  DWORD mode;
  return H != INVALID_HANDLE_VALUE && H != nullptr && GetConsoleMode(H, &mode);
}

// Output in UTF-8 and with the escape sequences of the status line.
struct TConsoleSetup {
  TConsoleSetup() {
    SetConsoleOutputCP(CP_UTF8);
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      HANDLE h = GetStdHandle(which);
      DWORD mode;
      if (IsConsole(h) && GetConsoleMode(h, &mode)) SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
} g_consoleSetup;

}  // namespace

std::vector<std::string> Utf8Arguments() {
  int n = 0;
  LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; w && i < n; ++i) args.push_back(win::Narrow(w[i]));
  if (w) LocalFree(w);
  return args;
}

std::string Utf8Environment(const char* Name) {
  const wchar_t* v = _wgetenv(win::Widen(Name).c_str());
  return v ? win::Narrow(v) : std::string();
}

std::string AnsiToUtf8(const std::string& Text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  if (n <= 0) return Text;
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), w.data(), n);
  std::string out = win::Narrow(w);
  SecureZeroMemory(w.data(), w.size() * sizeof(wchar_t));
  return out;
}

void WriteAll(int Fd, const std::string& Text) {
  if (Text.empty()) return;
  HANDLE h = OsHandle(Fd);
  if (IsConsole(h)) {
    // the console takes UTF-16 whatever its code page
    const std::wstring w = win::Widen(Text);
    DWORD done = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
    return;
  }
  DWORD done = 0;
  WriteFile(h, Text.data(), static_cast<DWORD>(Text.size()), &done, nullptr);
}

void PutText(std::FILE* Stream, const std::string& Text) {
  HANDLE h = OsHandle(_fileno(Stream));
  if (!IsConsole(h)) {
    std::fputs(Text.c_str(), Stream);
    return;
  }
  std::fflush(Stream);  // what stdio holds comes first
  WriteAll(_fileno(Stream), Text);
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int cols = info.srWindow.Right - info.srWindow.Left + 1;
    if (cols >= 20) return cols;
  }
  return 80;
}

bool StderrIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

bool StdoutIsTerminal() { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

// text mode would turn every "\n" byte of the data into "\r\n"
void SetStdoutBinary() { _setmode(_fileno(stdout), _O_BINARY); }

int64_t WriteStdout(const uint8_t* Data, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const unsigned piece = static_cast<unsigned>(std::min<int64_t>(Count - done, 1 << 30));
    const int n = ::_write(_fileno(stdout), Data + done, piece);
    if (n < 0) return -1;
    done += n;
  }
  return done;
}

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool InterruptRequested() { return g_interrupted.load() != 0; }

void WaitForInterrupt(const std::atomic<bool>& Quit) {
  std::unique_lock<std::mutex> lock(g_watchLock);
  g_watchCv.wait(lock, [&] { return g_interrupted.load() != 0 || Quit.load(); });
}

void WakeInterruptWaiters() {
  { std::lock_guard<std::mutex> lock(g_watchLock); }
  g_watchCv.notify_all();
}

int InterruptSignal() { return g_interrupted.load(); }

// ---------------------------------------------------------------- terminal

TTerminal::~TTerminal() {
  if (FOwn && FIn >= 0) _close(FIn);
  if (FOwn && FOut >= 0 && FOut != FIn) _close(FOut);
}

bool TTerminal::Open() {
  // the console itself, even when standard input is redirected
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (!IsConsole(in) || !IsConsole(out)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return false;
  }
  FIn = _open_osfhandle(reinterpret_cast<intptr_t>(in), 0);
  FOut = _open_osfhandle(reinterpret_cast<intptr_t>(out), 0);
  FOwn = true;
  return FIn >= 0 && FOut >= 0;
}

void TTerminal::Write(const std::string& Text) {
  if (FOut >= 0) WriteAll(FOut, Text);
}

TTerminal::TRead TTerminal::ReadLine(const std::string& Prompt, std::string& Line, bool Echo) {
  Line.clear();
  HANDLE in = OsHandle(FIn);
  DWORD saved = 0;
  bool restore = false;
  if (GetConsoleMode(in, &saved)) {
    DWORD mode = saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    mode = Echo ? (mode | ENABLE_ECHO_INPUT) : (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    restore = SetConsoleMode(in, mode) != 0;
  }
  Write(Prompt);
  TRead result = TRead::Line;
  std::wstring wide;
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE, DUPLICATE_SAME_ACCESS);
  {
    std::lock_guard<std::mutex> lock(g_readerLock);
    g_reader = self;
  }
  for (;;) {
    if (g_interrupted.load()) {
      result = TRead::Interrupted;
      break;
    }
    wchar_t buf[256];
    DWORD n = 0;
    if (!ReadConsoleW(in, buf, 256, &n, nullptr)) {
      result = g_interrupted.load() ? TRead::Interrupted : TRead::Eof;  // cancelled by the handler
      break;
    }
    if (n == 0) {
      // Ctrl-C ends the read with nothing; without a stop it is the end of input
      result = g_interrupted.load() ? TRead::Interrupted : (wide.empty() ? TRead::Eof : TRead::Line);
      break;
    }
    wide.append(buf, n);
    if (wide.find(L'\n') != std::wstring::npos) break;
  }
  {
    std::lock_guard<std::mutex> lock(g_readerLock);
    g_reader = nullptr;
  }
  if (self) CloseHandle(self);
  const size_t end = wide.find_first_of(L"\r\n");
  if (end != std::wstring::npos) wide.resize(end);
  Line = win::Narrow(wide);
  if (!wide.empty()) SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  if (restore) SetConsoleMode(in, saved);
  if (!Echo || result == TRead::Interrupted) Write("\n");  // the hidden line's end was not shown
  return result;
}

}  // namespace tsr::cli
