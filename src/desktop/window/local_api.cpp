// The rules behind the page's state, logout, open, targets, preview and
// progress calls, and the failure answer they share.
#include <utility>

#include "desktop/window/gui.h"

namespace velquor::desktop::window {
namespace {

// Our records never hold a value the writer refuses (only non-finite
// numbers are refused), so a failure here is a fault of ours; the page then
// gets it as a failure answer rather than a truncated object.
std::string finish(json::Writer&& w) {
  auto text = std::move(w).Finish();
  if (text) return std::move(*text);
  json::Writer e;
  e.BeginObject().Member("error", text.error().text()).EndObject();
  return std::move(e).Finish().value_or("{}");
}

void writeConnect(json::Writer& w, const ConnectState& c) {
  w.BeginObject().Member("status", c.Status);
  if (!c.Code.empty()) w.Member("user_code", c.Code);
  if (!c.URL.empty()) w.Member("verification_url", c.URL);
  if (!c.Message.empty()) w.Member("message", c.Message);
  w.EndObject();
}

void writeJob(json::Writer& w, const Job& job) {
  w.BeginObject().Member("running", job.Running).Member("kind", job.Kind);
  w.Key("items").BeginObject();
  for (const auto& [id, item] : job.Items) {
    w.Key(id).BeginObject().Member("stage", item.Stage).Member("fraction", item.Fraction);
    if (!item.Error.empty()) w.Member("error", item.Error);
    if (!item.Code.empty()) w.Member("code", item.Code);
    if (!item.Result.empty()) w.Member("result", item.Result);
    w.EndObject();
  }
  w.EndObject();
  if (!job.Slug.empty()) w.Member("slug", job.Slug);
  w.EndObject();
}

}  // namespace

void ping(Gui& g) {
  std::lock_guard lock(g.mu);
  g.lastPing = std::chrono::steady_clock::now();
}

std::string stateJSON(Gui& g) {
  std::lock_guard lock(g.mu);
  json::Writer w;
  w.BeginObject().Member("connected", g.cfg.Connected()).Key("user");
  if (g.cfg.User) {
    config::Write(w, *g.cfg.User);
  } else {
    w.Null();
  }
  w.Member("version", api::kVersion)
      .Member("locale", g.cfg.EffectiveLocale())
      .Member("site", g.cfg.Site())
      .Key("connect");
  writeConnect(w, g.connect);
  w.EndObject();
  return finish(std::move(w));
}

void logout(Gui& g) {
  std::lock_guard lock(g.mu);
  g.cfg.Token.clear();
  g.cfg.User.reset();
  (void)g.cfg.Save();  // the in-memory settings are cleared all the same
  // An attempt still running would store a token when approved and sign the
  // user back in without their asking: it ends here.
  if (g.connect.cancel) g.connect.cancel->Cancel();
  g.connect = ConnectState{};
  g.connect.Status = "idle";
}

bool openAllowed(Gui& g, std::string_view url) {
  std::string site;
  {
    std::lock_guard lock(g.mu);
    site = g.cfg.Site();
  }
  return (!site.empty() && url.starts_with(site)) || url.starts_with("https://");
}

std::string openURL(std::string_view body) {
  auto v = json::Parse(body);
  if (!v || !v->is_object()) return {};
  std::string url;
  if (!json::ObjectReader(*v).Read("url", url).status()) return {};
  return url;
}

Answer targets(Gui& g, const Context& ctx) {
  auto client = g.currentClient();
  auto t = client->Targets(ctx);
  if (!t) return errorAnswer(t.error());
  json::Writer w;
  api::Write(w, *t);
  return {200, finish(std::move(w))};
}

std::optional<std::string> preview(Gui& g, std::string_view id) {
  std::shared_ptr<const StagedFile> file;
  {
    std::lock_guard lock(g.mu);
    auto it = g.staged.find(std::string(id));
    if (it == g.staged.end()) return std::nullopt;
    file = it->second;
  }
  if (file->Ins.Preview.empty()) return std::nullopt;
  return file->Ins.Preview;
}

std::string progressJSON(Gui& g) {
  std::lock_guard lock(g.mu);
  json::Writer w;
  if (g.job) {
    writeJob(w, *g.job);
  } else {
    w.BeginObject().Member("running", false).EndObject();
  }
  return finish(std::move(w));
}

Answer errorAnswer(const Error& err) {
  json::Writer w;
  // Only the service's own failure, not one wrapped with our context, is
  // the service's answer to hand on.
  const api::Error* svc = err.cause() == nullptr ? err.Find<api::Error>() : nullptr;
  if (svc) {
    w.BeginObject()
        .Member("error", svc->Message)
        .Member("code", svc->Code)
        .Member("status", svc->Status)
        .EndObject();
    return {502, finish(std::move(w))};
  }
  return {500, errorJSON(err.text())};
}

std::string ackJSON() { return R"({"ok":true})"; }

std::string errorJSON(std::string_view text) {
  json::Writer w;
  w.BeginObject().Member("error", text).EndObject();
  return finish(std::move(w));
}

bool idleTooLong(Gui& g, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(g.mu);
  const bool jobRunning = g.job && g.job->Running;
  return now - g.lastPing > g.timing.idleLimit && !jobRunning;
}

}  // namespace velquor::desktop::window
