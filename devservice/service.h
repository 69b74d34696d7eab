// The stand-in service: its settings, state, signer, catalogue, faults and
// request record, and the HTTP server that the route files fill in.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "catalogue.h"
#include "faults.h"
#include "flags.h"
#include "recorder.h"
#include "signing.h"
#include "state.h"

namespace velquor::devservice {

// Storage bodies larger than this are refused before they are read.
inline constexpr std::size_t kMaxPayload = 256u << 20;

// What a signed-in JSON route starts from: the state lock, held for as long as
// this lives, the user of the request's bearer token and the request's body.
struct AuthenticatedBody {
  std::unique_lock<std::mutex> lock;
  std::string user;
  json::Value body;
};

struct Service {
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  Options opts;
  std::string base;  // "http://127.0.0.1:PORT", fixed once the port is bound
  std::string data_dir;
  Signer signer;
  Catalogue catalogue;
  std::unique_ptr<StateStore> store;
  Faults faults;
  Recorder recorder;
  httplib::Server server;

  // Sets up limits, the error forms and every route.
  void Install();

  // A route of the service's API or site: faults apply to it and its
  // requests are recorded.
  void Route(std::string_view method, const std::string& pattern, Handler h);
  // A control route for tests: neither faulted nor recorded.
  void Control(std::string_view method, const std::string& pattern, Handler h);

  // With the state lock held: the user of the request's bearer token, or
  // nothing after a 401 answer.
  std::optional<std::string> Authenticate(const httplib::Request& req, httplib::Response& res);
  // Takes the state lock, then authenticates and reads the JSON object body,
  // or returns nothing after the 401 or 400 answer.
  std::optional<AuthenticatedBody> AuthenticateWithBody(const httplib::Request& req,
                                                        httplib::Response& res);
  // With the state lock held: saves, or answers 500 and returns false.
  bool Save(httplib::Response& res);

  // Stored objects live under "<data>/objects/<key>".
  std::string ObjectPath(std::string_view key) const;
  // The address a client PUTs a new object to: signed and expiring, or
  // "dev://<key>" with --dev-storage.
  std::string UploadAddress(std::string_view key, std::int64_t now) const;
  // The public address of a stored object.
  std::string MediaURL(std::string_view key) const;
  // With the state lock held: forgets an object and removes its file.
  void RemoveObject(const std::string& key);
};

void InstallConnectRoutes(Service& svc);
void InstallTargetsRoutes(Service& svc);
void InstallSubmissionRoutes(Service& svc);
void InstallDailyRoutes(Service& svc);
void InstallStorageRoutes(Service& svc);
void InstallPageRoutes(Service& svc);
void InstallControlRoutes(Service& svc);

}  // namespace velquor::devservice
