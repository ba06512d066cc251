// undo NUMBER: asks the service to undo a task; the agent puts the files back.
#include <charconv>
#include <optional>

#include "app/commands.h"
#include "common/json.h"
#include "config/config.h"
#include "service/api.h"

namespace hv {

namespace {

// The whole number at the start of s after white space and an optional sign; whatever
// follows it is ignored. Nothing when s does not start that way or the number is too big.
std::optional<int64_t> leadingNumber(std::string_view s) {
  size_t i = s.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), magnitude);
  if (ec != std::errc() || end == s.data() + i) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  if (!negative) return static_cast<int64_t>(magnitude);
  return magnitude == kMax + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

}  // namespace

Status cliUndo(const Args& args, Io io) {
  if (args.size() < 2) return fail("give the task number, for example: halvergan undo 42");
  auto cfg = loadConfig();
  if (!cfg) return std::unexpected(cfg.error());
  auto task = leadingNumber(args[1]);
  if (!task) return fail("that is not a task number");
  // Not linked is the service's answer to give (a request without a token).
  json::Json empty = json::Json::object();
  API api = NewAPI(cfg->Server, cfg->GetToken(), "");
  if (auto s = api.call("POST", "/v1/agent/task/" + std::to_string(*task) + "/undo", &empty); !s) return s;
  io.out << "Undo requested. Files are put back by the Halvergan agent on this computer.\n";
  return ok();
}

}  // namespace hv
