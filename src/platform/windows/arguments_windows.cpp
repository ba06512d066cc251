#include <windows.h>

#include "platform/arguments.h"
#include "platform/windows/wide.h"

namespace hv::platform {

bool argumentPassesUnchanged(std::string_view word, bool programName) {
  if (word.find('\0') != std::string_view::npos) return false;
  // The program name is read up to the next quote, with no way to escape one.
  if (programName && word.find('"') != std::string_view::npos) return false;
  bool ascii = true;
  for (char c : word) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (ascii) return true;
  const UINT codePage = GetACP();
  if (codePage == CP_UTF8) return true;
  const std::wstring wide = widen(word);
  BOOL usedDefault = FALSE;
  // Without best-fit mapping every character the code page lacks becomes the default one.
  int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, &usedDefault);
  return n > 0 && !usedDefault;
}

}  // namespace hv::platform
