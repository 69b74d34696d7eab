/*
 * Tests decoding and re-encoding of the API's JSON records, Targets, DeviceStart and TokenResult,
 * plus the machineName label. DecodeJSON runs json::DecodeText into a default-constructed record
 * and passes on its error as a failed Result. Encode writes a record with its Write overload
 * through a compact json::Writer. Round-trip cases compare the re-encoded text exactly, so they
 * pin down member order. They also show which members are always written, which are dropped, and
 * how times are reformatted.
 */
#include <gtest/gtest.h>

#include "api/api.h"

namespace velquor::api {
namespace {

template <class T>
Result<T> DecodeJSON(std::string_view text) {
  T rec;
  // The record is returned only when the whole decode succeeded. Otherwise the decoder's error is
  // passed on unchanged.
  if (Status s = json::DecodeText(text, rec); !s) return std::unexpected(s.error());
  return rec;
}

template <class T>
std::string Encode(const T& rec) {
  json::Writer w;
  Write(w, rec);
  // Finish consumes the writer, hence the std::move.
  return std::move(w).Finish().value();
}

TEST(TargetsRecords, WriteBackKeepsOffsetsFractionsAndAbsentMembers) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty answer", "{}",
       R"({"user":{"id":"","full_name":"","email":""},"contests":null,"daily":null,)"
       R"("server_at":"0001-01-01T00:00:00Z"})"},
      {"null members and an empty list", R"({"contests":[],"daily":null,"server_at":null})",
       R"({"user":{"id":"","full_name":"","email":""},"contests":[],"daily":null,)"
       R"("server_at":"0001-01-01T00:00:00Z"})"},
      {"full catalogue",
       R"({"user":{"id":"u1","full_name":"Ada","email":"a@x","locale":"tr"},)"
       R"("contests":[{"id":"c1","slug":"spring","title_tr":"Bahar","title_en":"Spring",)"
       R"("edition":"2026","submission_start":"2026-03-01T09:00:00.500+03:00",)"
       R"("submission_end":null,"allow_edited":true,"unknown":{"x":1},)"
       R"("categories":[{"id":"k1","name_tr":"Doğa","name_en":"Nature","is_series":true,)"
       R"("max_photos":4,"min_photos":1,"free_photos":2,"require_title":true,)"
       R"("require_description":false,"require_exif":true,"allowed_device":"any",)"
       R"("min_short_side":2000,"max_file_size_mb":40,"allow_desktop_edit":true,"uploaded":3,)"
       R"("themes":[{"id":"t1","name_tr":"Su","name_en":"Water","max_photos":2,"uploaded":1}],)"
       R"("unsupported":"no"},{"id":"k2"}]}],)"
       R"("daily":{"challenge_id":"d1","date":"2026-03-07","title_tr":"Işık","title_en":"Light",)"
       R"("submitted":true},"server_at":"2026-03-07T10:11:12.123456789-05:30"})",
       R"({"user":{"id":"u1","full_name":"Ada","email":"a@x","locale":"tr"},)"
       R"("contests":[{"id":"c1","slug":"spring","title_tr":"Bahar","title_en":"Spring",)"
       R"("edition":"2026","submission_start":"2026-03-01T09:00:00.5+03:00",)"
       R"("submission_end":null,"allow_edited":true,)"
       R"("categories":[{"id":"k1","name_tr":"Doğa","name_en":"Nature","is_series":true,)"
       R"("max_photos":4,"min_photos":1,"free_photos":2,"require_title":true,)"
       R"("require_description":false,"require_exif":true,"allowed_device":"any",)"
       R"("min_short_side":2000,"max_file_size_mb":40,"allow_desktop_edit":true,"uploaded":3,)"
       R"("themes":[{"id":"t1","name_tr":"Su","name_en":"Water","max_photos":2,"uploaded":1}],)"
       R"("unsupported":"no"},{"id":"k2","name_tr":"","name_en":"","is_series":false,)"
       R"("max_photos":0,"min_photos":0,"free_photos":0,"require_title":false,)"
       R"("require_description":false,"require_exif":false,"allowed_device":"",)"
       R"("min_short_side":0,"max_file_size_mb":0,"allow_desktop_edit":false,"uploaded":0,)"
       R"("themes":null,"unsupported":""}]}],)"
       R"("daily":{"challenge_id":"d1","date":"2026-03-07","title_tr":"Işık","title_en":"Light",)"
       R"("submitted":true},"server_at":"2026-03-07T10:11:12.123456789-05:30"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = DecodeJSON<Targets>(c.in);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(Encode(*t), c.out);
  }
}

