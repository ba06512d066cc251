#pragma once
// The control panel's request handler: a guard that admits only the user's own browser
// (the panel's host, the key cookie, the X-Key header) in front of the page and the JSON
// interface that the page calls.
//
//   /             any method   the page, the key-to-cookie redirect, or a refusal text
//   /api/state    GET, POST    the state object
//   /api/link     POST         starts linking on a task of its own
//   /api/unlink   POST         forgets the token
//   /api/folders  POST         {action: pick|add|remove, path}, first 4096 bytes read
//   /api/pause    POST         flips the pause switch
//   /api/open     POST         opens the dashboard site
//   /api/startup  POST         {on}, first 256 bytes read
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/app_state.h"
#include "common/result.h"
#include "service/link.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace hv {

// What the handler does outside the process. The defaults are the real ones.
struct PanelHooks {
  std::function<Result<std::string>()> pickFolder;      // empty: the system's folder dialog
  std::function<void(const std::string&)> openBrowser;  // empty: openBrowser (filtered)
  std::function<Status(bool)> setStartup;               // empty: setStartup
  LinkOptions link;                                     // time and transport of linking
  // Runs a task beside the request (linking, the folder announcement). Empty: a
  // detached thread.
  std::function<void(std::function<void()>)> spawn;
};

// The most of a request body that the panel keeps: one byte more than any route reads,
// so that a body that goes on past a route's limit is recognised.
inline constexpr size_t kPanelBodyKept = 4097;

class PanelHandler : public std::enable_shared_from_this<PanelHandler> {
 public:
  PanelHandler(std::shared_ptr<AppState> state, int port, std::string key, PanelHooks hooks);

  // Answers one request. body is the request body's beginning: all of it, or at least
  // kPanelBodyKept bytes of it.
  void serve(const httplib::Request& req, std::string_view body, httplib::Response& res);

 private:
  void page(const httplib::Request& req, httplib::Response& res);
  void state(httplib::Response& res);
  void link(httplib::Response& res);
  void unlink(httplib::Response& res);
  void folders(std::string_view body, httplib::Response& res);
  void pause(httplib::Response& res);
  void open(httplib::Response& res);
  void startup(std::string_view body, httplib::Response& res);

  void runLink(Config cfg);
  void applyFolders(const std::vector<std::string>& folders);
  bool cookieValid(const httplib::Request& req) const;
  void spawn(std::function<void()> task) const;
  void openBrowser(const std::string& address) const;

  const std::shared_ptr<AppState> shared_;  // kept alive for the tasks the handler starts
  AppState& state_;
  const std::string hostIP_, hostName_;  // the two Host values that pass
  const std::string key_;
  const PanelHooks hooks_;
};

// The handler for the shared state, the panel's port and key.
std::shared_ptr<PanelHandler> panelHandler(std::shared_ptr<AppState> state, int port, std::string key,
                                           PanelHooks hooks = {});

// A comparison of a given value with the key that takes the same time whatever the value
// holds; a value of another length never matches.
bool keyMatches(std::string_view given, std::string_view key);

// The value of the first cookie of that name in the request's Cookie headers.
std::optional<std::string> requestCookie(const httplib::Request& req, std::string_view name);

}  // namespace hv
