/*
 * Pairs this computer with an account through a device code. link asks the service for a user code
 * and shows it, then polls until the browser confirms, refuses or the code runs out. On success it
 * stores the token and identity in the config. The clock, sleep, transport and save step can all
 * be replaced through LinkOptions.
 */
#include "service/link.h"

#include <algorithm>
#include <thread>

#include "log/activity_log.h"
#include "platform/host.h"
#include "platform/launch.h"
#include "service/address.h"

namespace hv {

namespace {

// Longest wait or lifetime taken from the service, so that adding it to a time point
// cannot overflow.
constexpr int64_t kMaxSeconds = 7 * 24 * 3600;

}  // namespace

std::string shortHostName(const std::string& reported) {
  if (reported.empty()) return "My computer";
  // Keeps the part before the first dot, so "desk.home.lan" gives "desk" and a name without dots
  // is kept whole.
  return reported.substr(0, reported.find('.'));
}

std::string hostName() { return shortHostName(platform::hostName()); }

void openBrowser(const std::string& address) {
  // Addresses the filter refuses are dropped silently, and a failure to open the browser is
  // ignored.
  if (!browserAddressAllowed(address)) return;
  (void)platform::openInBrowser(address);
}

Status link(Config& cfg, const std::string& kind, const ShowCode& show, const LinkOptions& options) {
  auto now = options.now ? options.now : [] { return std::chrono::steady_clock::now(); };
  auto sleep = options.sleep ? options.sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };

  API api = NewAPI(cfg.Server, "", "", options.transport);
  auto start = api.PairStart(hostName(), kind);
  if (!start) return fail("could not reach Halvergan: " + start.error().message());
  show(start->UserCode, start->VerifyURL);

  // Both service values are capped at a week, and the poll step is at least 2 seconds. ExpiresIn
  // 900 with Interval 0 gives a 900 s deadline polled every 2 s.
  const auto deadline = now() + std::chrono::seconds(std::min(start->ExpiresIn, kMaxSeconds));
  const auto step = std::chrono::seconds(std::clamp<int64_t>(start->Interval, 2, kMaxSeconds));
  while (now() < deadline) {
    sleep(step);
    auto poll = api.PairPoll(start->DeviceCode);
    // A failed poll is simply tried again at the next step, until the deadline.
    if (!poll) continue;
    if (poll->Status == "denied") return fail("the link was refused in the browser");
    if (poll->Status == "linked") {
      // Saving an empty token would clear the link and still report success.
      if (poll->Token.empty()) return fail("the service confirmed the link but sent no token");
      // If SetToken fails, the other fields of cfg are left unchanged.
      if (auto s = cfg.SetToken(poll->Token); !s) return s;
      cfg.DeviceID = poll->DeviceID;
      cfg.Name = poll->Name;
      cfg.Account = poll->Account;
      if (auto s = options.save ? options.save(cfg) : cfg.Save(); !s) return s;
      logf("linked to " + poll->Account);
      return ok();
    }
    if (poll->Status == "expired") break;
  }
  return fail("the code expired, try again");
}

}  // namespace hv
