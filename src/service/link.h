#pragma once
// Linking this computer to an account with the device-code flow, and opening addresses
// in the user's browser.
#include <chrono>
#include <functional>
#include <string>

#include "common/result.h"
#include "config/config.h"
#include "service/api.h"

namespace hv {

// Shows the user code and the confirmation address (in that order) to the user.
using ShowCode = std::function<void(const std::string& userCode, const std::string& verifyURL)>;

// Time and transport of a link attempt; the defaults are the real clock and limits.
struct LinkOptions {
  std::function<std::chrono::steady_clock::time_point()> now;  // empty = steady_clock
  std::function<void(std::chrono::milliseconds)> sleep;        // empty = really sleep
  Transport transport;
  // Stores the linked record; empty = cfg.Save(). The panel stores only the members that
  // linking sets, into the file as it is by then.
  std::function<Status(const Config&)> save;
};

// Runs the whole flow with kind "cli" or "desktop": start, show, ask for the outcome every
// max(Interval, 2) seconds until the codes expire; on success stores the token protected,
// sets DeviceID, Name and Account, saves cfg and logs "linked to <account>".
Status link(Config& cfg, const std::string& kind, const ShowCode& show, const LinkOptions& options = {});

// This computer's short name: the host name up to its first dot, or "My computer".
std::string hostName();
// The same for a host name as the system reported it.
std::string shortHostName(const std::string& reported);

// Hands the address to the default browser without waiting; addresses that are neither
// https nor http to this computer are dropped silently, and so is a failure to start.
void openBrowser(const std::string& address);

}  // namespace hv
