/*
 * Reads and writes the settings record as JSON and works out the addresses and locale in force.
 * Load and Save both locate the file through path(). Save turns the record into text with Encode,
 * which leaves out unset fields. Load gives an empty record when the file is missing or cannot be
 * decoded, so callers can treat both cases like a first run.
 */
#include "config/config.h"

#include <cctype>

#include "platform/platform.h"

namespace velquor::config {
namespace {

bool IsBlank(std::string_view s) {
  for (char c : s) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string BaseInForce(const std::string& stored, std::string_view fallback) {
  if (IsBlank(stored)) return std::string(fallback);
  std::string base = stored;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

void MemberIfSet(json::Writer& w, std::string_view key, const std::string& v) {
  if (!v.empty()) w.Member(key, v);
}

}  // namespace

void Write(json::Writer& w, const User& u) {
  w.BeginObject();
  w.Member("id", u.ID);
  w.Member("full_name", u.FullName);
  w.Member("email", u.Email);
  MemberIfSet(w, "username", u.Username);
  MemberIfSet(w, "slug", u.Slug);
  MemberIfSet(w, "avatar_url", u.AvatarURL);
  MemberIfSet(w, "locale", u.Locale);
  w.EndObject();
}

Status Decode(const json::Value& v, User& u) {
  return json::ObjectReader(v)
      .Read("id", u.ID)
      .Read("full_name", u.FullName)
      .Read("email", u.Email)
      .Read("username", u.Username)
      .Read("slug", u.Slug)
      .Read("avatar_url", u.AvatarURL)
      .Read("locale", u.Locale)
      .status();
}

Status Decode(const json::Value& v, Config& c) {
  return json::ObjectReader(v)
      .Read("api_base", c.APIBase)
      .Read("site_base", c.SiteBase)
      .Read("token", c.Token)
      .Read("user", c.User)
      .Read("locale", c.Locale)
      .status();
}

Result<std::string> Encode(const Config& c) {
  json::Writer w(json::Writer::Style::kIndented);
  w.BeginObject();
  MemberIfSet(w, "api_base", c.APIBase);
  MemberIfSet(w, "site_base", c.SiteBase);
  MemberIfSet(w, "token", c.Token);
  // The user object is written only when a profile is present; Write then leaves out its own empty
  // optional fields.
  if (c.User) {
    w.Key("user");
    Write(w, *c.User);
  }
  MemberIfSet(w, "locale", c.Locale);
  w.EndObject();
  return std::move(w).Finish();
}

std::string Config::API() const { return BaseInForce(APIBase, kDefaultAPIBase); }

std::string Config::Site() const { return BaseInForce(SiteBase, kDefaultSiteBase); }

std::string Config::EffectiveLocale() const {
  if (!Locale.empty()) return Locale;
  if (User && !User->Locale.empty()) return User->Locale;
  // The order is the record's own locale, then the signed-in user's, then these variables. The
  // first variable with at least two characters gives its first two letters lowercased, so
  // LANG=tr_TR.UTF-8 gives "tr"; one-letter values such as "C" are passed over.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = platform::Getenv(name);
    if (v.size() >= 2) {
      std::string two = v.substr(0, 2);
      for (char& ch : two) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return two;
    }
  }
  return "en";
}

Result<std::string> path() {
  auto dir = platform::UserConfigDir();
  if (!dir) return std::unexpected(dir.error());
  return platform::JoinPath(platform::JoinPath(*dir, "velquor"), "desktop.json");
}

Result<Config> Load() {
  auto file = path();
  if (!file) return std::unexpected(file.error());
  auto text = platform::ReadFile(*file);
  if (!text) {
    // Only a missing file counts as a first run; any other read error reaches the caller.
    if (text.error().Is(platform::ErrNotExist())) return Config{};
    return std::unexpected(text.error());
  }
  Config c;
  // A fresh record is returned, so fields decoded before the failure are dropped.
  if (!json::DecodeText(*text, c)) return Config{};
  return c;
}

Status Config::Save() const {
  auto file = path();
  if (!file) return std::unexpected(file.error());
  // Both separators are searched so that the folder part is also found in Windows paths. The
  // folder is created owner-only before the file is written.
  const std::size_t slash = file->find_last_of("/\\");
  if (Status s = platform::MakeDirs(file->substr(0, slash), 0700); !s) return s;
  auto text = Encode(*this);
  if (!text) return std::unexpected(text.error());
  // A crash or a full disk halfway through must never cost the user the
  // stored token, so the new text replaces the old file in one rename.
  return platform::WriteFileAtomic(*file, *text, 0600);
}

}  // namespace velquor::config
