#include "base/json_read.h"

#include <gtest/gtest.h>

namespace velquor::json {
namespace {

struct Inner {
  std::string name;
};
Status Decode(const Value& v, Inner& r) { return ObjectReader(v).Read("name", r.name).status(); }

struct Record {
  std::string text = "unchanged";
  std::int64_t count = 0;
  bool flag = false;
  double ratio = 0;
  std::optional<int> maybe;
  std::optional<Inner> inner;
  std::vector<Inner> list;
  RawJSON raw;
};
Status Decode(const Value& v, Record& r) {
  return ObjectReader(v)
      .Read("text", r.text)
      .Read("count", r.count)
      .Read("flag", r.flag)
      .Read("ratio", r.ratio)
      .Read("maybe", r.maybe)
      .Read("inner", r.inner)
      .Read("list", r.list)
      .Read("raw", r.raw)
      .status();
}

TEST(JsonReadTest, MissingNullAndUnknownMembers) {
  Record r;
  r.maybe = 7;
  ASSERT_TRUE(DecodeText(R"({"text":null,"maybe":null,"unknown":{"x":[1]},"count":12})", r));
  EXPECT_EQ(r.text, "unchanged");     // null leaves a plain field as it was
  EXPECT_FALSE(r.maybe.has_value());  // and an optional absent
  EXPECT_EQ(r.count, 12);
  EXPECT_FALSE(r.inner.has_value());
}

TEST(JsonReadTest, NestedRecordsListsAndRawText) {
  Record r;
  ASSERT_TRUE(DecodeText(
      R"({"inner":{"name":"a"},"list":[{"name":"b"},{"name":"c"}],"raw":{"b": 1, "a":[true]},"ratio":2})",
      r));
  ASSERT_TRUE(r.inner.has_value());
  EXPECT_EQ(r.inner->name, "a");
  ASSERT_EQ(r.list.size(), 2u);
  EXPECT_EQ(r.list[1].name, "c");
  EXPECT_EQ(r.ratio, 2.0);
  EXPECT_EQ(r.raw.text, R"({"a":[true],"b":1})");
}

// Text saved by other tools may hold bytes that are not UTF-8; each such
// byte reads as U+FFFD, as the writer sends it, and the rest of the record
// survives.
TEST(JsonReadTest, InvalidUtf8InTextReadsAsReplacementCharacters) {
  struct Case {
    std::string json;
    std::string want;
  } cases[] = {
      {"{\"text\":\"G\xfcl\"}", "G\uFFFDl"},                  // Latin-1
      {"{\"text\":\"a\xe2\x82\"}", "a\uFFFD\uFFFD"},          // cut sequence
      {"{\"text\":\"\xc0\xaf\"}", "\uFFFD\uFFFD"},            // overlong
      {"{\"text\":\"\xed\xa0\x80\"}", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"{\"text\":\"ok \xef\xbf\xbd\"}", "ok \uFFFD"},        // a real U+FFFD stays
      {"{\"inner\":{\"name\":\"\xff\"},\"text\":\"\xfe\"}", "\uFFFD"},
  };
  for (const Case& c : cases) {
    Record r;
    ASSERT_TRUE(DecodeText(c.json, r)) << c.json;
    EXPECT_EQ(r.text, c.want) << c.json;
  }
  Record r;
  ASSERT_TRUE(DecodeText("{\"inner\":{\"name\":\"x\x80y\"},\"count\":3}", r));
  ASSERT_TRUE(r.inner.has_value());
  EXPECT_EQ(r.inner->name, "x\uFFFDy");
  EXPECT_EQ(r.count, 3);
  // Outside a text such a byte is still no JSON.
  EXPECT_FALSE(DecodeText("{\"count\":\xff}", r));
  EXPECT_FALSE(DecodeText("\xff", r));
}

TEST(JsonReadTest, WrongTypeFailsTheWholeDecode) {
  const char* cases[] = {
      R"({"text":5})",
      R"({"count":"5"})",
      R"({"count":1.5})",
      R"({"count":1e3})",
      R"({"count":18446744073709551615})",
      R"({"flag":0})",
      R"({"maybe":2147483648})",
      R"({"inner":[]})",
      R"({"list":{}})",
      R"({"list":[{"name":1}]})",
      R"([])",
      R"("text")",
      R"({"text":"a")",
      "",
  };
  for (const char* text : cases) {
    Record r;
    EXPECT_FALSE(DecodeText(text, r)) << text;
  }
}

}  // namespace
}  // namespace velquor::json
