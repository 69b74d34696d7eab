// The built-in catalogue. Each entry stands for one case the product must
// handle: an ordinary category, one with themes, a series, one that needs a
// title and a description, one this client may not upload to, a small file
// limit, a second contest, a contest whose submissions have ended (never
// listed, refused at init) and a daily theme.
#include "catalogue.h"

namespace velquor::devservice {
namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;

Time UTC(std::int64_t unix_seconds) {
  Time t;
  t.unix_seconds = unix_seconds;
  return t;
}

Category Simple(std::string id, std::string tr, std::string en, std::int64_t max_photos) {
  Category c;
  c.ID = std::move(id);
  c.NameTR = std::move(tr);
  c.NameEN = std::move(en);
  c.MaxPhotos = max_photos;
  c.MaxFileSizeMB = kDefaultMaxFileSizeMB;
  c.AllowDesktopEdit = true;
  return c;
}

}  // namespace

Catalogue BuiltinCatalogue(std::int64_t now) {
  Catalogue cat;
  cat.User.ID = "u_demo";
  cat.User.FullName = "Deniz Yıldız";
  cat.User.Email = "deniz@example.test";
  cat.User.Username = "deniz";
  cat.User.Slug = "deniz-yildiz";

  Contest light;
  light.ID = "c_light";
  light.Slug = "light-and-shadow";
  light.TitleTR = "Işık ve Gölge";
  light.TitleEN = "Light and Shadow";
  light.Edition = "3rd edition";
  light.SubmissionStart = UTC(now - 7 * kDay);
  light.SubmissionEnd = UTC(now + 30 * kDay);
  {
    light.Categories.push_back(Simple("cat_open", "Serbest", "Open", 4));

    Category themed = Simple("cat_themes", "Temalı", "Themed", 4);
    themed.Themes.push_back({"th_water", "Su", "Water", 2});
    themed.Themes.push_back({"th_city", "Şehir", "City", 1});
    light.Categories.push_back(themed);

    Category series = Simple("cat_series", "Seri", "Series", 6);
    series.IsSeries = true;
    series.MinPhotos = 3;
    light.Categories.push_back(series);

    Category story = Simple("cat_story", "Hikâye", "Story", 2);
    story.RequireTitle = true;
    story.RequireDescription = true;
    story.RequireExif = true;
    light.Categories.push_back(story);

    Category print = Simple("cat_print", "Baskı", "Print", 2);
    print.Unsupported = "Prints are accepted by post only.";
    light.Categories.push_back(print);
  }
  cat.Contests.push_back(light);

  Contest night;
  night.ID = "c_night";
  night.Slug = "night-sky";
  night.TitleTR = "Gece Gökyüzü";
  night.TitleEN = "Night Sky";
  night.SubmissionEnd = UTC(now + 14 * kDay);
  {
    Category stars = Simple("cat_stars", "Yıldızlar", "Stars", 3);
    stars.MaxFileSizeMB = 1;  // a small limit, so the size check is easy to reach
    stars.MinShortSide = 1000;
    night.Categories.push_back(stars);
  }
  cat.Contests.push_back(night);

  Contest archive;
  archive.ID = "c_archive";
  archive.Slug = "winter-archive";
  archive.TitleTR = "Kış Arşivi";
  archive.TitleEN = "Winter Archive";
  archive.SubmissionStart = UTC(now - 60 * kDay);
  archive.SubmissionEnd = UTC(now - kDay);
  archive.Categories.push_back(Simple("cat_snow", "Kar", "Snow", 4));
  cat.Contests.push_back(archive);

  cat.Daily = Daily{"d_shadows", "", "Gölgeler", "Shadows"};
  return cat;
}

}  // namespace velquor::devservice
