#include "loopback/loopback.h"

namespace velquor::loopback {

Result<int> Bind(httplib::Server& server, std::string_view host, int port) {
  const std::string h(host);
  if (port == 0) {
    const int bound = server.bind_to_any_port(h);
    if (bound <= 0) return Fail("could not listen on " + h + ":0");
    return bound;
  }
  if (!server.bind_to_port(h, port)) {
    return Fail("could not listen on " + h + ":" + std::to_string(port));
  }
  return port;
}

std::string BaseURL(std::string_view host, int port) {
  return "http://" + std::string(host) + ":" + std::to_string(port);
}

}  // namespace velquor::loopback
