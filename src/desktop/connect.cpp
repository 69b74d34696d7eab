#include "desktop/connect.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace velquor::desktop {
namespace {

// The service may ask for a slower pace, never a faster one.
constexpr std::int64_t kMinPollSeconds = 3;
// Far beyond any code's life, yet small enough that adding it to the clock,
// or taking it away, cannot overflow.
constexpr std::int64_t kMaxSeconds = std::int64_t{100} * 365 * 24 * 3600;

}  // namespace

Status connect(const Context& ctx, config::Config& cfg, std::string_view dist,
               const OnDeviceStart& onStart, const OnPending& onPending, const api::Guard& guard) {
  // Run every touch of the shared settings through the caller's guard, the
  // locale that New reads included.
  auto exclusive = [&guard](const std::function<void()>& fn) {
    if (guard) {
      guard(fn);
    } else {
      fn();
    }
  };
  std::optional<api::Client> made;
  exclusive([&] { made = api::Client::New(cfg, std::string(dist), guard); });
  const api::Client& client = *made;
  auto start = client.StartDevice(ctx);
  if (!start) return Fail(start.error());
  if (onStart) onStart(*start);

  using Clock = std::chrono::steady_clock;
  const auto wait = std::chrono::seconds(std::clamp(start->Interval, kMinPollSeconds, kMaxSeconds));
  const auto deadline =
      Clock::now() + std::chrono::seconds(std::clamp(start->ExpiresIn, -kMaxSeconds, kMaxSeconds));

  while (Clock::now() < deadline) {
    if (ctx.WaitFor(wait)) return Fail(ctx.Err());
    auto token = client.Poll(ctx, start->DeviceCode);
    if (!token) {
      if (token.error().Is(api::ErrPending())) {
        if (onPending) onPending("pending");
        continue;
      }
      return Fail(token.error());
    }
    Status saved;
    exclusive([&] {
      // Whoever cancels does it under the same guard (a logout in the window,
      // a newer attempt), so a token that arrives after that is not stored.
      if (ctx.Done()) {
        saved = Fail(ctx.Err());
        return;
      }
      cfg.Token = token->Token;
      cfg.User = token->User;
      saved = cfg.Save();
    });
    return saved;
  }
  return Fail("the code expired before it was approved");
}

}  // namespace velquor::desktop
