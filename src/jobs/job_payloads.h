#pragma once
// The payloads of the task jobs. Keys match without regard to letter case, unknown keys
// are ignored and a missing or null key leaves its field empty.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hv {

struct ContextPayload {
  std::string Folder;  // folder
  std::string Prompt;  // prompt
};

struct ExecutePayload {
  std::string Folder;                // folder
  std::vector<std::string> Files;    // files
  std::vector<std::string> Creates;  // creates
  std::string Test;                  // test_command
};

struct ReadPayload {
  std::string TestOutput;  // test_output
};

struct FileEdit {
  std::string Path;     // path
  std::string Content;  // content
};

struct PlannedCommand {
  std::string Cmd;  // cmd
  std::string Why;  // why
};

struct ApplyPayload {
  std::string Folder;                    // folder
  std::vector<FileEdit> Edits;           // edits
  std::vector<PlannedCommand> Commands;  // commands
  std::string Test;                      // test_command
  std::vector<std::string> AllowOnce;    // allow_once
};

Status decodePayload(std::string_view text, ContextPayload& out);
Status decodePayload(std::string_view text, ExecutePayload& out);
Status decodePayload(std::string_view text, ReadPayload& out);
Status decodePayload(std::string_view text, ApplyPayload& out);

}  // namespace hv