// A type error at any depth, down to a theme inside a category inside a contest, rejects the whole
// Targets rather than skipping the member. Time texts must be full RFC 3339 strings; a number, a
// space separator, free text or month 13 all fail.
TEST(TargetsRecords, AnyMemberOfTheWrongTypeFailsTheWholeDecode) {
  const char* bad[] = {
      R"({"server_at":"2026-03-07 10:11:12"})",
      R"({"server_at":1700000000})",
      R"({"contests":[{"submission_end":"yesterday"}]})",
      R"({"contests":[{"submission_start":"2026-13-01T00:00:00Z"}]})",
      R"({"contests":[{"categories":[{"max_photos":1.5}]}]})",
      R"({"contests":[{"categories":[{"themes":[{"uploaded":"2"}]}]}]})",
      R"({"daily":{"submitted":"yes"}})",
      R"({"contests":{"id":"c"}})",
      R"({"user":"ada"})",
  };
  for (const char* in : bad) {
    SCOPED_TRACE(in);
    EXPECT_FALSE(DecodeJSON<Targets>(in));
  }
}

// The snake_case keys map onto the record fields.
TEST(DeviceRecords, DecodeTheirKeys) {
  auto d = DecodeJSON<DeviceStart>(
      R"({"device_code":"dc","user_code":"ABCD-EFGH","verification_url":"https://v/x",)"
      R"("expires_in":600,"interval":5})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->DeviceCode, "dc");
  EXPECT_EQ(d->UserCode, "ABCD-EFGH");
  EXPECT_EQ(d->VerificationURL, "https://v/x");
  EXPECT_EQ(d->ExpiresIn, 600);
  EXPECT_EQ(d->Interval, 5);

  auto t = DecodeJSON<TokenResult>(
      R"({"token":"tk","user":{"id":"u","full_name":"F","email":"e"},"app":{"id":"a","client":"cli","name":"n"}})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Token, "tk");
  ASSERT_TRUE(t->User);
  EXPECT_EQ(t->User->FullName, "F");
  EXPECT_EQ(t->App.Client, "cli");
  // A null user leaves the optional User empty instead of failing.
  auto noUser = DecodeJSON<TokenResult>(R"({"token":"tk","user":null})");
  ASSERT_TRUE(noUser);
  EXPECT_FALSE(noUser->User);
}

// From the cases: known OS names get display names and an unknown one passes through unchanged.
// Host and name are joined by " · " (U+00B7). A single trailing ".local" is removed,
// case-sensitively, so "mac.LOCAL" stays. An empty host, or one that is only ".local", leaves the
// name alone.
TEST(MachineName, JoinsDisplayNameAndHost) {
  struct Case {
    const char* os;
    const char* host;
    const char* want;
  } cases[] = {
      {"windows", "studio", "Windows \u00b7 studio"},
      {"linux", "box.local", "Linux \u00b7 box"},
      {"darwin", "mac.LOCAL", "macOS \u00b7 mac.LOCAL"},
      {"linux", "", "Linux"},
      {"linux", ".local", "Linux"},
      {"plan9", "term", "plan9 \u00b7 term"},
      {"linux", "a.local.local", "Linux \u00b7 a.local"},
  };
  for (const Case& c : cases) EXPECT_EQ(machineName(c.os, c.host), c.want) << c.os << " " << c.host;
}

}  // namespace
}  // namespace velquor::api
