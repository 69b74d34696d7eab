// The per-photo upload sequences: one for a contest submission, one for the
// daily theme. Both read the file once, decode it once, talk to the service
// and to its storage, and report named stages with the fraction done.
#pragma once

#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace velquor::api {
class Client;
}

namespace velquor::upload {

// A step of a pipeline, as shown to the user. The window's job adds
// kStageFailed for a photo that did not make it.
using Stage = std::string;

inline constexpr const char* kStageReading = "reading";
inline constexpr const char* kStageInit = "init";
inline constexpr const char* kStageUploading = "uploading";
inline constexpr const char* kStageRendering = "rendering";
inline constexpr const char* kStageConfirming = "confirming";
inline constexpr const char* kStageDone = "done";
inline constexpr const char* kStageFailed = "failed";

// Receives a stage and the fraction of the whole run that is done (0 to 1).
// While a transfer runs it is called from the thread that feeds the request
// body to the network, one call at a time, so it must not assume that it
// runs on the caller's thread.
using Progress = std::function<void(const Stage& stage, double fraction)>;

// Where one contest photo goes. The caller owns it; the pipeline only reads.
struct ContestOptions {
  // The caller's kind of target ("contest" from the terminal); carried only.
  std::string Kind;
  std::string ContestID;
  std::string CategoryID;
  // Empty when the category has no themes.
  std::string ThemeID;
  bool IsSeries = false;
  // One id shared by every photo of a series run; empty otherwise.
  std::string SeriesID;
  // An earlier submission that this one replaces; empty for a new one.
  std::string ReplaceID;
  // Absent: nothing is reported.
  upload::Progress Progress;
};

// Submits the photo at `path` to a contest category and returns the new
// submission's id. Service failures come back unwrapped, so their code stays
// visible; a photo that cannot be decoded fails with
// "could not decode image: <cause>" after its bytes were stored.
Result<std::string> Contest(const Context& ctx, const api::Client& client, const std::string& path,
                            const std::string& title, const std::string& description,
                            const ContestOptions& opts);

// Sends the photo at `path` to today's daily theme and returns its storage
// key. The photo is decoded before the service is asked for anything, and a
// slot whose transfers failed is withdrawn.
Result<std::string> Daily(const Context& ctx, const api::Client& client, const std::string& path,
                          const Progress& progress);

}  // namespace velquor::upload
