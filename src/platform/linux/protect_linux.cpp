/*
 * Seals data so only the same user can open it, using libsodium's XChaCha20-Poly1305 with a
 * per-user key in the file token.key under an application folder in XDG_DATA_HOME or
 * HOME/.local/share. Sealed data is one version byte, a random nonce, then the ciphertext with its
 * tag, and the version byte is authenticated too. Sealing loads the key and creates it on first
 * use; opening only loads it. Key buffers are wiped with sodium_memzero.
 */
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/protect.h"

namespace hv::platform {

namespace {

// Written first and bound into the tag; openForUser refuses any other value.
constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

using Key = std::array<unsigned char, kKeySize>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

Status initSodium() {
  // The static runs sodium_init once, thread-safely, and keeps its result for every later call; a
  // negative result means failure.
  static int result = sodium_init();
  if (result < 0) return fail("the encryption library could not be started");
  return ok();
}

std::string errnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// A set but empty XDG_DATA_HOME or HOME counts as unset.
Result<fs::path> keyDir() {
  auto data = getEnv("XDG_DATA_HOME");
  if (data && !data->empty()) return u8path(*data) / "Halvergan";
  auto home = getEnv("HOME");
  if (home && !home->empty()) return u8path(*home) / ".local" / "share" / "Halvergan";
  return fail("no place for the token key: neither XDG_DATA_HOME nor HOME is set");
}

// Reads the key file; sets missing when there is none.
Status readKey(const fs::path& file, Key& key, bool& missing) {
  missing = false;
  // O_NOFOLLOW makes a symlink at the key path fail to open instead of being read through.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return ok();
    }
    return fail(errnoText("open " + pathText(file), errno));
  }
  // One byte more than a key, so a longer file is caught: reading stops at kKeySize + 1 bytes,
  // which fails the size check just as a short file does.
  unsigned char buf[kKeySize + 1];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(errnoText("read " + pathText(file), err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != kKeySize) {
    sodium_memzero(buf, sizeof buf);
    return fail("the token key " + pathText(file) + " is damaged (wrong size)");
  }
  std::memcpy(key.data(), buf, kKeySize);
  sodium_memzero(buf, sizeof buf);
  return ok();
}

// Makes a new key file. Two processes may race here: the key is written to a private
// temporary file and linked into place, so exactly one key wins and both use it.
Status createKey(const fs::path& dir, const fs::path& file, Key& key) {
  if (auto s = makeDirsPrivate(dir); !s) return s;
  Key fresh;
  randombytes_buf(fresh.data(), fresh.size());
  std::array<unsigned char, 8> tag;
  randombytes_buf(tag.data(), tag.size());
  std::string suffix;
  // Each of the 8 random bytes gives one hex digit from its low four bits, so racing processes are
  // unlikely to share a temporary name, and O_EXCL fails rather than reuse one.
  for (unsigned char c : tag) suffix += "0123456789abcdef"[c & 15];
  fs::path tmp = dir / ("token.key." + suffix + ".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(errnoText("create " + pathText(tmp), errno));
  // True only when one write took the whole key and fsync succeeded; errno is saved before close
  // can change it.
  bool written = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
  int writeErr = errno;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    sodium_memzero(fresh.data(), fresh.size());
    return fail(errnoText("write " + pathText(tmp), writeErr));
  }
  // link never replaces an existing file, so of racing processes only the first to link publishes
  // its key; the others get EEXIST.
  int linked = ::link(tmp.c_str(), file.c_str());
  int linkErr = errno;
  ::unlink(tmp.c_str());
  if (linked == 0) {
    key = fresh;
    sodium_memzero(fresh.data(), fresh.size());
    return ok();
  }
  sodium_memzero(fresh.data(), fresh.size());
  // EEXIST means another process won the race, so its key is read and used instead.
  if (linkErr != EEXIST) return fail(errnoText("create " + pathText(file), linkErr));
  bool missing = false;
  if (auto s = readKey(file, key, missing); !s) return s;
  if (missing) return fail("the token key " + pathText(file) + " vanished while it was made");
  return ok();
}

Status loadKey(bool create, Key& key) {
  auto dir = keyDir();
  if (!dir) return std::unexpected(dir.error());
  fs::path file = *dir / "token.key";
  bool missing = false;
  if (auto s = readKey(file, key, missing); !s) return s;
  if (!missing) return ok();
  // Opening never makes a key: a new one could not open data sealed with a lost one.
  if (!create) return fail("the token cannot be unprotected: there is no token key " + pathText(file));
  return createKey(*dir, file, key);
}

}  // namespace

Result<std::string> sealForUser(std::string_view data) {
  if (auto s = initSodium(); !s) return std::unexpected(s.error());
  KeyHolder k;
  if (auto s = loadKey(true, k.key); !s) return std::unexpected(s.error());
  // Sized for version, nonce, data and tag: 10 bytes of data with the 24-byte nonce and 16-byte
  // tag give 51.
  std::string out(1 + kNonceSize + data.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  bytes[0] = kVersion;
  randombytes_buf(bytes + 1, kNonceSize);
  unsigned long long sealedLen = 0;
  // The nonce sits at bytes + 1 and the ciphertext follows it; the one-byte additional data is
  // bytes[0], the version.
  crypto_aead_xchacha20poly1305_ietf_encrypt(bytes + 1 + kNonceSize, &sealedLen,
                                             reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                             bytes, 1, nullptr, bytes + 1, k.key.data());
  out.resize(1 + kNonceSize + sealedLen);
  return out;
}

fs::path sealKeyFolder() {
  auto dir = keyDir();
  return dir ? *dir : fs::path();
}

Result<std::string> openForUser(std::string_view sealed) {
  // Input too short for version, nonce and tag, or with another version, is refused before any key
  // is loaded.
  if (sealed.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(sealed[0]) != kVersion) {
    return fail("the token cannot be unprotected: it is damaged");
  }
  if (auto s = initSodium(); !s) return std::unexpected(s.error());
  KeyHolder k;
  if (auto s = loadKey(false, k.key); !s) return std::unexpected(s.error());
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string out(sealed.size() - 1 - kNonceSize - kTagSize, '\0');
  unsigned long long openLen = 0;
  // Fails when the tag does not match, as with another user's key or any changed byte, the version
  // included.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &openLen, nullptr,
                                                 bytes + 1 + kNonceSize, sealed.size() - 1 - kNonceSize, bytes, 1,
                                                 bytes + 1, k.key.data()) != 0) {
    return fail("the token cannot be unprotected: it was made by another user or is damaged");
  }
  out.resize(openLen);
  return out;
}

}  // namespace hv::platform
