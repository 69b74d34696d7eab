// The window service's state and rules: the one `gui` record of a run, with
// its lock, and the operations the local routes call. Nothing here knows of
// HTTP; routes.cpp turns requests into these calls and results into answers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "desktop/window/stop_signal.h"
#include "upload/pipeline.h"
#include "upload/upload.h"

namespace velquor::desktop::window {

// The distribution word the window identifies itself with.
inline constexpr std::string_view kDist = "desktop";

// One staged photo; never changed after staging, so a reference taken under
// the lock may be read after the lock is released.
struct StagedFile {
  std::string ID;
  std::string Path;
  bool Temp = false;
  upload::Inspection Ins;
};

// The window's connect attempt as the page sees it.
struct ConnectState {
  std::string Status;
  std::string Code;
  std::string URL;
  std::string Message;
  // Ends the attempt; empty when there is none.
  std::optional<Context> cancel;
};

struct ItemProgress {
  upload::Stage Stage = upload::kStageReading;
  double Fraction = 0;
  std::string Error;
  std::string Code;
  std::string Result;
};

struct Job {
  bool Running = true;
  std::string Kind;
  std::map<std::string, ItemProgress> Items;
  std::string Slug;
  Context cancel = Context::Background();
};

// How often the watchdog looks, and how long the page may stay silent.
struct Timing {
  std::chrono::milliseconds idleLimit{90'000};
  std::chrono::milliseconds tick{5'000};
};

// A status and a compact JSON body, for the routes to write.
struct Answer {
  int status = 200;
  std::string json;
};

struct Gui {
  Gui(config::Config& cfg, std::string key, std::string tempDir);
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  config::Config& cfg;
  std::shared_ptr<const api::Client> client;
  const std::string key;
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const StagedFile>> staged;
  std::vector<std::string> order;
  ConnectState connect;
  std::shared_ptr<Job> job;
  const std::string tempDir;
  StopSignal shutdown;
  std::chrono::steady_clock::time_point lastPing;

  Timing timing;
  // Ends with the service: connect attempts and the requests of the routes
  // are its children.
  Context serving = Context::Background().WithCancel();

  // Runs a step of the service client under `mu`: its reads of the settings
  // and the connect loop's store of a new token.
  api::Guard guard();
  // A new client for the current settings; call it with `mu` held.
  std::shared_ptr<const api::Client> newClient();
  // The current client, taken under `mu`.
  std::shared_ptr<const api::Client> currentClient();

  // Nanoseconds since the Unix epoch, strictly increasing across calls, so
  // ids and copy names made within one reading of the clock stay apart.
  std::int64_t uniqueNanos();

 private:
  std::atomic<std::int64_t> lastNanos_{0};
};

// ---- Local API (state, logout, open, targets, preview, progress) -----------

// Moves the idle clock: every call that passed the key check.
void ping(Gui& g);
// The state answer, built under `mu`.
std::string stateJSON(Gui& g);
// Forgets the token and the user, saves, and ends any connect attempt.
void logout(Gui& g);
// Whether "/api/open" may open `url`: the site's own pages, or https.
bool openAllowed(Gui& g, std::string_view url);
// The "url" of an open request; empty when the body cannot be read.
std::string openURL(std::string_view body);
// The catalogue answer, or the failure answer of `errorAnswer`.
Answer targets(Gui& g, const Context& ctx);
// The preview bytes of a staged photo, or nothing.
std::optional<std::string> preview(Gui& g, std::string_view id);
// The job, or {"running":false} before the first job; built under `mu`.
std::string progressJSON(Gui& g);
// 502 with the service's message, code and status for a service failure
// that is not wrapped in another error; 500 with the text for the rest.
Answer errorAnswer(const Error& err);
// {"ok":true}
std::string ackJSON();
// {"error":text}
std::string errorJSON(std::string_view text);
// True when the page has been silent for longer than the limit and no job
// runs: the watchdog's question, asked under `mu`.
bool idleTooLong(Gui& g, std::chrono::steady_clock::time_point now);

// ---- Connect flow ------------------------------------------------------------

// Starts an attempt (cancelling the one before) and waits up to `wait` for
// the service's code: 200 with it, 502 with the attempt's failure, 504 when
// the service has not answered in time (the attempt goes on).
Answer startConnect(Gui& g, std::chrono::steady_clock::duration wait = std::chrono::seconds(20));

// ---- Staging area ----------------------------------------------------------

// A photo to stage: a path and whether it is our copy. `copyError` marks a
// copy that could not be written whole; it is staged as unusable.
struct ToStage {
  std::string path;
  bool temp = false;
  std::string copyError;
};

// Inspects the photo outside the lock and adds it to the staging area.
void stage(Gui& g, const std::string& path, bool temp);
// The same for several photos: inspected side by side on up to `workers`
// threads, staged in the given order with ids in that order, exactly as
// one stage call after another would.
void stageAll(Gui& g, const std::vector<ToStage>& photos, unsigned workers);

struct StagedView {
  std::string ID;
  std::string Name;
  std::int64_t Size = 0;
  int Width = 0;
  int Height = 0;
  bool HasExif = false;
  std::string Camera;
  std::string Taken;
  std::string Software;
  std::string Unusable;
  bool Preview = false;
};
void Write(json::Writer& w, const StagedView& v);

std::vector<StagedView> stagedList(Gui& g);
std::string stagedListJSON(Gui& g);
// Removes a staged photo (and our copy of it); an unknown id changes nothing.
void removeStaged(Gui& g, std::string_view id);

// The name of the copy of a dropped file: "<nanoseconds>-<name>", with the
// name reduced to its last path element and made safe as a file name.
std::string copyName(std::int64_t nanos, std::string_view partName);

// ---- Upload job ------------------------------------------------------------

// Decodes an upload request and starts its job: 200, 409 while a job runs,
// 500 for a body that is not an upload request.
Answer startUpload(Gui& g, std::string_view body);

}  // namespace velquor::desktop::window
