// The settings this program remembers between runs: the bearer token that
// links the computer to an account, the signed-in user's profile, optional
// overrides of the service and site addresses, and an optional locale. They
// live in "desktop.json" in the "velquor" folder of the user's configuration
// folder.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json_read.h"
#include "base/json_writer.h"

namespace velquor::config {

inline constexpr std::string_view kDefaultAPIBase = "https://api.velquor.app";
inline constexpr std::string_view kDefaultSiteBase = "https://velquor.app";

struct User {
  std::string ID;
  std::string FullName;
  std::string Email;
  std::string Username;
  std::string Slug;
  std::string AvatarURL;
  std::string Locale;

  bool operator==(const User&) const = default;
};

// Writes the user as a JSON object ("id", "full_name" and "email" always,
// the rest when non-empty). The service's answers carry the same form.
void Write(json::Writer& w, const User& u);
Status Decode(const json::Value& v, User& u);

struct Config {
  std::string APIBase;
  std::string SiteBase;
  std::string Token;
  std::optional<config::User> User;
  std::string Locale;

  // The API base address in force, never ending in "/".
  std::string API() const;
  // The site base address in force, never ending in "/".
  std::string Site() const;
  // The locale to use; never empty.
  std::string EffectiveLocale() const;
  bool Connected() const { return !Token.empty(); }

  // Writes the record to the settings file.
  Status Save() const;

  bool operator==(const Config&) const = default;
};

Status Decode(const json::Value& v, Config& c);

// The file's exact text: two-space indentation, no final line break, "{}"
// for an empty record.
Result<std::string> Encode(const Config& c);

// The full path of the settings file.
Result<std::string> path();

// Reads the settings file. A missing file is a first run and a damaged one
// counts as no settings: both give an empty record.
Result<Config> Load();

}  // namespace velquor::config
