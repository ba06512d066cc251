#pragma once
// The HTTP server around the panel's handler.
#include <httplib.h>

#include <functional>
#include <memory>
#include "common/stop.h"
#include <string_view>

namespace hv {

class PanelHandler;

using PanelServe = std::function<void(const httplib::Request&, std::string_view body, httplib::Response&)>;

// A server as the panel runs it: every connection on a thread of its own (a folder dialog
// that waits for the user holds up nothing else), and a limit of 10 seconds on each read
// of a request.
//
// Its end is bounded. The listening loop closes its own socket when asked to end (woken by
// a connection of its own), so no thread closes a socket that another one is waiting on,
// and an end asked for before the loop runs is not lost. Connections still open then get a
// short while to finish; one that takes longer keeps the server alive on its own thread
// and the end does not wait for it.
class PanelServer : public httplib::Server {
 public:
  // Binds to a free port on 127.0.0.1; 0 or less when no port could be had.
  int bindLoopback();
  int port() const { return port_; }

  // Serves until end() (true) or until serving fails (false).
  bool serve();
  // Ends serve() from any thread, before or while it serves; returns at once.
  void end();
  // serve(), ended when stop is requested.
  bool serveUntil(const StopToken& stop);

  struct Ending;

 private:
  friend std::shared_ptr<PanelServer> newPanelServer();
  PanelServer();

  std::shared_ptr<Ending> ending_;
  int port_ = 0;
};

std::shared_ptr<PanelServer> newPanelServer();

// Hands every request of the server, whatever its method, to serve, with the beginning
// of its body (see PanelHandler::serve); the rest of a long body is read and dropped. The
// server's own error replies get the security headers too.
void mountPanel(httplib::Server& server, PanelServe serve);
void mountPanel(httplib::Server& server, std::shared_ptr<PanelHandler> handler);

}  // namespace hv
