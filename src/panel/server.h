#pragma once
// The HTTP server around the panel's handler.
#include <functional>
#include <memory>
#include <string_view>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace hv {

class PanelHandler;

using PanelServe = std::function<void(const httplib::Request&, std::string_view body, httplib::Response&)>;

// A server as the panel runs it: every connection on a thread of its own (a folder dialog
// that waits for the user holds up nothing else), and a limit of 10 seconds on each read
// of a request.
std::unique_ptr<httplib::Server> newPanelServer();

// Hands every request of the server, whatever its method, to serve, with the beginning
// of its body (see PanelHandler::serve); the rest of a long body is read and dropped. The
// server's own error replies get the security headers too.
void mountPanel(httplib::Server& server, PanelServe serve);
void mountPanel(httplib::Server& server, std::shared_ptr<PanelHandler> handler);

}  // namespace hv
