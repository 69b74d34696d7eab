// Shared pieces of the stand-in's end-to-end tests: a small JSON client over
// httplib that exercises its routes, fixtures that start it (signed in
// through the shared helper), and photo-like test bytes.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/stand_in.h"

namespace velquor::devtest {

using Json = nlohmann::json;
using velquor::testing::StandIn;

// Starts the stand-in (signed in, for START_SIGNED_IN) or ends the test with
// the reason.
#define START_STAND_IN_WITH(start, var, ...)                            \
  auto var##_started = ::velquor::testing::StandIn::start(__VA_ARGS__); \
  ASSERT_TRUE(var##_started) << var##_started.error();                  \
  auto& var = *var##_started
#define START_DEVSERVICE(var, ...) START_STAND_IN_WITH(Start, var, __VA_ARGS__)
#define START_SIGNED_IN(var, ...) START_STAND_IN_WITH(StartSignedIn, var, __VA_ARGS__)

struct Reply {
  int status = 0;  // 0: no answer at all (a transport failure)
  std::string body;
  std::string content_type;
  httplib::Headers headers;

  Json json() const { return Json::parse(body, nullptr, false); }
  // The failure form's "code", or empty.
  std::string code() const {
    Json j = json();
    return j.is_object() && j.contains("code") && j["code"].is_string()
               ? j["code"].get<std::string>()
               : "";
  }
};

inline Reply ToReply(const httplib::Result& r) {
  Reply out;
  if (!r) return out;
  out.status = r->status;
  out.body = r->body;
  out.content_type = r->get_header_value("Content-Type");
  out.headers = r->headers;
  return out;
}

class Api {
 public:
  explicit Api(const std::string& base) : base_(base), http_(base) {
    http_.set_read_timeout(30);
    http_.set_keep_alive(false);
  }
  // A client of `svc` that carries the token of its sign-in, if any.
  explicit Api(const StandIn& svc) : Api(svc.base()) { token = svc.token(); }

  std::string token;

  Reply Get(const std::string& path) { return ToReply(http_.Get(path, Headers())); }
  Reply Post(const std::string& path, const std::string& body,
             const std::string& type = "application/json") {
    return ToReply(http_.Post(path, Headers(), body, type));
  }
  Reply PostJSON(const std::string& path, const Json& body) { return Post(path, body.dump()); }
  Reply Delete(const std::string& path) { return ToReply(http_.Delete(path)); }
  // A PUT to a whole storage address on this service, with no token.
  Reply Put(const std::string& url, const std::string& bytes, const std::string& type) {
    return ToReply(http_.Put(PathOf(url), bytes, type));
  }
  std::string PathOf(const std::string& url) const {
    return url.starts_with(base_) ? url.substr(base_.size()) : url;
  }
  httplib::Client& http() { return http_; }
  const std::string& base() const { return base_; }

  Json Control(const std::string& path) { return Get(path).json(); }
  Reply AddFault(const Json& fault) { return PostJSON("/_control/faults", fault); }

 private:
  httplib::Headers Headers() const {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return h;
  }
  std::string base_;
  httplib::Client http_;
};

// A fixture for tests of the signed-in routes: each test gets its own
// service (approving on the first poll) and a client already signed in.
class SignedInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = StandIn::StartSignedIn({"--auto-approve", "1"});
    ASSERT_TRUE(started) << started.error();
    svc_.emplace(std::move(*started));
    api_.emplace(*svc_);
  }
  Api& api() { return *api_; }

  std::optional<StandIn> svc_;
  std::optional<Api> api_;
};

inline std::string Sha256Hex(std::string_view bytes) {
  auto d = platform::SHA256(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Bytes with the marker structure of a baseline JPEG (the stand-in reads
// markers and the frame size; it never decodes pixels). `app1_exif` adds an
// EXIF block, `jfif` a JFIF block; `fill` varies the "scan" bytes.
inline std::string FakeJPEG(int width, int height, bool jfif = true, bool app1_exif = false,
                            char fill = 'p') {
  std::string b = "\xFF\xD8";
  auto segment = [&](std::uint8_t marker, const std::string& data) {
    b += '\xFF';
    b += static_cast<char>(marker);
    const std::size_t len = data.size() + 2;
    b += static_cast<char>(len >> 8);
    b += static_cast<char>(len & 0xFF);
    b += data;
  };
  if (jfif) segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  if (app1_exif) segment(0xE1, std::string("Exif\0\0MM\0\x2a\0\0\0\x08\0\0", 16));
  segment(0xDB, std::string(65, '\x01'));
  std::string sof = "\x08";
  sof += static_cast<char>(height >> 8);
  sof += static_cast<char>(height & 0xFF);
  sof += static_cast<char>(width >> 8);
  sof += static_cast<char>(width & 0xFF);
  sof += std::string("\x01\x01\x11\x00", 4);
  segment(0xC0, sof);
  segment(0xC4, std::string(20, '\x02'));
  segment(0xDA, std::string("\x01\x01\x00\x00\x3f\x00", 6));
  b += std::string(300, fill);
  b += std::string("\xFF\x00", 2);  // a stuffed byte inside the scan, not a marker
  b += std::string(10, fill);
  b += "\xFF\xD9";
  return b;
}

// A valid init body for the ordinary category of the built-in catalogue.
inline Json InitBody(const std::string& file) {
  return {{"contest_id", "c_light"},
          {"category_id", "cat_open"},
          {"title", "Harbour"},
          {"description", ""},
          {"file_name", "harbour.jpg"},
          {"file_size", file.size()},
          {"sha256_hash", Sha256Hex(file)},
          {"min_short_side", 1200},
          {"is_station_proof", false},
          {"exif", {{"has_exif", true}, {"make", "Canon"}}}};
}

// Starts a submission and stores the file and all three renditions.
inline Json InitAndStore(Api& api, const Json& body, const std::string& file) {
  Reply init = api.PostJSON("/api/v1/submissions/init", body);
  EXPECT_EQ(init.status, 200) << init.body;
  Json slot = init.json();
  EXPECT_EQ(api.Put(slot.value("upload_url", ""), file, "image/jpeg").status, 200);
  for (const char* key : {"thumbnail_upload_url", "display_upload_url", "mid_upload_url"}) {
    EXPECT_EQ(api.Put(slot.value(key, ""), FakeJPEG(400, 300), "image/jpeg").status, 200) << key;
  }
  return slot;
}

// The catalogue entry of a category (and of a theme inside it when given).
inline Json FindInTargets(const Json& targets, std::string_view contest, std::string_view category,
                          std::string_view theme = {}) {
  for (const Json& c : targets["contests"]) {
    if (c["id"] != contest) continue;
    for (const Json& k : c["categories"]) {
      if (k["id"] != category) continue;
      if (theme.empty()) return k;
      for (const Json& t : k["themes"]) {
        if (t["id"] == theme) return t;
      }
    }
  }
  return Json();
}

}  // namespace velquor::devtest
