// Running a program on Win32: CreateProcessW over a quoted command line, its
// standard output on a pipe.
#include "platform/Process.h"

#include <cerrno>

#include "platform/win/WinText.h"

namespace tsr {

TProgramResult RunProgramHere(const std::vector<std::string>& Argv, size_t Limit) {
  TProgramResult r;
  std::string line;
  for (const std::string& a : Argv) {
    if (!line.empty()) line += ' ';
    line += QuoteWindowsArgument(a);
  }
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
    r.Errno = win::ErrnoFrom(GetLastError());
    return r;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);  // only the write end goes to the child
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring wide = win::Widen(line);
  const BOOL ok = CreateProcessW(nullptr, wide.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  const DWORD startError = ok ? 0 : GetLastError();
  CloseHandle(writeEnd);
  if (!ok) {
    CloseHandle(readEnd);
    r.Errno = win::ErrnoFrom(startError);
    return r;
  }
  r.Started = true;
  CloseHandle(pi.hThread);
  char buf[4096];
  for (DWORD n = 0; ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0;) {
    const size_t room = Limit - r.Output.size();
    r.Output.append(buf, n < room ? n : room);
    if (n > room) {
      r.Cut = true;
      break;
    }
  }
  CloseHandle(readEnd);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  r.ExitStatus = static_cast<int>(code);
  return r;
}

}  // namespace tsr
