// Shared pieces of the window's end-to-end tests: the stand-in service and
// the real program in window mode side by side, a client for the local API
// that carries the run's key, raw HTTP for requests a normal client will not
// make, multipart bodies built byte by byte, and waiting helpers.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/stand_in.h"
#include "support/window_process.h"

namespace velquor::wintest {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using velquor::testing::BodyOf;
using velquor::testing::StandIn;
using velquor::testing::WindowOptions;
using velquor::testing::WindowProcess;

inline constexpr char kPlain[] = "text/plain; charset=utf-8";
inline constexpr char kNotFound[] = "404 page not found\n";
inline constexpr char kForbidden[] = "forbidden\n";
inline constexpr char kOk[] = "{\"ok\":true}\n";

struct Reply {
  int status = 0;  // 0: no answer at all
  std::string body;
  httplib::Headers headers;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  std::string content_type() const { return header("Content-Type"); }
  Json json() const { return Json::parse(body, nullptr, false); }
  OrderedJson ordered() const { return OrderedJson::parse(body, nullptr, false); }
};

inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
  return os << "status " << r.status << " type \"" << r.content_type() << "\" body \""
            << r.body.substr(0, 400) << "\"";
}

inline Reply ToReply(const httplib::Result& r) {
  Reply out;
  if (!r) {
    out.body = "(no answer: " + httplib::to_string(r.error()) + ")";
    return out;
  }
  out.status = r->status;
  out.body = r->body;
  out.headers = r->headers;
  return out;
}

// A TCP connection to 127.0.0.1:port; -1 when it cannot be made.
inline int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

inline bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads an answer until the server closes the connection and splits it.
inline Reply ReadReply(int fd) {
  std::string all;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  Reply r;
  const auto head_end = all.find("\r\n\r\n");
  if (!all.starts_with("HTTP/1.") || head_end == std::string::npos) return r;
  r.status = std::stoi(all.substr(9, 3));
  std::size_t at = all.find("\r\n") + 2;
  while (at < head_end) {
    const auto eol = all.find("\r\n", at);
    const std::string line = all.substr(at, eol - at);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      r.headers.emplace(line.substr(0, colon), v);
    }
    at = eol + 2;
  }
  r.body = all.substr(head_end + 4);
  return r;
}

// Sends the request bytes as they are (the caller writes "Connection:
// close") and reads the whole answer.
inline Reply RawRequest(int port, const std::string& bytes) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return {};
  Reply r = SendAll(fd, bytes) ? ReadReply(fd) : Reply{};
  ::close(fd);
  return r;
}

// A request with the given request line pieces and headers, no body.
inline Reply Raw(int port, const std::string& method, const std::string& target,
                 const std::vector<std::string>& headers) {
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  for (const std::string& h : headers) req += h + "\r\n";
  req += "Connection: close\r\n\r\n";
  return RawRequest(port, req);
}

// The local API as the page calls it: every request carries the run's key.
class WindowApi {
 public:
  explicit WindowApi(const WindowProcess& w) : key_(w.key()), http_("127.0.0.1", w.port()) {
    http_.set_read_timeout(60);
    http_.set_write_timeout(60);
    http_.set_keep_alive(false);
  }

  Reply Get(const std::string& path) { return ToReply(http_.Get(path, Keyed())); }
  Reply GetNoKey(const std::string& path) { return ToReply(http_.Get(path)); }
  Reply Post(const std::string& path, const std::string& body = "",
             const std::string& type = "application/json") {
    return ToReply(http_.Post(path, Keyed(), body, type));
  }
  Reply PostJSON(const std::string& path, const Json& body) { return Post(path, body.dump()); }
  Reply Put(const std::string& path, const std::string& body = "") {
    return ToReply(http_.Put(path, Keyed(), body, "text/plain"));
  }
  Reply Delete(const std::string& path) { return ToReply(http_.Delete(path, Keyed())); }
  Reply Call(const std::string& method, const std::string& path) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = Keyed();
    return ToReply(http_.send(req));
  }

  Json State() { return Get("/api/state").json(); }
  Json Staged() { return Get("/api/staged").json(); }
  Json Progress() { return Get("/api/progress").json(); }

  httplib::Client& http() { return http_; }
  const std::string& key() const { return key_; }

 private:
  httplib::Headers Keyed() const { return {{"X-Velquor-Key", key_}}; }
  std::string key_;
  httplib::Client http_;
};

// One part of a multipart form; no filename makes it a plain field.
struct FormPart {
  std::string field;
  std::optional<std::string> filename;
  std::string data;
  std::string type = "application/octet-stream";
};

