#include "loopback/loopback.h"

#include <memory>

namespace velquor::loopback {
namespace {

// The library listens with a backlog of five: a burst of connections (a
// page opening several at once, a few drops side by side) overflows it and
// the kernel drops the surplus, to be retried a second later or reset. The
// listening socket is listened on again with the system's largest backlog,
// which the sockets API allows on a socket that already listens.
void widenBacklog(socket_t sock) {
  if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
}

}  // namespace

Result<int> Bind(httplib::Server& server, std::string_view host, int port) {
  const std::string h(host);
  auto sock = std::make_shared<socket_t>(INVALID_SOCKET);
  // Called with the listening socket before it is bound; the library's own
  // default (address reuse) stays in force.
  server.set_socket_options([sock](socket_t s) {
    httplib::default_socket_options(s);
    *sock = s;
  });
  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port(h);
    if (bound <= 0) return Fail("could not listen on " + h + ":0");
  } else if (!server.bind_to_port(h, port)) {
    return Fail("could not listen on " + h + ":" + std::to_string(port));
  }
  widenBacklog(*sock);
  return bound;
}

std::string BaseURL(std::string_view host, int port) {
  return "http://" + std::string(host) + ":" + std::to_string(port);
}

}  // namespace velquor::loopback
