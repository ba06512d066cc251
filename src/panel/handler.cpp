// The guard and the page route; the JSON routes are in routes.cpp.
#include "panel/handler.h"

#include <httplib.h>

#include <thread>

#include "panel/page.h"
#include "panel/replies.h"

namespace hv {

namespace {

constexpr std::string_view kCookie = "csk";

// Only spaces and tabs are stripped, from both ends of a cookie part, name or value.
std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool keyMatches(std::string_view given, std::string_view key) {
  if (given.size() != key.size()) return false;
  // Every byte pair is XORed into diff with no early exit, so the loop's length depends only on
  // the key's length. For example, "abc" against "abd" leaves diff = 'c' ^ 'd' = 7 and fails.
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    diff = diff | static_cast<unsigned char>(given[i] ^ key[i]);
  }
  return diff == 0;
}

// Each Cookie header is split on ';', parts without '=' are skipped, and names and values are
// trimmed, so "a=1; n = v" gives "v" for n. The first match across all headers wins, and no match
// gives nothing.
std::optional<std::string> requestCookie(const httplib::Request& req, std::string_view name) {
  auto [first, last] = req.headers.equal_range("Cookie");
  for (auto it = first; it != last; ++it) {
    std::string_view rest = it->second;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view part = trimSpaces(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      size_t eq = part.find('=');
      if (eq == std::string_view::npos) continue;
      if (trimSpaces(part.substr(0, eq)) == name) return std::string(trimSpaces(part.substr(eq + 1)));
    }
  }
  return std::nullopt;
}

PanelHandler::PanelHandler(std::shared_ptr<AppState> state, int port, std::string key, PanelHooks hooks)
    : shared_(std::move(state)),
      state_(*shared_),
      hostIP_("127.0.0.1:" + std::to_string(port)),
      hostName_("localhost:" + std::to_string(port)),
      key_(std::move(key)),
      hooks_(std::move(hooks)) {}

std::shared_ptr<PanelHandler> panelHandler(std::shared_ptr<AppState> state, int port, std::string key,
                                           PanelHooks hooks) {
  return std::make_shared<PanelHandler>(state, port, std::move(key), std::move(hooks));
}

bool PanelHandler::cookieValid(const httplib::Request& req) const {
  auto value = requestCookie(req, kCookie);
  return value && keyMatches(*value, key_);
}

void PanelHandler::serve(const httplib::Request& req, std::string_view body, httplib::Response& res) {
  // Set first so that every reply below, refusals included, carries the headers.
  setSecurityHeaders(res);

  // Exactly one Host, byte for byte one of the two: another name for this computer (or a
  // rebinding site's name) never reaches the panel.
  if (req.get_header_value_count("Host") != 1) return textReply(res, 403, "forbidden");
  const std::string host = req.get_header_value("Host");
  if (host != hostIP_ && host != hostName_) return textReply(res, 403, "forbidden");

  // The root is answered before the cookie check because page() is where the k parameter is turned
  // into the cookie.
  if (req.path == "/") return page(req, res);

  if (!cookieValid(req)) return textReply(res, 403, "forbidden");
  // A POST needs the X-Key header as well as the cookie; the page receives the key in its script
  // through the {{KEY}} placeholder.
  if (req.method == "POST" && !keyMatches(req.get_header_value("X-Key"), key_)) {
    return textReply(res, 403, "forbidden");
  }
  if (req.method == "GET") {
    if (req.path != "/api/state") return textReply(res, 405, "method");
    return state(res);
  }
  if (req.method != "POST") return textReply(res, 405, "method");

  const std::string& path = req.path;
  if (path == "/api/state") return state(res);
  if (path == "/api/link") return link(res);
  if (path == "/api/unlink") return unlink(res);
  if (path == "/api/folders") return folders(body, res);
  if (path == "/api/pause") return pause(res);
  if (path == "/api/open") return open(res);
  if (path == "/api/startup") return startup(body, res);
  // Any other POST path reaches page(), which answers 404 because the path is not "/".
  return page(req, res);
}

void PanelHandler::page(const httplib::Request& req, httplib::Response& res) {
  if (req.path != "/") return textReply(res, 404, "404 page not found");
  // A matching k is exchanged for an HttpOnly, SameSite=Strict cookie and a 303 redirect to "/"
  // without the query. An empty k is turned away before the comparison, so it never matches even
  // an empty key.
  if (req.has_param("k")) {
    const std::string k = req.get_param_value("k");
    if (!k.empty() && keyMatches(k, key_)) {
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + key_ + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Location", "/");
      res.status = 303;
      return;
    }
  }
  if (cookieValid(req)) {
    std::string html = panelPage();
    // 7 is the length of "{{KEY}}"; only its first occurrence is replaced.
    if (size_t at = html.find("{{KEY}}"); at != std::string::npos) html.replace(at, 7, key_);
    res.status = 200;
    res.set_content(html, "text/html; charset=utf-8");
    return;
  }
  res.status = 403;
  res.set_content("Open Halvergan from the Start menu or desktop icon.", "text/plain; charset=utf-8");
}

void PanelHandler::spawn(std::function<void()> task) const {
  if (hooks_.spawn) return hooks_.spawn(std::move(task));
  std::thread(std::move(task)).detach();
}

void PanelHandler::openBrowser(const std::string& address) const {
  if (hooks_.openBrowser) return hooks_.openBrowser(address);
  hv::openBrowser(address);
}

}  // namespace hv
