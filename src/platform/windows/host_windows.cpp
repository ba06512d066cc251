/*
 * Reads the machine's DNS host name as UTF-8; if the name cannot be read, the result is an empty
 * string.
 */
#include <windows.h>

#include "platform/host.h"
#include "platform/windows/wide.h"

namespace hv::platform {

std::string hostName() {
  DWORD size = 0;
  // The first call, with no buffer, only reports the needed size, terminator included.
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return "";
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return "";
  name.resize(size);
  return narrow(name);
}

}  // namespace hv::platform
