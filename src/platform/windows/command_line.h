#pragma once
// Command lines and hidden starts for CreateProcessW.
#include <windows.h>

#include <string>
#include <vector>

namespace hv::platform {

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
inline std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: doubled there, with one more for the quote.
    q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, L'\\');
  q += L'"';
  return q;
}

// Starts a child with no window whose standard handles are in, out and err, and which
// inherits those handles only, not whatever else this process has open. flags are added
// to CREATE_NO_WINDOW. Returns GetLastError() of the start, 0 on success.
inline DWORD createHiddenProcess(const std::wstring& application, std::wstring& cmdline, HANDLE in, HANDLE out,
                                 HANDLE err, DWORD flags, void* env, const wchar_t* workDir,
                                 PROCESS_INFORMATION& pi) {
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  HANDLE inherited[3] = {in, out, err};
  const DWORD distinct = err == out || err == in ? 2 : 3;
  SIZE_T attrSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<char> attrBuf(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  flags |= CREATE_NO_WINDOW;
  const bool haveList = attrSize > 0 && InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) &&
                        UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  distinct * sizeof(HANDLE), nullptr, nullptr);
  if (haveList) {
    si.lpAttributeList = attrs;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    si.StartupInfo.cb = sizeof(STARTUPINFOW);
  }
  const BOOL started = CreateProcessW(application.c_str(), cmdline.data(), nullptr, nullptr, TRUE, flags, env, workDir,
                                      &si.StartupInfo, &pi);
  const DWORD error = started ? 0 : GetLastError();
  if (haveList) DeleteProcThreadAttributeList(attrs);
  return error;
}

}  // namespace hv::platform
