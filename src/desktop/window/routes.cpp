#include "desktop/window/routes.h"

#include <charconv>
#include <limits>
#include <thread>

#include "desktop/browser.h"
#include "desktop/window/embedded.h"
#include "loopback/loopback.h"

namespace velquor::desktop::window {
namespace {

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

// JSON bodies of the page's calls; an upload request names a few hundred
// photos at most.
constexpr std::size_t kMaxJSONBody = std::size_t{16} << 20;

// The page loads nothing but its own document, assets and API.
constexpr const char* kPagePolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; "
    "img-src 'self'; font-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

constexpr std::string_view kNotFound = "404 page not found";
constexpr std::string_view kForbidden = "forbidden";

// Only the names the page was opened with reach us: a page elsewhere whose
// host name was made to point at 127.0.0.1 (DNS rebinding) sends its own.
bool hostAllowed(const Request& req, int port) {
  const std::string header = req.get_header_value("Host");
  const std::string_view host = header;
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = host.substr(0, colon);
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  return (name == "127.0.0.1" || name == "localhost") &&
         host.substr(colon + 1) == std::string_view(digits, end - digits);
}

bool keyMatches(const Gui& g, const std::string& given) {
  return loopback::ConstantTimeEquals(given, g.key);
}

bool admitted(const Gui& g, const Request& req) {
  if (req.has_header("X-Velquor-Key") && keyMatches(g, req.get_header_value("X-Velquor-Key"))) {
    return true;
  }
  // Images cannot send headers: the previews take the key in the query.
  return req.path == "/api/preview" && req.has_param("k") &&
         keyMatches(g, req.get_param_value("k"));
}

const char* contentTypeOf(std::string_view name) {
  struct Type {
    std::string_view ext;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const Type& t : kTypes) {
    if (name.ends_with(t.ext)) return t.type;
  }
  return "application/octet-stream";
}

void servePage(Gui& g, const Request& req, Response& res) {
  if (req.path != "/") return loopback::SendText(res, 404, kNotFound);
  if (!req.has_param("k") || !keyMatches(g, req.get_param_value("k"))) {
    return loopback::SendText(res, 403, kForbidden);
  }
  auto page = embeddedFile("ui/index.html");
  if (!page) return loopback::SendText(res, 404, kNotFound);
  res.status = 200;
  res.set_content(std::string(*page), "text/html; charset=utf-8");
  res.set_header("Content-Security-Policy", kPagePolicy);
}

void serveAsset(const Request& req, Response& res) {
  const std::string name = req.path.substr(std::string_view("/assets/").size());
  auto bytes = name.empty() ? std::nullopt : embeddedFile("ui/assets/" + name);
  if (!bytes) return loopback::SendText(res, 404, kNotFound);
  res.status = 200;
  res.set_content(std::string(*bytes), contentTypeOf(name));
}

// The body of a call that carries JSON: empty for a request without one.
Result<std::string> jsonBody(const httplib::ContentReader* reader) {
  if (reader == nullptr) return std::string();
  return loopback::ReadBody(*reader, kMaxJSONBody);
}

void quitSoon(Gui& g) {
  // The answer goes out first; the page learns that its quit was taken.
  std::thread([&g] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g.shutdown.Trigger();
  }).detach();
}

// Dispatches an admitted call by its exact path. Returns whether the
// request's body was read (or streamed), so the caller can drain it if not.
bool dispatch(Gui& g, const Request& req, Response& res, const httplib::ContentReader* reader) {
  const std::string& path = req.path;
  if (path == "/api/state") {
    writeJSON(res, 200, stateJSON(g));
  } else if (path == "/api/logout") {
    logout(g);
    writeJSON(res, 200, ackJSON());
  } else if (path == "/api/open") {
    auto body = jsonBody(reader);
    const std::string url = body ? openURL(*body) : std::string();
    if (!url.empty() && openAllowed(g, url)) openBrowser(url);
    writeJSON(res, 200, ackJSON());
    return true;
  } else if (path == "/api/quit") {
    writeJSON(res, 200, ackJSON());
    quitSoon(g);
  } else if (path == "/api/targets") {
    // The library gives no word when the page's request goes away; the call
    // is still bounded by the client's own time limit and by the service's
    // life.
    writeAnswer(res, targets(g, g.serving.WithCancel()));
  } else if (path == "/api/preview") {
    auto bytes = preview(g, req.get_param_value("id"));
    if (!bytes) {
      loopback::SendText(res, 404, kNotFound);
    } else {
      res.status = 200;
      res.set_content(std::move(*bytes), "image/jpeg");
    }
  } else if (path == "/api/progress") {
    writeJSON(res, 200, progressJSON(g));
  } else if (path == "/api/connect") {
    writeAnswer(res, startConnect(g));
  } else if (path == "/api/staged") {
    if (req.method == "GET") {
      writeJSON(res, 200, stagedListJSON(g));
    } else if (req.method == "POST") {
      receiveFiles(g, req, res, reader);
      return true;
    } else if (req.method == "DELETE") {
      removeStaged(g, req.get_param_value("id"));
      writeJSON(res, 200, ackJSON());
    } else {
      res.status = 200;
    }
  } else if (path == "/api/upload") {
    auto body = jsonBody(reader);
    writeAnswer(res, body ? startUpload(g, *body) : errorAnswer(body.error()));
    return true;
  } else {
    loopback::SendText(res, 404, kNotFound);
  }
  return false;
}

// The methods whose bodies the library hands to a content reader.
bool carriesBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Whether a body follows the headers at all: the reader refuses to read
// one that has neither a length nor chunks.
bool hasBody(const Request& req) {
  if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos) return true;
  const std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

}  // namespace

