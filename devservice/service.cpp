/*
 * Builds the HTTP side of the service: Install sets the payload limit, the worker pool and two
 * handlers that turn httplib's own answers and escaped exceptions into JSON failures, then lets
 * each route file register its routes and adds catch-all 404 routes last. Route wraps an API or
 * site handler so that it first consumes any matching fault, then checks the JSON body size, runs
 * the handler, catches std exceptions and records the exchange; Control only catches exceptions.
 * Authenticate, Save and RemoveObject work on the shared state and expect the caller to hold the
 * store mutex, which AuthenticateWithBody takes and hands back inside its result.
 */
#include "service.h"

#include <exception>

#include "http_util.h"
#include "platform/platform.h"

namespace velquor::devservice {
namespace {

// Fills the "code" of failures that httplib produces itself. For example, 413 gives
// "body_too_large", 418 gives "http_418" and any status from 500 up, such as 502, gives
// "internal_error".
std::string CodeForStatus(int status) {
  switch (status) {
    case 400:
      return "bad_request";
    case 404:
      return "not_found";
    case 405:
      return "method_not_allowed";
    case 411:
      return "length_required";
    case 413:
      return "body_too_large";
    case 414:
      return "uri_too_long";
    case 431:
      return "headers_too_large";
    default:
      return status >= 500 ? "internal_error" : "http_" + std::to_string(status);
  }
}

// Methods other than these five register nothing and are dropped without any error.
void Register(httplib::Server& server, std::string_view method, const std::string& pattern,
              Service::Handler h) {
  if (method == "GET") {
    server.Get(pattern, std::move(h));
  } else if (method == "POST") {
    server.Post(pattern, std::move(h));
  } else if (method == "PUT") {
    server.Put(pattern, std::move(h));
  } else if (method == "DELETE") {
    server.Delete(pattern, std::move(h));
  } else if (method == "PATCH") {
    server.Patch(pattern, std::move(h));
  }
}

}  // namespace

void Service::Install() {
  // kMaxPayload is 256 << 20 = 268,435,456 bytes; httplib refuses a larger body itself, and the
  // error handler below gives that refusal the JSON form.
  server.set_payload_max_length(kMaxPayload);
  // Faults can hold a handler for a long time; keep enough workers that a
  // delayed call never starves the others.
  server.new_task_queue = [] { return new httplib::ThreadPool(24); };

  // Answers that httplib makes itself (a malformed request, a body over the
  // limit, a method without routes) get the JSON failure form as well. Our
  // own answers always carry a content type and are left alone.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // A response that already has a Content-Type was written by one of the service's own
        // handlers, so it is passed through untouched.
        if (res.has_header("Content-Type")) return httplib::Server::HandlerResponse::Unhandled;
        SendFailure(res, res.status, CodeForStatus(res.status),
                    "HTTP " + std::to_string(res.status) + ": the request was not accepted.");
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        // Exceptions that are not std::exception leave the text as "unknown failure".
        std::string what = "unknown failure";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        SendFailure(res, 500, "internal_error", what);
      });

  // httplib tries the handlers of a method in the order they were registered, so these must come
  // before the ".*" catch-alls below, or those would answer every path.
  InstallControlRoutes(*this);
  InstallConnectRoutes(*this);
  InstallTargetsRoutes(*this);
  InstallSubmissionRoutes(*this);
  InstallDailyRoutes(*this);
  InstallStorageRoutes(*this);
  InstallPageRoutes(*this);

  // Everything else: a JSON failure, recorded like any other request.
  for (std::string_view method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
    Route(method, ".*", [](const httplib::Request& req, httplib::Response& res) {
      SendFailure(res, 404, "not_found", "No such route: " + req.method + " " + req.path);
    });
  }
}