inline constexpr char kBoundary[] = "velquorTestBoundary7MA4YWxkTrZu0gW";

// The body of a multipart form, byte for byte as given (names are not
// escaped, so a test can send any bytes in them).
inline std::string Multipart(const std::vector<FormPart>& parts,
                             const std::string& boundary = kBoundary) {
  std::string b;
  for (const FormPart& p : parts) {
    b += "--" + boundary + "\r\n";
    b += "Content-Disposition: form-data; name=\"" + p.field + "\"";
    if (p.filename) b += "; filename=\"" + *p.filename + "\"";
    b += "\r\n";
    if (p.filename) b += "Content-Type: " + p.type + "\r\n";
    b += "\r\n" + p.data + "\r\n";
  }
  return b + "--" + boundary + "--\r\n";
}

inline std::string MultipartType(const std::string& boundary = kBoundary) {
  return "multipart/form-data; boundary=" + boundary;
}

// Files for the form field "files", in order.
inline Reply PostFiles(WindowApi& api,
                       const std::vector<std::pair<std::string, std::string>>& named) {
  std::vector<FormPart> parts;
  for (const auto& [name, bytes] : named) parts.push_back({"files", name, bytes});
  return api.Post("/api/staged", Multipart(parts), MultipartType());
}

// Polls `done` every 50 ms until it holds or `limit` has passed.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The settings file's text for a run against the stand-in.
inline std::string SettingsFor(const std::string& base, const std::string& token = "",
                               const Json& user = Json()) {
  Json s = {{"api_base", base}, {"site_base", base}};
  if (!token.empty()) s["token"] = token;
  if (!user.is_null()) s["user"] = user;
  return s.dump();
}

// A stand-in and a window run pointed at it. Subclasses choose the
// stand-in's flags, whether it signs in, and the run's options before SetUp
// starts them.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Launch(); }

  // Starts the stand-in (unless running) and a window run.
  void Launch() {
    if (!svc_) {
      auto svc = sign_in_as_.empty() ? StandIn::Start(stand_in_args_)
                                     : StandIn::StartSignedIn(stand_in_args_, sign_in_as_);
      ASSERT_TRUE(svc) << svc.error();
      svc_.emplace(std::move(*svc));
    }
    options_.settings = SettingsFor(svc_->base(), svc_->token(), svc_->user());
    auto win = WindowProcess::Start(options_);
    ASSERT_TRUE(win) << win.error();
    win_.emplace(std::move(*win));
    api_.emplace(*win_);
  }

  WindowProcess& win() { return *win_; }
  WindowApi& api() { return *api_; }
  StandIn& stand_in() { return *svc_; }
  const std::string& site() { return svc_->base(); }

  std::vector<std::string> stand_in_args_ = {"--interval", "1"};
  // The client a run's token is signed in as; empty: no token.
  std::string sign_in_as_;
  WindowOptions options_;

  std::optional<StandIn> svc_;
  std::optional<WindowProcess> win_;
  std::optional<WindowApi> api_;
};

// A run whose settings already hold a token the stand-in accepts, got the
// way the desktop gets one.
class SignedInWindowTest : public WindowTest {
 protected:
  SignedInWindowTest() {
    stand_in_args_ = {"--auto-approve", "1", "--interval", "1"};
    sign_in_as_ = "desktop";
  }
};

// A stand-in browser: a script that appends its arguments, joined by tabs,
// as one line to a log, so a test sees exactly what the program started.
class Recorder {
 public:
  Recorder() {
    char dir[] = "/tmp/velquor-recorder-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    script_ = dir_ / "browser";
    log_ = dir_ / "calls.log";
    std::ofstream(script_) << "#!/bin/sh\n"
                              "line=$(printf '%s\\t' \"$@\")\n"
                              "printf '%s\\n' \"${line%\t}\" >> '"
                           << log_.string() << "'\n";
    fs::permissions(script_, fs::perms::owner_all);
  }
  ~Recorder() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::string script() const { return script_.string(); }
  // One entry per start, each the arguments after the program's name.
  std::vector<std::vector<std::string>> Calls() const {
    std::ifstream in(log_);
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> args;
      std::size_t at = 0;
      for (;;) {
        const auto tab = line.find('\t', at);
        args.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
      }
      out.push_back(args);
    }
    return out;
  }

 private:
  fs::path dir_, script_, log_;
};

// The regular files anywhere under `dir`, as paths.
inline std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(it->path());
  }
  return out;
}

// The staged entry with the given id, or null.
inline Json EntryWithId(const Json& list, const std::string& id) {
  for (const Json& e : list) {
    if (e.value("id", "") == id) return e;
  }
  return Json();
}

}  // namespace velquor::wintest
