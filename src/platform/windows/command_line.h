#pragma once
// Command lines for CreateProcessW.
#include <string>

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

}  // namespace hv::platform
