// The service client: the one road to the photo service's JSON API, the
// device-code connection calls, the catalogue, the submission and daily
// endpoints, and transfers of photo bytes to pre-signed storage addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/rfc3339.h"
#include "config/config.h"

namespace velquor {

// Times in service answers must be RFC 3339 texts; anything else fails the
// whole decode. (Declared here, beside the records that carry times, so that
// argument-dependent lookup finds it for every record below.)
Status Decode(const json::Value& v, Time& out);

}  // namespace velquor

namespace velquor::api {

inline constexpr std::string_view kVersion = "1.0.0";

// The failure answer of the service. It travels as the payload of a
// velquor::Error whose text is Text(); callers find it with CodeOf or
// err.Find<api::Error>().
struct Error {
  int Status = 0;
  std::string Code;
  std::string Message;

  // The message when the service sent one, else "HTTP <status>".
  std::string Text() const;
};

// The code of the service failure that `err` is or wraps; empty otherwise.
std::string CodeOf(const velquor::Error& err);
std::string CodeOf(const Status& s);

// Runs `fn` while holding whatever lock the caller keeps over its settings
// record. The client reads the token and the API base address through it at
// every request, and the connect loop stores a new token through it, so that
// in the window mode neither overlaps a change made by another thread. An
// empty Guard runs `fn` directly (the terminal: one thread, nothing to lock).
// The client never calls the service inside `fn`, and the caller must not
// call the client while holding that lock itself.
using Guard = std::function<void(const std::function<void()>& fn)>;

// What one request needs of the settings, read together in one step.
struct RequestSettings {
  std::string API;
  std::string Token;
};

// An outgoing request as the client builds it, before it goes to the wire.
struct Request {
  std::string Method;
  std::string URL;
  // In the order they are sent; SetHeader replaces an earlier value in place.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  bool HasBody = false;

  void SetHeader(std::string_view name, std::string_view value);
  // The value of a header, or nullptr.
  const std::string* Header(std::string_view name) const;
};

// Writes a request body; empty for a request without one. A failure means
// the body cannot be encoded, and nothing is sent.
using BodyWriter = std::function<Status(json::Writer&)>;
// Takes a decoded success answer; empty when the answer is not read.
using Destination = std::function<Status(const json::Value&)>;

// A destination that decodes the answer into `rec` (its Decode is found by
// argument-dependent lookup).
template <class T>
Destination Into(T& rec) {
  return [&rec](const json::Value& v) -> Status {
    using json::Decode;
    return Decode(v, rec);
  };
}

// ---- Device connection --------------------------------------------------

struct DeviceStart {
  std::string DeviceCode;
  std::string UserCode;
  std::string VerificationURL;
  std::int64_t ExpiresIn = 0;
  std::int64_t Interval = 0;
};
Status Decode(const json::Value& v, DeviceStart& d);

struct AppInfo {
  std::string ID;
  std::string Client;
  std::string Name;
};
Status Decode(const json::Value& v, AppInfo& a);

struct TokenResult {
  std::string Token;
  std::optional<config::User> User;
  AppInfo App;
};
Status Decode(const json::Value& v, TokenResult& t);

// The one error Poll returns while the user has not yet approved the code;
// compare with err.Is(ErrPending()).
const velquor::Error& ErrPending();

// "Linux · studio": the system's display name and the host name without a
// trailing ".local".
std::string machineName();
// The same from a given system key and host name.
std::string machineName(std::string_view os, std::string_view host);

// ---- Catalogue ------------------------------------------------------------

// Lists keep the difference between absent (written back as null) and empty.
template <class T>
using List = std::optional<std::vector<T>>;

struct Theme {
  std::string ID;
  std::string NameTR;
  std::string NameEN;
  std::int64_t MaxPhotos = 0;
  std::int64_t Uploaded = 0;
};

struct Category {
  std::string ID;
  std::string NameTR;
  std::string NameEN;
  bool IsSeries = false;
  std::int64_t MaxPhotos = 0;
  std::int64_t MinPhotos = 0;
  std::int64_t FreePhotos = 0;
  bool RequireTitle = false;
  bool RequireDescription = false;
  bool RequireExif = false;
  std::string AllowedDevice;
  std::int64_t MinShortSide = 0;
  std::int64_t MaxFileSizeMB = 0;
  bool AllowDesktopEdit = false;
  std::int64_t Uploaded = 0;
  List<Theme> Themes;
  std::string Unsupported;
};

struct Contest {
  std::string ID;
  std::string Slug;
  std::string TitleTR;
  std::string TitleEN;
  std::string Edition;
  std::optional<Time> SubmissionStart;
  std::optional<Time> SubmissionEnd;
  bool AllowEdited = false;
  List<Category> Categories;
};

struct Daily {
  std::string ChallengeID;
  std::string Date;
  std::string TitleTR;
  std::string TitleEN;
  bool Submitted = false;
};

struct Targets {
  config::User User;
  List<Contest> Contests;
  std::optional<api::Daily> Daily;
  Time ServerAt;
};

Status Decode(const json::Value& v, Theme& t);
Status Decode(const json::Value& v, Category& c);
Status Decode(const json::Value& v, Contest& c);
Status Decode(const json::Value& v, Daily& d);
Status Decode(const json::Value& v, Targets& t);

// Writes the catalogue again with the keys it was read with, every member
// present, absent lists and references as null.
void Write(json::Writer& w, const Theme& t);
void Write(json::Writer& w, const Category& c);
void Write(json::Writer& w, const Contest& c);
void Write(json::Writer& w, const Daily& d);
void Write(json::Writer& w, const Targets& t);

// ---- Submissions and the daily theme ---------------------------------------

struct InitInput {
  std::string ContestID;
  std::string CategoryID;
  std::string ThemeID;
  std::string Title;
  std::string Description;
  std::string FileName;
  std::int64_t FileSize = 0;
  std::string SHA256;
  bool IsSeries = false;
  std::string SeriesID;
  std::int64_t MinShortSide = 0;
  bool StationProof = false;
  // The EXIF summary as compact JSON text; empty when there is none.
  std::string Exif;
};
Status Write(json::Writer& w, const InitInput& in);

struct InitResult {
  std::string SubmissionID;
  std::string UploadURL;
  std::string ThumbURL;
  std::string DisplayURL;
  std::string MidURL;
};
Status Decode(const json::Value& v, InitResult& r);

struct DailySlot {
  std::string UploadURL;
  std::string PublicURL;
  std::string PhotoKey;
  std::string ThumbUploadURL;
  std::string ThumbURL;
  std::string ThumbKey;
};
Status Decode(const json::Value& v, DailySlot& s);

// Called with (bytes handed to the connection so far, bytes in total).
using ProgressFn = std::function<void(std::int64_t sent, std::int64_t total)>;

// ---- The client --------------------------------------------------------------

class Transport;

class Client {
 public:
  // A client for the distribution word `dist` ("cli" or "desktop"). It keeps
  // a reference to `cfg`, which must outlive it. The locale is read here, at
  // once, so call New where reading `cfg` is safe (under the lock when it is
  // shared); the API base and the token are read at every request, through
  // `guard`.
  static Client New(config::Config& cfg, std::string dist, Guard guard = {});

