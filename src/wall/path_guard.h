#pragma once
// The path guard: the single gate through which a path named by a job becomes a path
// on disk, and the secret-file test shared with the project scan and the command guard.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace hv {

// The guard's two refusals. Callers show the text; they need not tell them apart.
const Error& errOutsideFolder();  // "outside the allowed folder"
const Error& errSecretFile();     // "secret file"

// The absolute path on disk for rel, a job's path relative to the allowed folder root
// (absolute, normally with its links already resolved). The result is built on root's
// real location. Refuses with errOutsideFolder() anything that could leave the folder
// (climbing out, absolute paths, drives, shares, streams, device names, a link that
// leads out or is the last element, text that is not UTF-8, and on Windows names the
// file system would read as another: 8.3 short names) and with errSecretFile() secret
// files, judged both as rel names them and where its links lead. Reads only whether entries exist and where links lead.
Result<std::string> SafePath(std::string_view root, std::string_view rel, const std::vector<std::string>& neverRead);

// For a word of a command that names a place by its absolute path on this system: ok
// when it lies inside root once links are resolved (root itself included) and neither the
// path as written nor the place it leads to is a secret file; otherwise one of the two
// errors. Reads only whether entries exist and where links lead.
Status CheckAbsoluteWord(std::string_view root, std::string_view absolute, const std::vector<std::string>& neverRead);

// True when path (relative, either separator, or any argument word of a command) names
// a secret file: a secret name (.env, keys, credentials ...), anything below a secret
// folder (.git, .ssh, .aws ...) or a match of one of the never-read glob patterns.
// Does not touch the file system.
bool IsSecret(std::string_view path, const std::vector<std::string>& neverRead);

// IsSecret for many paths in turn, as a walk of a folder tree gives them: the verdict on
// the folder part of the previous path is kept, so the files of one folder cost only
// their names. Same answers as IsSecret.
class SecretPaths {
 public:
  explicit SecretPaths(std::vector<std::string> neverRead) : neverRead_(std::move(neverRead)) {}
  bool operator()(std::string_view path);

 private:
  std::vector<std::string> neverRead_;
  std::string folder_;  // folder part of the last path, up to and with its last separator
  bool folderSecret_ = false;
};

// True when path is root itself or lies below it, both absolute; decided lexically.
// Letter case counts where the file system's names do (exact on Linux, ignored on
// Windows).
bool inside(std::string_view root, std::string_view path);

// True when the path element name is a reserved Windows device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, in any case, with or without an extension).
bool isWindowsDeviceName(std::string_view name);

}  // namespace hv
