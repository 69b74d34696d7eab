// The places that accept uploads: contests with their categories and themes,
// and the daily theme. Either built in (covering every case the product must
// handle) or read from a file in the same JSON form as the catalogue answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_read.h"
#include "base/rfc3339.h"
#include "config/config.h"

namespace velquor::devservice {

struct Theme {
  std::string ID, NameTR, NameEN;
  std::int64_t MaxPhotos = 0;
};

struct Category {
  std::string ID, NameTR, NameEN;
  bool IsSeries = false;
  std::int64_t MaxPhotos = 0, MinPhotos = 0, FreePhotos = 0;
  bool RequireTitle = false, RequireDescription = false, RequireExif = false;
  std::string AllowedDevice;
  std::int64_t MinShortSide = 0, MaxFileSizeMB = 0;
  bool AllowDesktopEdit = false;
  std::vector<Theme> Themes;
  std::string Unsupported;

  const Theme* FindTheme(std::string_view id) const;
};

struct Contest {
  std::string ID, Slug, TitleTR, TitleEN, Edition;
  std::optional<Time> SubmissionStart, SubmissionEnd;
  bool AllowEdited = false;
  std::vector<Category> Categories;

  // Accepting uploads at `now`: after the start (if any), before the end (if any).
  bool OpenAt(std::int64_t now) const;
  const Category* FindCategory(std::string_view id) const;
};

struct Daily {
  std::string ChallengeID;
  std::string Date;  // empty: today's date in UTC, fixed at each request
  std::string TitleTR, TitleEN;
};

struct Catalogue {
  config::User User;
  std::vector<Contest> Contests;
  std::optional<devservice::Daily> Daily;

  const Contest* FindContest(std::string_view id) const;
  const Contest* FindContestBySlug(std::string_view slug) const;
};

// The daily theme's day: the catalogue's own date, or today in UTC.
std::string DailyDate(const Catalogue& cat, std::int64_t now);

// File size limit of a category whose catalogue entry gives none.
inline constexpr std::int64_t kDefaultMaxFileSizeMB = 50;

// The catalogue that covers the product's cases, with submission windows
// around `now` so that it is always open.
Catalogue BuiltinCatalogue(std::int64_t now);

// Reads a catalogue file: {"user": {...}, "contests": [...], "daily": {...}}.
Result<Catalogue> LoadCatalogue(const std::string& path);
Result<Catalogue> ParseCatalogue(std::string_view text);

Status Decode(const json::Value& v, Theme& t);
Status Decode(const json::Value& v, Category& c);
Status Decode(const json::Value& v, Contest& c);
Status Decode(const json::Value& v, Daily& d);
Status Decode(const json::Value& v, Catalogue& c);

}  // namespace velquor::devservice
