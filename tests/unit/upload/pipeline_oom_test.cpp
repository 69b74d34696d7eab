// The pipelines when memory runs out while the renditions are made: every
// allocation of that step is refused in turn, and each run either fails the
// photo with an error or sends real JPEGs; an empty rendition never leaves.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "api/api.h"
#include "base/alloc_fault.h"
#include "fixtures.h"
#include "test_servers.h"
#include "upload/pipeline.h"

namespace velquor::upload {
namespace {

namespace fs = std::filesystem;

// Slots for both pipelines whose storage is this server, which keeps the
// size of every body it receives.
struct FakeService {
  velquor::testing::HttpServer srv;
  std::mutex mu;
  std::vector<std::pair<std::string, std::size_t>> puts;

  FakeService() {
    const std::string base = srv.url();
    auto json = [](const std::string& body) {
      return [body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
      };
    };
    srv.srv().Post("/api/v1/submissions/init",
                   json(R"({"submission_id":"s1","upload_url":")" + base +
                        R"(/put/file","thumbnail_upload_url":")" + base +
                        R"(/put/thumb","display_upload_url":")" + base +
                        R"(/put/display","mid_upload_url":")" + base + R"(/put/mid"})"));
    srv.srv().Post("/api/v1/submissions/confirm", json("{}"));
    srv.srv().Post("/api/v1/daily/upload-url",
                   json(R"({"upload_url":")" + base + R"(/put/file","thumb_upload_url":")" + base +
                        R"(/put/thumb","photo_key":"p","thumb_key":"t"})"));
    srv.srv().Post("/api/v1/daily/confirm", json("{}"));
    srv.srv().Post("/api/v1/daily/upload/discard", json("{}"));
    srv.srv().Put(R"(/put/(\w+))", [this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mu);
      puts.emplace_back(req.matches[1], req.body.size());
    });
  }
  std::vector<std::pair<std::string, std::size_t>> takePuts() {
    std::lock_guard lock(mu);
    return std::exchange(puts, {});
  }
};

TEST(PipelineOutOfMemory, EveryRefusedAllocationWhileRenderingFailsThePhotoOrSendsRealJPEGs) {
  FakeService svc;
  config::Config cfg;
  cfg.APIBase = svc.srv.url();
  cfg.Token = "t";
  const api::Client client = api::Client::New(cfg, "cli");
  // Small enough that no rendition is scaled: each is an encoding of the
  // decoded photo itself.
  const fs::path path =
      fs::temp_directory_path() / ("velquor-oom-" + std::to_string(::getpid()) + ".jpg");
  std::ofstream(path, std::ios::binary)
      << testing::makeJpeg({300, 200}, testing::pattern(300, 200, 3));

  struct Pipeline {
    const char* name;
    std::function<Result<std::string>(const Progress&)> run;
  } pipelines[] = {
      {"contest",
       [&](const Progress& p) {
         ContestOptions o;
         o.ContestID = "c";
         o.CategoryID = "k";
         o.Progress = p;
         return Contest(Context::Background(), client, path.string(), "", "", o);
       }},
      {"daily",
       [&](const Progress& p) { return Daily(Context::Background(), client, path.string(), p); }},
  };
  for (const Pipeline& pipe : pipelines) {
    SCOPED_TRACE(pipe.name);
    int failed = 0;
    for (std::int64_t nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      std::optional<alloc::ScopedFaults> faults;
      std::int64_t refused = 0;
      // Rendering is reported on the pipeline's own thread, before the
      // renditions are made; confirming once they are sent.
      const Progress progress = [&](const Stage& stage, double) {
        if (stage == kStageRendering && !faults) faults.emplace(alloc::FaultPlan{.refuseNth = nth});
        if (stage == kStageConfirming && faults) {
          refused = faults->refused();
          faults.reset();
        }
      };
      Result<std::string> got = pipe.run(progress);
      if (faults) {
        refused = faults->refused();
        faults.reset();
      }
      for (const auto& [name, size] : svc.takePuts()) EXPECT_GT(size, 0u) << name;
      if (refused == 0) {
        // Past the last allocation of the step: the run went through.
        EXPECT_TRUE(got) << got.error().text();
        break;
      }
      if (!got) {
        ++failed;
        EXPECT_NE(got.error().text().find("memory"), std::string::npos) << got.error().text();
      }
    }
    EXPECT_GT(failed, 0);
  }
  fs::remove(path);
}

}  // namespace
}  // namespace velquor::upload
