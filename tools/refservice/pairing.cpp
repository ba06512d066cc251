// Linking a computer: pair/start and pair/poll, the confirmation page, tokens.
#include "ref_service.h"

#include <httplib.h>

#include <algorithm>

#include "replies.h"

namespace hv::ref {

// Missing or non-text members of the body become "" through text(), so an empty body still starts
// a pairing.
void RefService::pairStart(const Json& body, httplib::Response& res) {
  Pairing p;
  p.name = text(body, "name");
  p.os = text(body, "os");
  p.version = text(body, "version");
  p.kind = text(body, "kind");
  p.state = "pending";
  {
    std::lock_guard lock(mu_);
    // Both codes use rng_, and this must happen with mu_ held because every caller shares one
    // generator.
    p.deviceCode = randomHex(16);
    std::string letters;
    // The 32-letter alphabet leaves out I, O, 0 and 1, and % 32 covers it exactly; the 8 letters
    // become a user code shaped "XXXX-XXXX".
    for (int i = 0; i < 8; ++i) letters += "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"[rng_() % 32];
    p.userCode = letters.substr(0, 4) + "-" + letters.substr(4);
    // The start time is kept apart from the Pairing, keyed by device code, so that pairPoll can
    // judge expiry.
    pairingStarted_[p.deviceCode] = std::chrono::steady_clock::now();
    pairings_.push_back(p);
  }
  // This runs after the lock is released because confirm() takes mu_ itself; it finds the stored
  // pairing by user code, not this local copy.
  if (options_.autoConfirm) confirm(p.userCode);
  sendJson(res, 200,
           Json{{"device_code", p.deviceCode},
                {"user_code", p.userCode},
                {"verify_url", url() + "/pair?code=" + p.userCode},
                {"interval", options_.interval},
                {"expires_in", options_.expiresIn}});
}

void RefService::pairPoll(const Json& body, httplib::Response& res) {
  std::string code = text(body, "device_code");
  std::lock_guard lock(mu_);
  auto it = std::find_if(pairings_.begin(), pairings_.end(), [&](const Pairing& p) { return p.deviceCode == code; });
  if (it == pairings_.end()) return sendError(res, 400, "unknown device code");
  // Expiry is checked only while the pairing is pending, and the state is never changed. With
  // expiresIn 600, a poll made 600 s or more after start answers "expired"; with 0, the first poll
  // already does.
  if (it->state == "pending" &&
      std::chrono::steady_clock::now() >= pairingStarted_[code] + std::chrono::seconds(options_.expiresIn)) {
    return sendJson(res, 200, Json{{"status", "expired"}});
  }
  // Covers "pending" and "denied"; only a linked pairing reveals its token.
  if (it->state != "linked") return sendJson(res, 200, Json{{"status", it->state}});
  sendJson(res, 200,
           Json{{"status", "linked"},
                {"token", it->token},
                {"device_id", it->deviceID},
                {"name", it->name},
                {"account", options_.account}});
}

void RefService::pairPage(const httplib::Request& req, httplib::Response& res) {
  std::string code = req.get_param_value("code");
  // The matching pairing is copied under the lock so the page can be built without holding it; the
  // loop has no break, so the last pairing with that code is the one copied.
  std::optional<Pairing> p;
  {
    std::lock_guard lock(mu_);
    for (const auto& q : pairings_) {
      if (q.userCode == code) p = q;
    }
  }
  if (!p) return sendPage(res, 404, "Unknown code", "<p>This code is not known. Start linking again.</p>");
  if (p->state != "pending") {
    return sendPage(res, 200, "Link a computer", "<p>This code was already answered: " + htmlEscape(p->state) + ".</p>");
  }
  // The code comes from the query string and goes into both page text and hidden form values, so
  // it is escaped once and reused.
  std::string c = htmlEscape(code);
  sendPage(res, 200, "Link a computer",
           "<h1>Link \"" + htmlEscape(p->name) + "\" to " + htmlEscape(options_.account) +
               "</h1><p>Check that your computer shows this code:</p><p style=\"font-size:2em\"><b>" + c +
               "</b></p><form method=\"post\" action=\"/pair/confirm\" style=\"display:inline\">"
               "<input type=\"hidden\" name=\"code\" value=\"" + c +
               "\"><button type=\"submit\">Confirm</button></form> "
               "<form method=\"post\" action=\"/pair/refuse\" style=\"display:inline\">"
               "<input type=\"hidden\" name=\"code\" value=\"" + c + "\"><button type=\"submit\">Refuse</button></form>");
}

void RefService::pairAnswer(const httplib::Request& req, httplib::Response& res, bool confirmed) {
  std::string code = req.get_param_value("code");
  // confirm() and refuse() act only on a pending pairing, so an answered or unknown code gets the
  // 404 page.
  bool done = confirmed ? confirm(code) : refuse(code);
  if (!done) return sendPage(res, 404, "Unknown code", "<p>This code is not waiting for an answer.</p>");
  sendPage(res, 200, "Link a computer",
           confirmed ? "<p>The computer is linked. You can close this page.</p>"
                     : "<p>Linking was refused. Nothing was linked.</p>");
}

// The caller must hold mu_, since this uses rng_, nextDeviceID_ and tokens_. The token is "hvt_"
// followed by 40 hex characters, and device ids count up from 1.
std::string RefService::issueToken(const std::string& name, int64_t& deviceID) {
  std::string token = "hvt_" + randomHex(20);
  deviceID = nextDeviceID_++;
  tokens_[token] = Device{name, deviceID};
  return token;
}

bool RefService::confirm(const std::string& userCode) {
  std::lock_guard lock(mu_);
  for (auto& p : pairings_) {
    if (p.userCode == userCode && p.state == "pending") {
      p.state = "linked";
      p.token = issueToken(p.name, p.deviceID);
      return true;
    }
  }
  return false;
}

bool RefService::refuse(const std::string& userCode) {
  std::lock_guard lock(mu_);
  for (auto& p : pairings_) {
    if (p.userCode == userCode && p.state == "pending") {
      p.state = "denied";
      return true;
    }
  }
  return false;
}

std::vector<Pairing> RefService::pairings() const {
  std::lock_guard lock(mu_);
  return pairings_;
}

std::string RefService::addDevice(const std::string& name) {
  std::lock_guard lock(mu_);
  int64_t id = 0;
  return issueToken(name, id);
}

// The stored pairings keep their tokens, so pair/poll still returns a token that agent requests
// now reject with 401.
void RefService::revokeTokens() {
  std::lock_guard lock(mu_);
  tokens_.clear();
}

}  // namespace hv::ref
