// The upload job: the photos of one request sent one after another through
// the contest or the daily pipeline, each with its stage and fraction kept
// for the progress route.
#include <algorithm>
#include <thread>

#include "desktop/uuid.h"
#include "desktop/window/gui.h"

namespace velquor::desktop::window {
namespace {

struct UploadItem {
  std::string ID;
  std::string Title;
  std::string Description;
};

Status Decode(const json::Value& v, UploadItem& it) {
  return json::ObjectReader(v)
      .Read("id", it.ID)
      .Read("title", it.Title)
      .Read("description", it.Description)
      .status();
}

struct UploadRequest {
  std::string Kind;
  std::string ContestID;
  std::string CategoryID;
  std::string ThemeID;
  bool IsSeries = false;
  std::string Slug;
  std::vector<UploadItem> Items;
};

Status Decode(const json::Value& v, UploadRequest& r) {
  return json::ObjectReader(v)
      .Read("kind", r.Kind)
      .Read("contest_id", r.ContestID)
      .Read("category_id", r.CategoryID)
      .Read("theme_id", r.ThemeID)
      .Read("is_series", r.IsSeries)
      .Read("slug", r.Slug)
      .Read("items", r.Items)
      .status();
}

Result<UploadRequest> decodeRequest(std::string_view body) {
  auto v = json::Parse(body);
  if (!v) return Fail(v.error());
  if (!v->is_object() && !v->is_null()) return Fail(json::TypeError(*v, "object", ""));
  UploadRequest req;
  if (auto s = Decode(*v, req); !s) return Fail(s.error());
  return req;
}

// One photo to send.
struct Work {
  std::string id;
  std::string path;
  std::string title;
  std::string desc;
};

void runJob(Gui& g, const std::shared_ptr<Job>& job, const UploadRequest& req,
            const std::vector<Work>& work) {
  upload::ContestOptions target{
      .Kind = req.Kind,
      .ContestID = req.ContestID,
      .CategoryID = req.CategoryID,
      .ThemeID = req.ThemeID,
      .IsSeries = req.IsSeries,
      // One series id for every photo of the job.
      .SeriesID = req.IsSeries ? newUUID() : std::string(),
      .ReplaceID = {},
      .Progress = {},
  };
  const bool daily = req.Kind == "daily";
  for (const Work& w : work) {
    // Runs on whichever thread feeds the transfer: every touch under the lock.
    auto progress = [&g, job, id = w.id](const upload::Stage& stage, double fraction) {
      std::lock_guard lock(g.mu);
      auto it = job->Items.find(id);
      if (it == job->Items.end()) return;
      it->second.Stage = stage;
      it->second.Fraction = fraction;
    };
    auto client = g.currentClient();
    Result<std::string> result;
    if (daily) {
      result = upload::Daily(job->cancel, *client, w.path, progress);
    } else {
      target.Progress = progress;
      result = upload::Contest(job->cancel, *client, w.path, w.title, w.desc, target);
    }
    {
      std::lock_guard lock(g.mu);
      ItemProgress& item = job->Items[w.id];
      if (result) {
        item.Stage = upload::kStageDone;
        item.Fraction = 1;
        item.Result = *result;
      } else {
        item.Stage = upload::kStageFailed;
        item.Error = result.error().text();
        item.Code = api::CodeOf(result.error());
      }
    }
    // The daily theme takes one photo.
    if (daily) break;
  }
}

}  // namespace

Answer startUpload(Gui& g, std::string_view body) {
  auto req = decodeRequest(body);
  if (!req) return {500, errorJSON(req.error().text())};

  auto job = std::make_shared<Job>();
  std::vector<Work> work;
  {
    std::lock_guard lock(g.mu);
    if (g.job && g.job->Running) return {409, errorJSON("an upload is already running")};
    // The job's own context: it outlives the request that started it.
    job->cancel = g.serving.WithCancel();
    job->Kind = req->Kind;
    job->Slug = req->Slug;
    for (const UploadItem& item : req->Items) {
      auto it = g.staged.find(item.ID);
      if (it == g.staged.end() || !it->second->Ins.Unusable.empty()) continue;
      job->Items[item.ID] = ItemProgress{};
      work.push_back({item.ID, it->second->Path, item.Title, item.Description});
    }
    // Photos go out in staging order, whatever order the page sent them in.
    auto position = [&g](const std::string& id) {
      return std::find(g.order.begin(), g.order.end(), id) - g.order.begin();
    };
    std::stable_sort(work.begin(), work.end(),
                     [&](const Work& a, const Work& b) { return position(a.id) < position(b.id); });
    g.job = job;
  }
  std::thread([&g, job, req = std::move(*req), work = std::move(work)] {
    try {
      runJob(g, job, req, work);
    } catch (...) {
      // The pipelines report their failures as values; should anything still
      // escape, the job ends here rather than the whole window with it.
    }
    std::lock_guard lock(g.mu);
    job->Running = false;
  }).detach();
  return {200, ackJSON()};
}

}  // namespace velquor::desktop::window
