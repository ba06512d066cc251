#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

std::unexpected<Error> lastErrorFail(const std::string& what, DWORD code) {
  return fail(what + ": " + systemMessage(code));
}

bool equalFold(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool isFile(const fs::path& p) {
  DWORD attr = GetFileAttributesW(p.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> pathExtensions() {
  std::wstring all = widen(getEnv("PATHEXT").value_or(""));
  std::vector<std::wstring> exts;
  for (size_t start = 0; start <= all.size();) {
    size_t end = std::min(all.find(L';', start), all.size());
    std::wstring e = all.substr(start, end - start);
    start = end + 1;
    if (e.empty()) continue;
    if (e.front() != L'.') e.insert(e.begin(), L'.');
    exts.push_back(e);
  }
  if (exts.empty()) exts = {L".com", L".exe", L".bat", L".cmd"};
  return exts;
}

// base itself when it already carries one of the extensions, else base with each
// extension in turn.
std::optional<fs::path> withExtension(const fs::path& base, const std::vector<std::wstring>& exts) {
  std::wstring ext = base.extension().wstring();
  if (!ext.empty() && std::any_of(exts.begin(), exts.end(), [&](const auto& e) { return equalFold(e, ext); })) {
    if (isFile(base)) return base;
  }
  for (const auto& e : exts) {
    fs::path p = base;
    p += e;
    if (isFile(p)) return p;
  }
  return std::nullopt;
}

bool isBatchFile(const fs::path& p) {
  std::wstring ext = p.extension().wstring();
  return equalFold(ext, L".bat") || equalFold(ext, L".cmd");
}

std::wstring systemFolderFile(const wchar_t* name) {
  std::wstring dir(MAX_PATH, L'\0');
  UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  if (n == 0 || n >= dir.size()) return name;
  dir.resize(n);
  return dir + L"\\" + name;
}

// A batch file runs inside cmd.exe, which reads its command line by rules of its own:
// outside quotes & | < > ^ ( ) start new commands or redirections, and % expands
// variables even inside quotes. Each word is put in quotes when it holds anything but
// plain characters; words with a quote, a percent sign or a line break cannot be passed
// through safely and are refused, so that no word can turn into another command.
Result<std::wstring> batchCommandLine(const fs::path& script, const std::vector<std::string>& args) {
  auto word = [](const std::wstring& w) -> std::optional<std::wstring> {
    if (w.find_first_of(L"\"%\r\n") != std::wstring::npos) return std::nullopt;
    if (!w.empty() && w.find_first_of(L" \t&|<>^(),;=!") == std::wstring::npos) return w;
    return L"\"" + w + L"\"";
  };
  auto first = word(script.wstring());
  if (!first) return fail("the path of " + pathText(script) + " cannot be passed to cmd.exe safely");
  std::wstring inner = L"\"" + script.wstring() + L"\"";
  for (const auto& a : args) {
    auto w = word(widen(a));
    if (!w) return fail("the argument " + a + " cannot be passed to a batch file safely");
    inner += L" " + *w;
  }
  return L"cmd.exe /d /e:on /v:off /s /c \"" + inner + L"\"";
}

// "NAME=value" entries as a Windows environment block: each name once (names compare
// without regard to case; the last entry counts), sorted by name as Windows expects.
std::wstring environmentBlock(const std::vector<std::string>& env) {
  struct Entry {
    std::wstring name, text;
  };
  std::vector<Entry> entries;
  for (const auto& e : env) {
    std::wstring text = widen(e);
    // A leading "=" belongs to the name (=C:=C:\work).
    size_t eq = text.find(L'=', 1);
    std::wstring name = text.substr(0, eq);
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return equalFold(x.name, name); });
    if (same != entries.end()) {
      same->text = std::move(text);
    } else {
      entries.push_back(Entry{std::move(name), std::move(text)});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return CompareStringOrdinal(a.name.data(), static_cast<int>(a.name.size()), b.name.data(),
                                static_cast<int>(b.name.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e.text;
    block += L'\0';
  }
  block += L'\0';
  if (entries.empty()) block += L'\0';
  return block;
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset(HANDLE v = nullptr) {
    if (h) CloseHandle(h);
    h = v == INVALID_HANDLE_VALUE ? nullptr : v;
  }
  HANDLE release() { return std::exchange(h, nullptr); }
  explicit operator bool() const { return h != nullptr; }
};

// Most bytes read once the child has exited: more than the pipe holds, so all that the
// child wrote is taken, while a process it left behind that keeps writing cannot hold the
// run up.
constexpr size_t kDrainAfterExit = 4 << 20;

class WindowsChild : public ChildProcess {
 public:
  WindowsChild(HANDLE process, HANDLE job, HANDLE pipe, HANDLE readEvent)
      : process_(process), job_(job), pipe_(pipe), readEvent_(readEvent) {}

  ~WindowsChild() override {
    if (!exited_) {
      kill();
      WaitForSingleObject(process_, INFINITE);
    }
    settleRead();
    CloseHandle(pipe_);
    CloseHandle(readEvent_);
    if (job_) CloseHandle(job_);
    CloseHandle(process_);
  }

  bool wait(Clock::time_point deadline, const Sink& sink) override {
    if (exited_) return true;
    for (;;) {
      if (!pending_ && !eof_) readSome(sink, SIZE_MAX);
      HANDLE handles[2] = {process_, readEvent_};
      DWORD r = WaitForMultipleObjects(pending_ ? 2 : 1, handles, FALSE, timeoutMs(deadline));
      if (r == WAIT_OBJECT_0) {
        drain(sink);
        exited_ = true;
        return true;
      }
      if (r == WAIT_OBJECT_0 + 1) {
        finishRead(sink);
        continue;
      }
      if (r == WAIT_TIMEOUT) return false;
      // The wait itself failed: wait for the process alone.
      if (WaitForSingleObject(process_, timeoutMs(deadline)) != WAIT_OBJECT_0) return false;
    }
  }

  void kill() override {
    if (job_) TerminateJobObject(job_, 1);
    TerminateProcess(process_, 1);
  }

  uint32_t exitStatus() const override {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  static DWORD timeoutMs(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return INFINITE;
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<DWORD>(std::min<decltype(ms)>(ms, INFINITE - 1));
  }

  // Starts reads until one stays pending or the pipe ends, handing over what completes at
  // once. Returns the bytes handed over.
  size_t readSome(const Sink& sink, size_t most) {
    size_t taken = 0;
    while (!pending_ && !eof_ && taken < most) {
      ov_ = OVERLAPPED{};
      ov_.hEvent = readEvent_;
      if (!ReadFile(pipe_, buf_, sizeof buf_, nullptr, &ov_)) {
        DWORD err = GetLastError();
        if (err == ERROR_IO_PENDING) {
          pending_ = true;
          break;
        }
        if (err != ERROR_MORE_DATA) {
          eof_ = true;
          break;
        }
      }
      DWORD n = 0;
      if (!GetOverlappedResult(pipe_, &ov_, &n, FALSE) && GetLastError() != ERROR_MORE_DATA) {
        eof_ = true;
        break;
      }
      sink(std::string_view(buf_, n));
      taken += n;
    }
    return taken;
  }

  void finishRead(const Sink& sink) {
    DWORD n = 0;
    if (GetOverlappedResult(pipe_, &ov_, &n, FALSE) || GetLastError() == ERROR_MORE_DATA) {
      pending_ = false;
      sink(std::string_view(buf_, n));
    } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
      pending_ = false;
      eof_ = true;
    }
  }

  // After the exit: takes what the pipe holds without waiting for more.
  void drain(const Sink& sink) {
    size_t taken = 0;
    while (!eof_ && taken < kDrainAfterExit) {
      taken += readSome(sink, kDrainAfterExit - taken);
      if (!pending_) continue;
      // A read that is still pending found the pipe empty; stop it, keeping anything it
      // got before the stop.
      CancelIoEx(pipe_, &ov_);
      DWORD n = 0;
      BOOL got = GetOverlappedResult(pipe_, &ov_, &n, TRUE);
      pending_ = false;
      if (!got && GetLastError() != ERROR_MORE_DATA) {
        if (GetLastError() != ERROR_OPERATION_ABORTED) eof_ = true;
        break;
      }
      if (n == 0) break;
      sink(std::string_view(buf_, n));
      taken += n;
    }
  }

  void settleRead() {
    if (!pending_) return;
    CancelIoEx(pipe_, &ov_);
    DWORD n = 0;
    GetOverlappedResult(pipe_, &ov_, &n, TRUE);
    pending_ = false;
  }

  const HANDLE process_;
  const HANDLE job_;
  const HANDLE pipe_;
  const HANDLE readEvent_;
  OVERLAPPED ov_{};
  char buf_[65536];
  bool pending_ = false;
  bool eof_ = false;
  bool exited_ = false;
};

// A fresh pipe for the child's output: our end reads asynchronously, the child's end is
// inheritable.
Status makeOutputPipe(Handle& ours, Handle& theirs) {
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\halvergan-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64());
  ours.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
                              0, nullptr));
  if (!ours) return lastErrorFail("pipe", GetLastError());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  theirs.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!theirs) return lastErrorFail("pipe", GetLastError());
  return ok();
}

}  // namespace

