// Device connection: a computer asks for a pair of codes, a person approves
// the short one on the "/connect" page (or --auto-approve does it at the
// N-th poll), and the computer's next poll receives the token.
#include <vector>

#include "http_util.h"
#include "service.h"

namespace velquor::devservice {
namespace {

// No vowels (no accidental words) and no digits (no 0/O or 1/I confusion).
constexpr std::string_view kUserCodeAlphabet = "BCDFGHJKLMNPQRSTVWXZ";
constexpr std::size_t kUserCodeLength = 8;

// Each pair of hex characters is one byte from 0 to 255. 240 is 12 times the 20 letters, so the
// bytes 0 to 239 map evenly and 240 to 255 are dropped; for example, 0x2A (42) gives 42 % 20 = 2,
// which is 'D'. Another batch is drawn if too few bytes were accepted.
std::string NewUserCode() {
  std::string code;
  while (code.size() < kUserCodeLength) {
    std::string hex = RandomHex(16);
    for (std::size_t i = 0; i + 1 < hex.size() && code.size() < kUserCodeLength; i += 2) {
      const int byte = std::stoi(hex.substr(i, 2), nullptr, 16);
      // Rejection keeps every letter equally likely.
      if (byte < 240) code += kUserCodeAlphabet[byte % kUserCodeAlphabet.size()];
    }
  }
  return code;
}

// What a person types or pastes: case and separators do not matter.
std::string NormalUserCode(std::string_view text) {
  // For example, "bcdf-ghjk" or "BCDF GHJK" both become "BCDFGHJK", which can then be compared
  // with the stored code.
  std::string out;
  for (char c : text) {
    if (c == '-' || c == ' ') continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// An expired code keeps its "pending" status in the store but is no longer waiting by this test.
bool Pending(const DeviceCode& d, std::int64_t now) {
  return d.Status == "pending" && now < d.ExpiresAt;
}

void WriteUser(json::Writer& w, const config::User& u) { config::Write(w, u); }

// Creates a device code and a user code, stores both with an expiry, and answers with where and
// how often to poll. The store lock is held from before the uniqueness check through the save, so
// two concurrent starts cannot pick the same user code.
void StartDevice(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadJSONObject(req, res);
  if (!body) return;
  DeviceCode d;
  if (!DecodeOrFail(json::ObjectReader(*body)
                        .Read("version", d.Version)
                        .Read("client", d.Client)
                        .Read("name", d.Name)
                        .status(),
                    res)) {
    return;
  }
  const std::int64_t now = NowUnix();
  std::lock_guard lock(svc.store->mutex());
  auto& devices = svc.store->state().Devices;
  d.DeviceCode = RandomHex(20);
  // The user code is redrawn until no other waiting code shares it. Decide matches on the user
  // code alone, so this keeps that match to a single device. Used or expired codes may still
  // repeat it.
  for (bool unique = false; !unique;) {
    d.UserCode = NewUserCode();
    unique = true;
    for (const auto& [_, other] : devices) {
      if (other.UserCode == d.UserCode && Pending(other, now)) unique = false;
    }
  }
  d.CreatedAt = now;
  // For example, a code_ttl_seconds of 600 makes the code expire ten minutes after this request.
  d.ExpiresAt = now + svc.opts.code_ttl_seconds;
  devices[d.DeviceCode] = d;
  if (!svc.Save(res)) return;

  json::Writer w;
  w.BeginObject()
      .Member("device_code", d.DeviceCode)
      .Member("user_code", d.UserCode)
      .Member("verification_url", svc.base + "/connect")
      .Member("expires_in", static_cast<long long>(svc.opts.code_ttl_seconds))
      .Member("interval", static_cast<long long>(svc.opts.poll_interval_seconds))
      .EndObject();
  SendJSON(res, 200, Finish(std::move(w)));
}

// The order of checks decides the answer: used, then denied, then expired, then auto-approval,
// then still waiting. Every poll of a known code is counted and saved, including failing polls.
void PollToken(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadJSONObject(req, res);
  if (!body) return;
  std::string device_code;
  if (!DecodeOrFail(json::ObjectReader(*body).Read("device_code", device_code).status(), res)) {
    return;
  }
  if (device_code.empty()) {
    SendFailure(res, 400, "invalid_request", "\"device_code\" is required.");
    return;
  }
  const std::int64_t now = NowUnix();
  std::lock_guard lock(svc.store->mutex());
  State& st = svc.store->state();
  auto it = st.Devices.find(device_code);
  if (it == st.Devices.end()) {
    SendFailure(res, 400, "connect_invalid_code", "This device code is not known.");
    return;
  }
  DeviceCode& d = it->second;
  ++d.Polls;
  if (d.Status == "used") {
    if (!svc.Save(res)) return;
    SendFailure(res, 400, "connect_code_used", "This device code has already been used.");
    return;
  }
  if (d.Status == "denied") {
    if (!svc.Save(res)) return;
    SendFailure(res, 403, "connect_access_denied", "The connection was denied.");
    return;
  }
  // Expiry is tested before auto-approval, so an expired code is never approved by polling. A code
  // that was denied and then expired still reports the denial.
  if (now >= d.ExpiresAt) {
    if (!svc.Save(res)) return;
    SendFailure(res, 410, "connect_code_expired", "The code expired before it was approved.");
    return;
  }
  // For example, with auto_approve at 3, polls 1 and 2 get connect_authorization_pending and poll
  // 3 approves the code and returns a token. A value of 0 turns this off.
  if (d.Status == "pending" && svc.opts.auto_approve > 0 && d.Polls >= svc.opts.auto_approve) {
    d.Status = "approved";
    d.UserID = svc.catalogue.User.ID;
  }
  if (d.Status != "approved") {
    if (!svc.Save(res)) return;
    SendFailure(res, 400, "connect_authorization_pending", "Waiting for the code to be approved.");
    return;
  }

  // The token records the user, client, name and time. Marking the code "used" in the same save
  // makes any later poll fail with connect_code_used.
  const std::string token = "vqt_" + RandomHex(32);
  st.Tokens[token] = Token{d.UserID, d.Client, d.Name, now};
  d.Status = "used";
  if (!svc.Save(res)) return;

  json::Writer w;
  w.BeginObject().Member("token", token);
  w.Key("user");
  WriteUser(w, svc.catalogue.User);
  w.Key("app")
      .BeginObject()
      .Member("id", "app_" + d.DeviceCode.substr(0, 12))
      .Member("client", d.Client)
      .Member("name", d.Name)
      .EndObject();
  w.EndObject();
  SendJSON(res, 200, Finish(std::move(w)));
}

// Builds the approval page. It reloads itself every 5 seconds and lists each code that is still
// waiting, with approve and deny forms. The note at the top comes from the `code` and `result`
// query that Decide redirects to. All inserted text is escaped.
std::string ConnectPage(Service& svc, const httplib::Request& req) {
  const std::int64_t now = NowUnix();
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"5\">"
      "<title>Connect a computer</title>"
      "<style>body{font-family:sans-serif;max-width:44em;margin:2em auto;padding:0 1em}"
      "table{border-collapse:collapse;width:100%}td,th{padding:.4em;border-bottom:1px solid #ddd;"
      "text-align:left}code{font-size:1.3em;letter-spacing:.1em}"
      ".note{padding:.6em;background:#eef}</style></head><body>"
      "<h1>Connect a computer</h1>";
  html += "<p>Approving links the computer to the account of <strong>" +
          HTMLEscape(svc.catalogue.User.FullName) + "</strong> &lt;" +
          HTMLEscape(svc.catalogue.User.Email) + "&gt;.</p>";
  if (req.has_param("result")) {
    html += "<p class=\"note\">Code <code>" + HTMLEscape(req.get_param_value("code")) +
            "</code>: " + HTMLEscape(req.get_param_value("result")) + ".</p>";
  }
  std::vector<const DeviceCode*> pending;
  // The pointers below point into the store's device map and are used only while this lock is
  // held.
  std::lock_guard lock(svc.store->mutex());
  for (const auto& [_, d] : svc.store->state().Devices) {
    if (Pending(d, now)) pending.push_back(&d);
  }
  if (pending.empty()) {
    html += "<p>No code is waiting for approval.</p>";
  } else {
    html +=
        "<table><tr><th>Code</th><th>Computer</th><th>Client</th><th>Expires in</th><th></th>"
        "</tr>";
    for (const DeviceCode* d : pending) {
      const std::string code = HTMLEscape(d->UserCode);
      auto form = [&](std::string_view action, std::string_view label) {
        return "<form method=\"post\" action=\"/connect/" + std::string(action) +
               "\" style=\"display:inline\"><input type=\"hidden\" name=\"user_code\" value=\"" +
               code + "\"><button type=\"submit\">" + std::string(label) + "</button></form> ";
      };
      html += "<tr><td><code>" + code + "</code></td><td>" + HTMLEscape(d->Name) + "</td><td>" +
              HTMLEscape(d->Client) + " " + HTMLEscape(d->Version) + "</td><td>" +
              std::to_string((d->ExpiresAt - now + 59) / 60) + " min</td><td>" +
              form("approve", "Approve") + form("deny", "Deny") + "</td></tr>";
    }
    html += "</table>";
  }
  html += "</body></html>\n";
  return html;
}

// The body is an HTML form, so it is parsed as query text. A missing field gives an empty code,
// which matches nothing. Only the first waiting device with the normalized code changes; otherwise
// the result stays "not found or no longer waiting". If the save fails, the handler returns while
// still holding the lock and does not redirect.
void Decide(Service& svc, const httplib::Request& req, httplib::Response& res, bool approve) {
  httplib::Params form;
  httplib::detail::parse_query_text(req.body, form);
  auto field = form.find("user_code");
  const std::string code = NormalUserCode(field == form.end() ? "" : field->second);
  const std::int64_t now = NowUnix();
  std::string result = "not found or no longer waiting";
  {
    std::lock_guard lock(svc.store->mutex());
    for (auto& [_, d] : svc.store->state().Devices) {
      if (d.UserCode != code || !Pending(d, now)) continue;
      d.Status = approve ? "approved" : "denied";
      if (approve) d.UserID = svc.catalogue.User.ID;
      if (!svc.Save(res)) return;
      result = approve ? "approved" : "denied";
      break;
    }
  }
  // Back to the page with a plain GET, so a reload does not post again.
  res.status = 303;
  res.set_header("Location", "/connect?code=" + URLEscape(code) + "&result=" + URLEscape(result));
  res.set_content("", "text/plain");
}

}  // namespace

// Each handler captures `svc` by reference, so the Service must outlive the server's use of these
// routes.
void InstallConnectRoutes(Service& svc) {
  svc.Route(
      "POST", "/api/v1/connect/device",
      [&svc](const httplib::Request& req, httplib::Response& res) { StartDevice(svc, req, res); });
  svc.Route(
      "POST", "/api/v1/connect/device/token",
      [&svc](const httplib::Request& req, httplib::Response& res) { PollToken(svc, req, res); });
  svc.Route("GET", "/connect", [&svc](const httplib::Request& req, httplib::Response& res) {
    SendHTML(res, 200, ConnectPage(svc, req));
  });
  svc.Route(
      "POST", "/connect/approve",
      [&svc](const httplib::Request& req, httplib::Response& res) { Decide(svc, req, res, true); });
  svc.Route("POST", "/connect/deny", [&svc](const httplib::Request& req, httplib::Response& res) {
    Decide(svc, req, res, false);
  });
}

}  // namespace velquor::devservice
