/*
 * Implements the device-code connection: decoders for its answers, the pending sentinel, the
 * machine name sent with a connection request, and the two unauthenticated calls. StartDevice
 * posts the client word, machine name and version. Poll posts the device code and maps the
 * service's pending code to ErrPending, so callers can keep polling.
 */
#include <map>

#include "api/api.h"
#include "platform/platform.h"

namespace velquor::api {

Status Decode(const json::Value& v, DeviceStart& d) {
  return json::ObjectReader(v)
      .Read("device_code", d.DeviceCode)
      .Read("user_code", d.UserCode)
      .Read("verification_url", d.VerificationURL)
      .Read("expires_in", d.ExpiresIn)
      .Read("interval", d.Interval)
      .status();
}

Status Decode(const json::Value& v, AppInfo& a) {
  return json::ObjectReader(v)
      .Read("id", a.ID)
      .Read("client", a.Client)
      .Read("name", a.Name)
      .status();
}

Status Decode(const json::Value& v, TokenResult& t) {
  return json::ObjectReader(v)
      .Read("token", t.Token)
      .Read("user", t.User)
      .Read("app", t.App)
      .status();
}

const velquor::Error& ErrPending() {
  // A function-local static, created on first call, so every pending result refers to the same
  // Error.
  static const velquor::Error e("authorization pending");
  return e;
}

std::string machineName(std::string_view os, std::string_view host) {
  // std::less<> lets find take the string_view without building a string.
  static const std::map<std::string, std::string, std::less<>> kDisplay = {
      {"darwin", "macOS"}, {"windows", "Windows"}, {"linux", "Linux"}};
  // Only one ".local" suffix is removed, so "studio.local" becomes "studio".
  if (host.ends_with(".local")) host.remove_suffix(6);
  std::string display(os);
  // An unknown system key is shown as given, so ("freebsd", "box") gives "freebsd · box".
  if (auto it = kDisplay.find(os); it != kDisplay.end() && !it->second.empty())
    display = it->second;
  if (host.empty()) return display;
  return display + " \u00b7 " + std::string(host);
}

std::string machineName() { return machineName(platform::OSName(), platform::HostName()); }

// Sent unauthenticated; "cli" and "captureone" pass through as the client word, and any other
// dist, including "desktop", sends "desktop".
Result<DeviceStart> Client::StartDevice(const Context& ctx) const {
  // The service knows a few distributions by name; everything else is the
  // desktop program.
  std::string client = (dist_ == "cli" || dist_ == "captureone") ? dist_ : "desktop";
  std::string name = machineName();
  DeviceStart out;
  Status s = Do(
      ctx, "POST", "/api/v1/connect/device",
      [&](json::Writer& w) {
        w.BeginObject()
            .Member("client", client)
            .Member("name", name)
            .Member("version", kVersion)
            .EndObject();
        return Ok();
      },
      /*authenticated=*/false, Into(out));
  if (!s) return std::unexpected(s.error());
  return out;
}

Result<TokenResult> Client::Poll(const Context& ctx, std::string_view deviceCode) const {
  TokenResult out;
  Status s = Do(
      ctx, "POST", "/api/v1/connect/device/token",
      [&](json::Writer& w) {
        w.BeginObject().Member("device_code", deviceCode).EndObject();
        return Ok();
      },
      /*authenticated=*/false, Into(out));
  if (!s) {
    // Only this service code becomes ErrPending; every other failure returns unchanged.
    if (CodeOf(s.error()) == "connect_authorization_pending") return std::unexpected(ErrPending());
    return std::unexpected(s.error());
  }
  return out;
}

}  // namespace velquor::api
