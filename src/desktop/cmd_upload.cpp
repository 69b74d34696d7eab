/*
 * Turns the terminal's upload flags into a contest target and sends each file through the contest
 * pipeline. cmdUpload parses the flags and fetches the catalogue once. chooseTarget then resolves
 * contest, category and theme into one set of options. Those options, with the same title and
 * description, are reused for every file.
 */
#include "desktop/cmd_upload.h"

#include "base/utf8.h"
#include "desktop/cli_progress.h"
#include "desktop/cmd_targets.h"
#include "desktop/command_flags.h"
#include "desktop/uuid.h"

namespace velquor::desktop {

const api::Category* findCategory(const api::Contest& contest, std::string_view text) {
  if (!contest.Categories) return nullptr;
  for (const api::Category& c : *contest.Categories) {
    // The id must match exactly, while the names match under case folding; the first match in
    // catalogue order wins.
    if (c.ID == text || utf8::EqualFold(c.NameTR, text) || utf8::EqualFold(c.NameEN, text)) {
      return &c;
    }
  }
  return nullptr;
}

Result<upload::ContestOptions> chooseTarget(const api::Targets& targets,
                                            std::string_view contestText,
                                            std::string_view categoryText,
                                            std::string_view themeText) {
  // Contests are matched by slug or id only, never by title; the catalogue
  // may list the same slug twice, and then the later entry is the one meant.
  const api::Contest* contest = nullptr;
  if (targets.Contests) {
    for (const api::Contest& c : *targets.Contests) {
      if (c.Slug == contestText || c.ID == contestText) contest = &c;
    }
  }
  if (contest == nullptr) {
    return Fail("contest " + utf8::Quote(contestText) +
                " is not accepting uploads (see: velquor-desktop targets)");
  }

  const api::Category* category = findCategory(*contest, categoryText);
  if (category == nullptr) {
    return Fail("category " + utf8::Quote(categoryText) + " not found in " + contest->Slug);
  }
  // The catalogue's reason is shown as it stands.
  if (!category->Unsupported.empty()) {
    return Fail("category does not accept desktop uploads (" + category->Unsupported + ")");
  }

  upload::ContestOptions opts;
  opts.Kind = "contest";
  opts.ContestID = contest->ID;
  opts.CategoryID = category->ID;
  opts.IsSeries = category->IsSeries;
  // One series id is made per call, so every file of a single upload run joins the same series.
  if (category->IsSeries) opts.SeriesID = newUUID();

  const bool hasThemes = category->Themes && !category->Themes->empty();
  if (!themeText.empty()) {
    if (category->Themes) {
      // The loop does not stop at a match, so when several themes match, the last one wins.
      for (const api::Theme& t : *category->Themes) {
        if (t.ID == themeText || utf8::EqualFold(t.NameTR, themeText) ||
            utf8::EqualFold(t.NameEN, themeText)) {
          opts.ThemeID = t.ID;
        }
      }
    }
    // Also reached when the category has no theme list at all.
    if (opts.ThemeID.empty()) return Fail("theme " + utf8::Quote(themeText) + " not found");
  } else if (hasThemes) {
    // Without --theme, a category that has themes is refused.
    return Fail("this category has themes — pass --theme");
  }
  return opts;
}

Status cmdUpload(config::Config& cfg, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  FlagSet flags = uploadFlagSet();
  if (Status s = flags.Parse(args, err); !s) return s;
  // For this run only: the settings are never saved by this command.
  if (!flags.Get("api").empty()) cfg.APIBase = flags.Get("api");
  if (Status s = requireConnected(cfg); !s) return s;

  const std::string& contestText = flags.Get("contest");
  const std::string& categoryText = flags.Get("category");
  const std::vector<std::string>& files = flags.Args();
  if (contestText.empty() || categoryText.empty() || files.empty()) {
    return Fail("usage: upload --contest <slug> --category <name|id> [--theme <name|id>] <files…>");
  }

  const Context ctx = Context::Background();
  const api::Client client = api::Client::New(cfg, "cli");
  auto targets = client.Targets(ctx);
  if (!targets) return std::unexpected(targets.error());

  auto opts = chooseTarget(*targets, contestText, categoryText, flags.Get("theme"));
  if (!opts) return std::unexpected(opts.error());
  // Progress goes to the same stream as the result lines. Each result line begins with a carriage
  // return, so it overwrites the progress line of its file.
  opts->Progress = [&out](const upload::Stage& stage, double fraction) {
    cliProgress(out, stage, fraction);
  };

  int failed = 0;
  for (const std::string& path : files) {
    out << path << " … ";
    out.flush();
    auto id = upload::Contest(ctx, client, path, flags.Get("title"), flags.Get("desc"), *opts);
    // A failure is printed and counted, and the remaining files are still sent; the count becomes
    // the final error.
    if (!id) {
      out << '\r' << path << " — FAILED: " << id.error().text() << '\n';
      ++failed;
    } else {
      out << '\r' << path << " — ok (" << *id << ")\n";
    }
    out.flush();
  }
  if (failed > 0) return Fail(std::to_string(failed) + " file(s) failed");
  return Ok();
}

}  // namespace velquor::desktop
