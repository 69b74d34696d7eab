// The window's device-code connect: an attempt runs in the background, the
// page gets the code as soon as the service hands it out and then follows
// the attempt through the state route.
#include <thread>

#include "desktop/connect.h"
#include "desktop/window/gui.h"
#include "desktop/window/hand_over.h"

namespace velquor::desktop::window {
namespace {

// What the attempt hands to the waiting request: the service's code, or
// nothing when the attempt ended without one.
using Slot = HandOver<std::optional<api::DeviceStart>>;

void runAttempt(Gui& g, const Context& ctx, const std::shared_ptr<Slot>& slot) {
  auto onStart = [&g, &ctx, &slot](const api::DeviceStart& start) {
    {
      std::lock_guard lock(g.mu);
      // A newer attempt or a logout owns the state once this one is cancelled.
      if (!ctx.Done()) {
        g.connect.Code = start.UserCode;
        g.connect.URL = start.VerificationURL;
      }
    }
    slot->Offer(start);
  };
  const Status result = connect(ctx, g.cfg, kDist, onStart, {}, g.guard());

  std::lock_guard lock(g.mu);
  if (!result) {
    if (!ctx.Done()) {
      g.connect.Status = "error";
      g.connect.Message = result.error().text();
    }
    slot->Offer(std::nullopt);
    return;
  }
  // The token came in: later calls go out with it on a fresh client.
  g.client = g.newClient();
  if (!ctx.Done()) g.connect.Status = "approved";
}

std::string codeJSON(const api::DeviceStart& start) {
  json::Writer w;
  w.BeginObject()
      .Member("user_code", start.UserCode)
      .Member("verification_url", start.VerificationURL)
      .Member("expires_in", start.ExpiresIn)
      .EndObject();
  return std::move(w).Finish().value_or("{}");
}

}  // namespace

Answer startConnect(Gui& g, std::chrono::steady_clock::duration wait) {
  // The attempt's own context: it goes on after this request has answered,
  // and ends with the service at the latest.
  const Context ctx = g.serving.WithCancel();
  {
    std::lock_guard lock(g.mu);
    if (g.connect.cancel) g.connect.cancel->Cancel();
    g.connect = ConnectState{};
    g.connect.Status = "pending";
    g.connect.cancel = ctx;
  }
  auto slot = std::make_shared<Slot>();
  std::thread([&g, ctx, slot] { runAttempt(g, ctx, slot); }).detach();

  auto got = slot->TakeWithin(wait);
  if (!got) return {504, errorJSON("server did not answer")};
  if (!*got) {
    std::lock_guard lock(g.mu);
    return {502, errorJSON(g.connect.Message)};
  }
  return {200, codeJSON(**got)};
}

}  // namespace velquor::desktop::window
