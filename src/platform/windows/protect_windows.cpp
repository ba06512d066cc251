/*
 * Seals and opens byte strings with the Windows Data Protection API under the current user.
 * newBlob wraps the caller's bytes without copying them. takeBlob copies the result the system
 * allocated into a std::string and frees it with LocalFree. Both calls forbid any prompt, and a
 * failure carries the system's message for the last error.
 */
#include <windows.h>
#include <wincrypt.h>

#include "platform/protect.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

DATA_BLOB newBlob(std::string_view bytes) {
  DATA_BLOB b{};
  b.cbData = static_cast<DWORD>(bytes.size());
  // An empty view gets a null pointer with size zero. The const_cast is needed only because
  // DATA_BLOB has no const form.
  b.pbData = bytes.empty() ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return b;
}

// Copies the output blob into our own memory and releases the system's buffer.
std::string takeBlob(DATA_BLOB& out) {
  std::string copy(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (out.pbData) LocalFree(out.pbData);
  out.pbData = nullptr;
  return copy;
}

}  // namespace

Result<std::string> sealForUser(std::string_view data) {
  // DATA_BLOB sizes are DWORDs, so longer input would be cut short by the cast in newBlob.
  if (data.size() > MAXDWORD) return fail("the text is too long to protect");
  DATA_BLOB in = newBlob(data);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return fail(systemMessage(GetLastError()));
  }
  return takeBlob(out);
}

Result<std::string> openForUser(std::string_view sealed) {
  if (sealed.size() > MAXDWORD) return fail("the protected text is too long");
  DATA_BLOB in = newBlob(sealed);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return fail(systemMessage(GetLastError()));
  }
  return takeBlob(out);
}

// Returns an empty path, because the calls above use no key folder.
fs::path sealKeyFolder() { return {}; }

}  // namespace hv::platform
