/*
 * Maps the first argument, lower-cased, to a handler in a table built once, then turns the
 * handler's status into an exit code. Every handler receives both the full argument list and the
 * arguments after the command word. Commands such as allow, undo and startup read their operand at
 * index 1 of the full list, while task and status read the rest. Errors go to the error stream and
 * to the activity log.
 */
#include "app/cli.h"

#include <functional>
#include <map>

#include "app/commands.h"
#include "log/activity_log.h"
#include "common/build_info.h"
#include "common/text.h"
#include "config/app_dir.h"

namespace hv {

namespace {

// What a row of the command table hands on: rest = the arguments after the command word.
using Handler = std::function<Status(const Args& all, const Args& rest, Io io)>;

const std::map<std::string, Handler>& commandTable() {
  // A function-local static initialises once, even when several callers arrive at the same time.
  static const std::map<std::string, Handler> table = [] {
    std::map<std::string, Handler> t;
    auto app = [](const Args& all, const Args&, Io io) { return cmdApp(all, false, io); };
    auto agent = [](const Args&, const Args&, Io io) { return cmdAgent(io); };
    auto link = [](const Args&, const Args&, Io io) { return cmdLink(io); };
    auto allow = [](const Args& all, const Args&, Io io) { return cliFolder(all, true, io); };
    auto disallow = [](const Args& all, const Args&, Io io) { return cliFolder(all, false, io); };
    auto task = [](const Args&, const Args& rest, Io io) { return cliTask(rest, io); };
    auto pause = [](const Args&, const Args&, Io io) { return cmdPause(true, io); };
    auto unlink = [](const Args&, const Args&, Io io) { return cmdUnlink(io); };
    auto version = [](const Args&, const Args&, Io io) { return cmdVersion(io); };
    // The empty word, which comes from running with no arguments, opens the app in the foreground.
    t[""] = app;
    t["app"] = app;
    // The background flag is itself a command word, and the app still receives the whole list.
    t["--background"] = [](const Args& all, const Args&, Io io) { return cmdApp(all, true, io); };
    // Chained assignment gives both aliases the same handler; for example, run behaves exactly
    // like agent.
    t["agent"] = t["run"] = agent;
    t["link"] = t["login"] = link;
    t["allow"] = t["add"] = allow;
    t["disallow"] = t["remove"] = disallow;
    t["folders"] = [](const Args&, const Args&, Io io) { return cmdFolders(io); };
    t["task"] = t["do"] = task;
    t["undo"] = [](const Args& all, const Args&, Io io) { return cliUndo(all, io); };
    t["status"] = [](const Args&, const Args& rest, Io io) {
      // Only --json directly after status selects the JSON form; any other extra word is ignored.
      return !rest.empty() && rest[0] == "--json" ? cliStatusJSON(io) : cliStatus(io);
    };
    t["pause"] = pause;
    t["resume"] = [](const Args&, const Args&, Io io) { return cmdPause(false, io); };
    t["unlink"] = t["logout"] = unlink;
    t["startup"] = [](const Args& all, const Args&, Io io) { return cliStartup(all, io); };
    t["version"] = t["--version"] = t["-v"] = version;
    return t;
  }();
  return table;
}

}  // namespace

void setupLog() { openLogFile(appDir()); }

std::string usageText() {
  std::string text = "Halvergan ";
  text += build::kVersion;
  text +=
      "\n"
      "\n"
      "  halvergan                 open the Halvergan app (control panel in your browser)\n"
      "  halvergan link            link this computer to your Halvergan account\n"
      "  halvergan allow FOLDER    let Halvergan work in a project folder\n"
      "  halvergan disallow FOLDER stop Halvergan working in a folder\n"
      "  halvergan folders         list allowed folders\n"
      "  halvergan task \"...\"      start a task in this folder (shows the plan, Enter approves)\n"
      "  halvergan undo NUMBER     put a task's files back as they were\n"
      "  halvergan agent           run the agent without the control panel\n"
      "  halvergan status          show account, folders and connection\n"
      "  halvergan pause | resume  pause or resume all work on this computer\n"
      "  halvergan unlink          remove this computer from your account\n"
      "  halvergan startup on|off  start Halvergan when you sign in to your computer\n"
      "  halvergan version         show the version\n"
      "\n";
  text += "Docs: ";
  text += build::kDocsUrl;
  text += "    Help: ";
  text += build::kSupportUrl;
  text += "\n";
  return text;
}

int runMain(const std::vector<std::string>& args, Io io) {
  // Lower-casing makes command words case-insensitive, so VERSION works like version.
  std::string word = args.empty() ? "" : lowerUnicode(args[0]);
  if (word == "help" || word == "--help" || word == "-h") {
    io.out << usageText() << std::flush;
    return 0;
  }
  const auto& table = commandTable();
  auto row = table.find(word);
  // An unknown word prints the usage on the normal output and exits with 2, unlike a failing
  // command, which exits with 1.
  if (row == table.end()) {
    io.out << usageText() << std::flush;
    return 2;
  }
  // For args {task, fix, it}, rest is {fix, it}; with no args, rest is empty.
  Args rest = args.empty() ? Args{} : Args(args.begin() + 1, args.end());
  Status result = row->second(args, rest, io);
  // Normal output is flushed before any error, so the two streams appear in order on a shared
  // terminal.
  io.out.flush();
  if (!result) {
    io.err << "Error: " << result.error().message() << "\n" << std::flush;
    logf("error: " + result.error().message());
    return 1;
  }
  return 0;
}

}  // namespace hv
