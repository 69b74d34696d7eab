// Everything the stand-in remembers: device codes, tokens, submissions,
// daily entries and stored objects. The whole record is written to
// "state.json" in the data folder after every change (atomically, so a crash
// never leaves half a file) and read back at start.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_read.h"
#include "base/json_writer.h"

namespace velquor::devservice {

struct DeviceCode {
  std::string DeviceCode, UserCode;
  std::string Client, Name, Version;  // as the device start sent them
  std::int64_t CreatedAt = 0, ExpiresAt = 0;
  std::string Status = "pending";  // pending, approved, denied, used
  std::int64_t Polls = 0;
  std::string UserID;  // set on approval
};

struct Token {
  std::string UserID, Client, Name;
  std::int64_t CreatedAt = 0;
};

struct StoredObject {
  std::string ContentType, SHA256;
  std::int64_t Size = 0, StoredAt = 0;
  std::string Format;  // "jpeg", "png" or empty
  std::int64_t Width = 0, Height = 0;
  std::vector<std::string> Markers;  // JPEG markers in order of first appearance
};

struct Submission {
  std::string UserID, ContestID, CategoryID, ThemeID, Title, Description, FileName;
  std::int64_t FileSize = 0;
  std::string SHA256;  // lower case
  bool IsSeries = false;
  std::string SeriesID;
  std::int64_t MinShortSide = 0;
  bool StationProof = false;
  std::string Exif = "null";       // compact JSON as received
  std::string Status = "pending";  // pending, confirmed, replaced
  std::string Replaces;            // id of the submission this one replaces
  std::string DominantColor;
  bool DevStorage = false;
  std::string FileKey, ThumbKey, DisplayKey, MidKey;
  std::int64_t CreatedAt = 0, ConfirmedAt = 0;
};

struct DailyEntry {
  std::string UserID, Date, FileName, ContentType;
  std::string ThumbKey, PublicURL, ThumbURL;
  bool DevStorage = false;
  std::string Status = "pending";  // pending, confirmed
  bool HasExif = false;
  std::string DateTaken;
  std::string Exif = "null";
  std::int64_t CreatedAt = 0, ConfirmedAt = 0;
};

struct State {
  std::map<std::string, DeviceCode> Devices;      // by device code
  std::map<std::string, Token> Tokens;            // by token
  std::map<std::string, Submission> Submissions;  // by submission id
  std::map<std::string, DailyEntry> Daily;        // by photo key
  std::map<std::string, StoredObject> Objects;    // by storage key
};

void Write(json::Writer& w, const State& s);
Status Decode(const json::Value& v, State& s);

// The state and the lock that guards it. Handlers take the lock, change the
// record and call Save before answering, so an answer never reports a change
// that a restart would lose.
class StateStore {
 public:
  // Reads "state.json" in `dir`; a missing file is a fresh start, a damaged
  // one stops the start-up rather than silently losing what it held.
  static Result<std::unique_ptr<StateStore>> Open(const std::string& dir);

  std::mutex& mutex() { return mu_; }
  State& state() { return state_; }
  Status Save();

 private:
  explicit StateStore(std::string path) : path_(std::move(path)) {}
  std::string path_;
  std::mutex mu_;
  State state_;
};

}  // namespace velquor::devservice
