#include "platform/linux/landlock_linux.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/openat2.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hv::platform::landlock {

namespace {

using Access = __u64;

constexpr Access kRead = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// Device nodes are never made, whatever the grant.
constexpr Access kMakeDevice = LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK;
constexpr Access kWriteV1 = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                            LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                            LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_SYM |
                            kMakeDevice;
// The rights that apply to a file itself; a rule on a file may grant no others.
constexpr Access kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE |
                               LANDLOCK_ACCESS_FS_WRITE_FILE
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
                               | LANDLOCK_ACCESS_FS_TRUNCATE
#endif
    ;

// Every write right the ABI handles: ABI 2 adds moving between folders, ABI 3 truncation.
Access writeRights(int abi) {
  Access a = kWriteV1;
#ifdef LANDLOCK_ACCESS_FS_REFER
  if (abi >= 2) a |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) a |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  return a;
}

Access handledRights(int abi) { return kRead | writeRights(abi); }

// The grants are real paths: a link met on the way means the path changed since it was
// resolved, and following it could grant what it now points at.
int openUnmoved(const fs::path& p) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, p.c_str(), &how, sizeof how));
  if (fd >= 0 || errno != ENOSYS) return fd;
  return ::open(p.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
}

int createRuleset(const landlock_ruleset_attr* attr, size_t size, __u32 flags) {
  return static_cast<int>(::syscall(SYS_landlock_create_ruleset, attr, size, flags));
}

}  // namespace

int highestKnownAbi() {
#if defined(LANDLOCK_ACCESS_FS_TRUNCATE)
  return 3;
#elif defined(LANDLOCK_ACCESS_FS_REFER)
  return 2;
#else
  return 1;
#endif
}

int kernelAbi() {
  int abi = createRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? -errno : abi;
}

Result<int> makeRuleset(const Sandbox& sandbox, int abi) {
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = handledRights(abi);
  int ruleset = createRuleset(&attr, sizeof attr, 0);
  if (ruleset < 0) return fail(std::string("landlock ruleset: ") + std::strerror(errno));
  const Access granted = attr.handled_access_fs & ~kMakeDevice;
  for (const auto& g : sandbox.grants) {
    int fd = openUnmoved(g.path);
    if (fd < 0) continue;  // gone or moved since the grant was chosen: nothing to grant
    struct stat st {};
    Access allowed = granted & (g.write ? kRead | writeRights(abi) : kRead);
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) allowed &= kFileRights;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = allowed;
    rule.parent_fd = fd;
    long r = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    int err = errno;
    ::close(fd);
    if (r != 0) {
      ::close(ruleset);
      return fail("landlock rule for " + pathText(g.path) + ": " + std::strerror(err));
    }
  }
  return ruleset;
}

int restrictSelf(int ruleset) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) return errno;
  return 0;
}

}  // namespace hv::platform::landlock
