/*
 * Holds the command guard's fixed lists of program names and words, and builds on first use the
 * map from each dangerous program name to its refusal reason. The lists are constexpr arrays
 * handed out as spans. The map's string_view keys and values point into the string literals of
 * kDangerous, which live for the whole program.
 */
#include "wall/command_tables.h"

namespace hv::wall {

namespace {

// Each reason with its programs, space-separated, in table order.
struct ReasonGroup {
  // Shown to the user after "Refused: ".
  std::string_view reason;
  // Names are separated by single spaces. Two spaces in a row would add an empty name as a key.
  std::string_view programs;
};

// A name listed under two reasons keeps the first, because emplace does not replace an existing
// key.
const ReasonGroup kDangerous[] = {
    {"deletes files", "rm del erase"},
    {"deletes folders", "rmdir rd"},
    {"formats disks", "format mkfs"},
    {"writes raw disks", "dd"},
    {"changes disks", "diskpart fdisk"},
    {"turns off the computer", "shutdown halt poweroff"},
    {"restarts the computer", "reboot"},
    {"runs as administrator", "sudo doas"},
    {"switches user", "su"},
    {"runs as another user", "runas"},
    {"starts a shell", "sh bash zsh fish cmd powershell pwsh wsl csh ksh"},
    {"downloads from the internet", "curl wget invoke-webrequest"},
    {"connects to other computers", "ssh"},
    {"copies to other computers", "scp sftp"},
    {"opens network connections", "nc ncat telnet ftp"},
    {"copies files elsewhere", "rsync"},
    {"changes Windows settings", "reg regedit"},
    {"changes Windows services", "sc"},
    {"changes users and network", "net"},
    {"changes network settings", "netsh"},
    {"changes how Windows starts", "bcdedit"},
    {"changes file permissions", "icacls chmod"},
    {"takes file ownership", "takeown"},
    {"changes file attributes", "attrib chattr"},
    {"changes file owners", "chown"},
    {"schedules programs", "crontab schtasks"},
    {"starts background programs", "launchctl"},
    {"changes services", "systemctl"},
    {"stops programs", "kill killall pkill taskkill"},
    {"runs any code", "eval exec xargs env rundll32"},
    {"runs in the background", "nohup"},
    {"downloads and decodes files", "certutil"},
    {"downloads files", "bitsadmin"},
    {"runs scripts", "mshta wscript cscript osascript"},
    {"opens programs", "open start"},
    {"moves files", "mv move"},
    {"copies files", "cp copy xcopy robocopy"},
};

constexpr std::string_view kDatabaseClients[] = {"psql",    "mysql",     "mariadb", "mongo", "mongosh",
                                                 "sqlite3", "redis-cli", "sqlcmd",  "cqlsh"};
constexpr std::string_view kDeployTools[] = {"docker", "kubectl", "helm",   "terraform", "pulumi",  "vercel",
                                             "netlify", "firebase", "heroku", "fly",      "flyctl",  "aws",
                                             "az",     "gcloud",  "gsutil", "wrangler",  "serverless", "sls"};
// Each of these words is looked for among all the lower-cased words of a command, not only the
// program name.
constexpr std::string_view kDeployWords[] = {"publish", "deploy", "release"};
constexpr std::string_view kDatabaseWords[] = {"migrate",       "db:drop",       "db:reset", "db:wipe",
                                               "migrate:fresh", "migrate:reset", "flush",    "dropdb"};
// "-m" renames a branch. Any of these flags makes "git branch" ask instead of being allowed.
constexpr std::string_view kBranchFlags[] = {"-d", "--delete", "-m"};
// Compared with the lower-cased second word; a match is refused outright, even when approved once.
constexpr std::string_view kRefusedGit[] = {"gc",        "push",       "prune",      "reset",        "clean",
                                            "rebase",    "reflog",     "remote",     "config",       "submodule",
                                            "update-ref", "filter-repo", "filter-branch"};
// Allowed without asking, except "branch" together with a flag from kBranchFlags.
constexpr std::string_view kReadOnlyGit[] = {"log", "diff", "show", "blame", "branch", "status", "ls-files", "rev-parse"};

}  // namespace

const std::unordered_map<std::string_view, std::string_view>& dangerousPrograms() {
  // A function-local static is built once, even with several threads. The map is never deleted, so
  // it stays usable during static destruction.
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, std::string_view>();
    for (const ReasonGroup& g : kDangerous) {
      std::string_view rest = g.programs;
      while (!rest.empty()) {
        // For "rm del erase": the space at 2 yields "rm" and leaves "del erase". Then "del" leaves
        // "erase". For the last name find gives npos, so substr(0, npos) yields "erase" and rest
        // becomes empty, which ends the loop.
        size_t space = rest.find(' ');
        t->emplace(rest.substr(0, space), g.reason);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      }
    }
    return t;
  }();
  return *table;
}

std::span<const std::string_view> databaseClients() { return kDatabaseClients; }
std::span<const std::string_view> deployTools() { return kDeployTools; }
std::span<const std::string_view> deployWords() { return kDeployWords; }
std::span<const std::string_view> databaseWords() { return kDatabaseWords; }
std::span<const std::string_view> branchChangingFlags() { return kBranchFlags; }
std::span<const std::string_view> refusedGitCommands() { return kRefusedGit; }
std::span<const std::string_view> readOnlyGitCommands() { return kReadOnlyGit; }

}  // namespace hv::wall