// Every route goes through the same steps in order: fault, size check, handler, record. A request
// cut short by a fault or by the size check never reaches the handler.
void Service::Route(std::string_view method, const std::string& pattern, Handler h) {
  Register(server, method, pattern,
           [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
             // Take consumes a fault set up for this method and path. If ApplyFault returns false,
             // the request goes on as if no fault had been set.
             auto fault = faults.Take(req.method, req.path);
             if (fault && ApplyFault(*fault, res)) {
               recorder.Add(req, res);
               return;
             }
             try {
               // Only paths under "/api/" have the kMaxJSONBody limit; a storage PUT is bounded
               // only by kMaxPayload.
               if (req.path.starts_with("/api/") && req.body.size() > kMaxJSONBody) {
                 SendFailure(
                     res, 413, "body_too_large",
                     "The request body is larger than " + std::to_string(kMaxJSONBody) + " bytes.");
               } else {
                 h(req, res);
               }
             } catch (const std::exception& e) {
               // A std exception becomes a 500 JSON failure and is still recorded. Other exception
               // types leave the wrapper and reach the server's exception handler above without
               // being recorded.
               SendFailure(res, 500, "internal_error", e.what());
             }
             recorder.Add(req, res);
           });
}

// Test control routes skip faults, the size check and recording, so they keep working while faults
// are armed.
void Service::Control(std::string_view method, const std::string& pattern, Handler h) {
  Register(server, method, pattern,
           [h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
             try {
               h(req, res);
             } catch (const std::exception& e) {
               SendFailure(res, 500, "internal_error", e.what());
             }
           });
}

// The caller must hold the state lock, because this reads Tokens. "Bearer abc" and "BEARER abc"
// both look up the token "abc". A missing header, another scheme, or "Bearer " with nothing after
// it gets the no-token message. A token that is well formed but unknown gets the message asking
// the user to reconnect.
std::optional<std::string> Service::Authenticate(const httplib::Request& req,
                                                 httplib::Response& res) {
  const std::string header = req.get_header_value("Authorization");
  // The scheme name is case-insensitive in HTTP; the token is not.
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() > kScheme.size() && ToLower(header.substr(0, kScheme.size())) == kScheme) {
    auto it = store->state().Tokens.find(header.substr(kScheme.size()));
    if (it != store->state().Tokens.end()) return it->second.UserID;
    SendFailure(res, 401, "unauthorized", "The token is not valid. Connect this computer again.");
    return std::nullopt;
  }
  SendFailure(res, 401, "unauthorized", "Sign-in is required: the request carries no token.");
  return std::nullopt;
}

// The unique_lock is moved into the result, so the state stays locked for as long as the caller
// keeps the AuthenticatedBody. When this returns nothing, the lock is released on return.
std::optional<AuthenticatedBody> Service::AuthenticateWithBody(const httplib::Request& req,
                                                               httplib::Response& res) {
  std::unique_lock lock(store->mutex());
  auto user = Authenticate(req, res);
  if (!user) return std::nullopt;
  auto body = ReadJSONObject(req, res);
  if (!body) return std::nullopt;
  return AuthenticatedBody{std::move(lock), std::move(*user), std::move(*body)};
}

// Save reports the store's error text in a 500 answer, so a handler only needs to stop when this
// returns false.
bool Service::Save(httplib::Response& res) {
  if (auto s = store->Save(); !s) {
    SendFailure(res, 500, "state_not_saved",
                "Could not save the service state: " + s.error().text());
    return false;
  }
  return true;
}

std::string Service::ObjectPath(std::string_view key) const {
  return platform::JoinPath(platform::JoinPath(data_dir, "objects"), key);
}

// With the signer, the expiry is now plus url_ttl_seconds: with now 1000 and a TTL of 900, the
// address expires at 1900.
std::string Service::UploadAddress(std::string_view key, std::int64_t now) const {
  if (opts.dev_storage) return "dev://" + std::string(key);
  return signer.UploadURL(base, key, now + opts.url_ttl_seconds);
}

// This matches the GET "/media/(.+)" route, which serves only keys that are listed in Objects.
std::string Service::MediaURL(std::string_view key) const {
  return base + "/media/" + std::string(key);
}

// The state entry is always erased, but the file is removed only when ValidKey accepts the key. A
// failed removal is ignored.
void Service::RemoveObject(const std::string& key) {
  store->state().Objects.erase(key);
  if (ValidKey(key)) (void)platform::RemoveAll(ObjectPath(key));
}

}  // namespace velquor::devservice
