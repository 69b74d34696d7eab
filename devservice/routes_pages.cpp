// The site pages the product links to: the home page, each contest's page
// and the daily page, listing what was received, with thumbnails. Every
// text in them comes from a client or a catalogue file and is escaped.
#include <vector>

#include "counts.h"
#include "http_util.h"
#include "service.h"

namespace velquor::devservice {
namespace {

// Every page starts with this: the escaped title, the shared styles and the navigation links.
// Callers append their body and then kTail.
std::string Head(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
         HTMLEscape(title) +
         "</title><style>body{font-family:sans-serif;max-width:60em;margin:2em auto;padding:0 1em}"
         ".grid{display:flex;flex-wrap:wrap;gap:1em}.card{width:14em;border:1px solid #ddd;"
         "padding:.5em}.card img{width:100%;height:10em;object-fit:cover;background:#eee}"
         ".swatch{display:inline-block;width:1em;height:1em;vertical-align:middle;"
         "border:1px solid #999}.muted{color:#666}</style></head><body>"
         "<p><a href=\"/\">Home</a> · <a href=\"/daily\">Daily</a> · "
         "<a href=\"/connect\">Connect a computer</a></p>";
}

constexpr std::string_view kTail = "</body></html>\n";

// A thumbnail when one was stored, a grey box otherwise (dev storage).
std::string Thumb(const Service& svc, const State& st, const std::string& key) {
  // Without a stored object the img has no src, and the CSS draws a grey box of the card's size.
  if (!st.Objects.contains(key)) return "<img alt=\"\">";
  return "<img alt=\"\" src=\"" + HTMLEscape(svc.MediaURL(key)) + "\">";
}

void Home(Service& svc, httplib::Response& res) {
  const std::int64_t now = NowUnix();
  std::string html = Head("Velquor stand-in service") + "<h1>Contests</h1><ul>";
  for (const Contest& c : svc.catalogue.Contests) {
    // The slug is URL-escaped for the path, then HTML-escaped because it sits inside an attribute.
    html += "<li><a href=\"/contests/" + HTMLEscape(URLEscape(c.Slug)) + "\">" +
            HTMLEscape(c.TitleEN) + "</a> <span class=\"muted\">" + HTMLEscape(c.TitleTR) +
            (c.OpenAt(now) ? "" : " · closed") + "</span></li>";
  }
  html += "</ul>" + std::string(kTail);
  SendHTML(res, 200, std::move(html));
}

void ContestPage(Service& svc, const httplib::Request& req, httplib::Response& res) {
  // Group 1 of the route pattern "/contests/([^/]+)", which is one path segment.
  const std::string slug = req.matches[1].str();
  const Contest* contest = svc.catalogue.FindContestBySlug(slug);
  if (contest == nullptr) {
    SendHTML(res, 404,
             Head("Not found") + "<h1>No contest \"" + HTMLEscape(slug) + "\"</h1>" +
                 std::string(kTail));
    return;
  }
  std::string html = Head(contest->TitleEN) + "<h1>" + HTMLEscape(contest->TitleEN) + "</h1>" +
                     "<p class=\"muted\">" + HTMLEscape(contest->TitleTR) + " " +
                     HTMLEscape(contest->Edition) + "</p>";
  // The lock is held for the whole listing, so every category sees the same set of submissions.
  std::lock_guard lock(svc.store->mutex());
  const State& st = svc.store->state();
  for (const Category& cat : contest->Categories) {
    html += "<h2>" + HTMLEscape(cat.NameEN) + " <span class=\"muted\">" + HTMLEscape(cat.NameTR) +
            "</span></h2><div class=\"grid\">";
    int shown = 0;
    for (const auto& [id, s] : st.Submissions) {
      // Each category scans all submissions and keeps only confirmed ones of this contest and
      // category. Pending uploads never appear.
      if (s.Status != "confirmed" || s.ContestID != contest->ID || s.CategoryID != cat.ID) {
        continue;
      }
      const Theme* theme = cat.FindTheme(s.ThemeID);
      html += "<div class=\"card\">" + Thumb(svc, st, s.ThumbKey) + "<div><strong>" +
              HTMLEscape(s.Title.empty() ? s.FileName : s.Title) + "</strong></div>";
      if (!s.Description.empty()) html += "<div>" + HTMLEscape(s.Description) + "</div>";
      html += "<div class=\"muted\">" + HTMLEscape(s.FileName);
      if (theme != nullptr) html += " · " + HTMLEscape(theme->NameEN);
      // Only the first 8 characters of the series id are shown. A shorter id is shown whole.
      if (s.IsSeries) html += " · series " + HTMLEscape(s.SeriesID.substr(0, 8));
      if (!s.DominantColor.empty()) {
        // The colour text goes into a style attribute, escaped like all other text.
        html += " <span class=\"swatch\" style=\"background:" + HTMLEscape(s.DominantColor) +
                "\"></span>";
      }
      html += "</div></div>";
      ++shown;
    }
    if (shown == 0) html += "<p class=\"muted\">Nothing received yet.</p>";
    html += "</div>";
  }
  html += kTail;
  SendHTML(res, 200, std::move(html));
}

void DailyPage(Service& svc, httplib::Response& res) {
  const std::int64_t now = NowUnix();
  std::string html = Head("Daily theme");
  if (svc.catalogue.Daily) {
    html += "<h1>" + HTMLEscape(svc.catalogue.Daily->TitleEN) + "</h1><p class=\"muted\">" +
            HTMLEscape(svc.catalogue.Daily->TitleTR) + " · " +
            HTMLEscape(DailyDate(svc.catalogue, now)) + "</p>";
  } else {
    html += "<h1>Daily theme</h1><p>There is no daily theme today.</p>";
  }
  html += "<div class=\"grid\">";
  std::lock_guard lock(svc.store->mutex());
  const State& st = svc.store->state();
  int shown = 0;
  // Confirmed entries of every date are listed, not only today's, in key order.
  for (const auto& [photo_key, d] : st.Daily) {
    if (d.Status != "confirmed") continue;
    html += "<div class=\"card\">" + Thumb(svc, st, d.ThumbKey) + "<div><strong>" +
            HTMLEscape(d.FileName) + "</strong></div><div class=\"muted\">" + HTMLEscape(d.Date);
    if (!d.DateTaken.empty()) html += " · taken " + HTMLEscape(d.DateTaken);
    html += "</div></div>";
    ++shown;
  }
  if (shown == 0) html += "<p class=\"muted\">Nothing received yet.</p>";
  html += "</div>" + std::string(kTail);
  SendHTML(res, 200, std::move(html));
}

}  // namespace

void InstallPageRoutes(Service& svc) {
  svc.Route("GET", "/",
            [&svc](const httplib::Request&, httplib::Response& res) { Home(svc, res); });
  // The route is a pattern, and its capture feeds ContestPage's `req.matches[1]`.
  svc.Route(
      "GET", "/contests/([^/]+)",
      [&svc](const httplib::Request& req, httplib::Response& res) { ContestPage(svc, req, res); });
  svc.Route("GET", "/daily",
            [&svc](const httplib::Request&, httplib::Response& res) { DailyPage(svc, res); });
}

}  // namespace velquor::devservice
