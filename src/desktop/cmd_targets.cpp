/*
 * Formats the catalogue for the terminal and holds the checks and lookups the terminal commands
 * share. cmdTargets checks for a token, fetches the catalogue and prints it through formatTargets.
 * formatTargets picks each title's language through label and the locale in force.
 */
#include "desktop/cmd_targets.h"

#include <array>
#include <cstdio>

#include "base/rfc3339.h"
#include "platform/platform.h"

namespace velquor::desktop {
namespace {

// "07 Mar 23:59" in the computer's own time zone.
std::string localDeadline(const Time& t) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CivilTime c = ToCivil(t.unix_seconds, platform::LocalOffsetSeconds(t.unix_seconds));
  char buf[32];
  // Months 1 to 12 map to Jan to Dec; minutes are shown and seconds dropped.
  std::snprintf(buf, sizeof buf, "%02d %s %02d:%02d", c.day, kMonths[(c.month - 1) % 12], c.hour,
                c.minute);
  return buf;
}

std::string counts(std::int64_t uploaded, std::int64_t most) {
  // Uploaded out of allowed: for example, 2 and 5 give "2/5".
  return std::to_string(uploaded) + "/" + std::to_string(most);
}

}  // namespace

Status requireConnected(const config::Config& cfg) {
  if (cfg.Token.empty()) return Fail("not connected \u2014 run: velquor-desktop login");
  return Ok();
}

std::string label(const config::Config& cfg, std::string_view tr, std::string_view en) {
  // With locale "tr" and an empty Turkish title, the English one is used. With any other locale,
  // an empty English title falls back to the Turkish one, which may itself be empty.
  if (cfg.EffectiveLocale() == "tr" && !tr.empty()) return std::string(tr);
  if (!en.empty()) return std::string(en);
  return std::string(tr);
}

std::string formatTargets(const config::Config& cfg, const api::Targets& t) {
  std::string s = "Signed in as " + t.User.FullName + " <" + t.User.Email + ">\n\n";
  if (t.Daily) {
    s += "Daily theme " + t.Daily->Date + " \u2014 " +
         label(cfg, t.Daily->TitleTR, t.Daily->TitleEN) + " (" +
         (t.Daily->Submitted ? "already submitted" : "open") + ")\n\n";
  }
  // The daily line is written before this check, so it still shows when no contest is open.
  if (!t.Contests || t.Contests->empty()) {
    s += "No contest is accepting uploads right now.\n";
    return s;
  }
  for (const api::Contest& c : *t.Contests) {
    s += label(cfg, c.TitleTR, c.TitleEN) + "  [" + c.Slug + "]";
    if (c.SubmissionEnd) s += "  until " + localDeadline(*c.SubmissionEnd);
    s += "\n";
    // A contest without a category list prints only its own line.
    if (!c.Categories) continue;
    for (const api::Category& cat : *c.Categories) {
      s += "    - " + label(cfg, cat.NameTR, cat.NameEN) + "  " +
           counts(cat.Uploaded, cat.MaxPhotos);
      if (!cat.Unsupported.empty()) s += "  (not from desktop: " + cat.Unsupported + ")";
      s += "\n";
      if (!cat.Themes) continue;
      for (const api::Theme& th : *cat.Themes) {
        s += "        \u00b7 " + label(cfg, th.NameTR, th.NameEN) + "  " +
             counts(th.Uploaded, th.MaxPhotos) + "\n";
      }
    }
  }
  return s;
}

Status cmdTargets(config::Config& cfg, std::ostream& out) {
  if (Status s = requireConnected(cfg); !s) return s;
  api::Client client = api::Client::New(cfg, "cli");
  auto t = client.Targets(Context::Background());
  if (!t) return Fail(t.error());
  out << formatTargets(cfg, *t);
  return Ok();
}

}  // namespace velquor::desktop