Result<fs::path> findProgram(std::string_view name, const fs::path& workDir) {
  if (name.empty()) return fail("no program given");
  std::vector<std::wstring> exts = pathExtensions();
  if (name.find_first_of("/\\:") != std::string_view::npos) {
    if (auto p = withExtension(workDir / u8path(name), exts)) return *p;
    return fail(std::string(name) + ": no executable file of that name");
  }
  std::wstring path = widen(getEnv("PATH").value_or(""));
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(L';', start), path.size());
    std::wstring dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (dir.empty() || !fs::path(dir).is_absolute()) continue;
    if (auto p = withExtension(fs::path(dir) / u8path(name), exts)) return *p;
  }
  return fail("executable file " + std::string(name) + " not found in PATH");
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const ProcessSpec& launch) {
  std::wstring application = launch.program.wstring();
  std::wstring cmdline;
  if (isBatchFile(launch.program)) {
    auto line = batchCommandLine(launch.program, launch.args);
    if (!line) return fail("start " + launch.name + ": " + line.error().message());
    application = systemFolderFile(L"cmd.exe");
    cmdline = *line;
  } else {
    cmdline = quoteArgument(widen(launch.name));
    for (const auto& a : launch.args) cmdline += L" " + quoteArgument(widen(a));
  }
  std::wstring env = environmentBlock(launch.env);

  Handle pipe, childOut;
  if (auto s = makeOutputPipe(pipe, childOut); !s) return std::unexpected(s.error());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!nul) return lastErrorFail("open NUL", GetLastError());
  Handle readEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!readEvent) return lastErrorFail("event", GetLastError());
  Handle job(CreateJobObjectW(nullptr, nullptr));

  std::wstring workDir = launch.workDir.wstring();
  PROCESS_INFORMATION pi{};
  if (DWORD err = createHiddenProcess(application, cmdline, nul.h, childOut.h, childOut.h,
                                      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, env.data(), workDir.c_str(), pi)) {
    return lastErrorFail("start " + launch.name, err);
  }

  // Into the job before it runs a single instruction, so that nothing it starts escapes.
  if (job && !AssignProcessToJobObject(job.h, pi.hProcess)) job.reset();
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return std::unique_ptr<ChildProcess>(
      new WindowsChild(pi.hProcess, job.release(), pipe.release(), readEvent.release()));
}

}  // namespace hv::platform