  const std::string& Dist() const { return dist_; }
  const std::string& Locale() const { return locale_; }

  // Sets the standard headers, replacing earlier values. The token is read
  // from the settings when `authenticated`.
  void headers(Request& req, bool authenticated) const;

  // One exchange with the API. An empty `body` sends none; an empty `dest`
  // leaves the answer unread. A failure answer comes back as an api::Error
  // payload, not wrapped; transport failures and cancellation as they are.
  Status Do(const Context& ctx, std::string_view method, std::string_view path,
            const BodyWriter& body, bool authenticated, const Destination& dest) const;

  Result<DeviceStart> StartDevice(const Context& ctx) const;
  // ErrPending() while the code waits for approval.
  Result<TokenResult> Poll(const Context& ctx, std::string_view deviceCode) const;

  Result<api::Targets> Targets(const Context& ctx) const;

  // Starts a submission; with a non-empty `replaceID` it replaces that one.
  Result<InitResult> InitUpload(const Context& ctx, const InitInput& in,
                                std::string_view replaceID) const;
  Status ConfirmUpload(const Context& ctx, std::string_view submissionID,
                       std::string_view dominantColor) const;
  Result<DailySlot> DailyUploadURL(const Context& ctx, std::string_view fileName) const;
  // `exifJSON` is the summary as compact JSON text; empty sends null.
  Status DailyConfirm(const Context& ctx, const DailySlot& slot, bool hasExif,
                      std::string_view dateTaken, std::string_view exifJSON) const;
  Status DailyDiscard(const Context& ctx, std::string_view photoKey,
                      std::string_view thumbKey) const;

  // Sends `data` in one PUT to a pre-signed storage address with its exact
  // length and only a Content-Type header, through a connection of its own
  // with a 900-second limit. `progress` (may be empty) is called after every
  // read of the body, on the thread that sends. "dev://" addresses need no
  // transfer.
  Status Put(const Context& ctx, std::string_view url, std::string_view data,
             const ProgressFn& progress, std::string_view contentType) const;

 private:
  Client() = default;
  RequestSettings settings() const;
  void headers(Request& req, bool authenticated, const std::string& token) const;

  config::Config* cfg_ = nullptr;
  Guard guard_;
  std::shared_ptr<Transport> http_;
  std::string dist_;
  std::string locale_;
};

}  // namespace velquor::api
