/*
 * Checks whether something accepts TCP connections on a local port within a time limit, and reads
 * or clears the thread's last socket error. Winsock starts once, on first use.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/net.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

bool winsockReady() {
  // The start result is cached, so a failed start is never retried.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace

bool loopbackPortOpen(int port, std::chrono::milliseconds timeout) {
  if (port <= 0 || port > 65535 || !winsockReady()) return false;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  u_long nonBlocking = 1;
  // Non-blocking, so connect returns at once and select can enforce the timeout.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    open = true;
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv{};
    // Example: 1500 ms becomes 1 s and 500,000 µs.
    tv.tv_sec = static_cast<long>(timeout.count() / 1000);
    tv.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    // A refused connection shows up in the failed set rather than the writable one.
    int n = ::select(0, nullptr, &writable, &failed, &tv);
    int err = 0;
    int len = sizeof err;
    // Writable alone is not enough; SO_ERROR must also be zero.
    open = n > 0 && FD_ISSET(s, &writable) &&
           ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
  }
  ::closesocket(s);
  return open;
}

void clearSocketError() { WSASetLastError(0); }

std::string lastSocketError() {
  const int code = WSAGetLastError();
  return code == 0 ? std::string() : systemMessage(static_cast<DWORD>(code));
}

}  // namespace hv::platform