void writeJSON(Response& res, int status, std::string json) {
  json += '\n';
  loopback::SendJSON(res, status, std::move(json));
}

void writeAnswer(Response& res, const Answer& answer) {
  writeJSON(res, answer.status, answer.json);
}

void writeErr(Response& res, const Error& err) { writeAnswer(res, errorAnswer(err)); }

void installRoutes(httplib::Server& server, Gui& g, int port) {
  // Every answer: nothing cached, no address (and so no key) handed on as a
  // referrer, no guessing of content types.
  server.set_default_headers({
      {"Cache-Control", "no-store"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Content-Type-Options", "nosniff"},
  });
  // Bodies are streamed or capped by the routes themselves.
  server.set_payload_max_length(std::numeric_limits<std::size_t>::max());

  // One hook in front of everything: the host and key checks and the idle
  // clock happen here, so no route can forget them. The longest prefix wins:
  // "/api/", then "/assets/", then the page.
  server.set_pre_routing_handler([&g, port](const Request& req, Response& res) {
    if (!hostAllowed(req, port)) {
      loopback::SendText(res, 403, kForbidden);
      return Handled::Handled;
    }
    if (req.path.starts_with("/api/")) {
      if (!admitted(g, req)) {
        loopback::SendText(res, 403, kForbidden);
        return Handled::Handled;
      }
      ping(g);
      // Calls with bodies go on to the content-reader routes below, so their
      // bodies are streamed rather than read whole by the library.
      if (carriesBody(req.method)) return Handled::Unhandled;
      dispatch(g, req, res, nullptr);
      return Handled::Handled;
    }
    if (req.path.starts_with("/assets/")) {
      serveAsset(req, res);
    } else {
      servePage(g, req, res);
    }
    return Handled::Handled;
  });

  auto withBody = [&g](const Request& req, Response& res, const httplib::ContentReader& reader) {
    if (!hasBody(req)) {
      dispatch(g, req, res, nullptr);
      return;
    }
    // A body the route does not want is read and dropped, never kept.
    if (!dispatch(g, req, res, &reader)) {
      // The answer stands even when the unwanted body turns out broken.
      const int status = res.status;
      loopback::DiscardBody(reader);
      res.status = status;
    }
  };
  server.Post(R"(/api/.*)", withBody);
  server.Put(R"(/api/.*)", withBody);
  server.Patch(R"(/api/.*)", withBody);
  server.Delete(R"(/api/.*)", withBody);
}

}  // namespace velquor::desktop::window
