/*
 * Tests the JSON writer. String escaping, shortest-form doubles, a non-finite double failing at
 * Finish, exact 64-bit integers, and the compact and indented layouts of one sample document.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velquor::json {
namespace {

TEST(JsonWriterTest, Strings) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"İstanbul ğ €", "\"İstanbul ğ €\""},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xc3", R"("\ufffd")"},                      // truncated sequence
      {"\xe2\x82", R"("\ufffd\ufffd")"},            // each bad byte on its own
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong slash
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},         // a real U+FFFD stays as it is
      {"😀", "\"😀\""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonWriterTest, Doubles) {
  struct Case {
    double in;
    const char* want;
  };
  // Output is the shortest text that reads back as the same double. From 1e-6 up to below 1e21 it
  // is plain decimal, and outside that range it is exponent form, so 1e21 gives "1e+21" and
  // 9.99e-7 gives "9.99e-7". Negative zero keeps its sign.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {2.8, "2.8"},
      {-1.0 / 3, "-0.3333333333333333"},
      {1e-6, "0.000001"},
      {9.99e-7, "9.99e-7"},
      {5e-7, "5e-7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {123456789e15, "1.23456789e+23"},
      {1e-100, "1e-100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDouble(c.in), c.want) << c.in;
}

TEST(JsonWriterTest, NonFiniteDoubleFailsTheWrite) {
  Writer w;
  // The chain goes on after the NaN. The failure surfaces only from Finish, with this fixed text.
  w.BeginArray().Double(std::nan("")).EndArray();
  auto out = std::move(w).Finish();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().text(), "json: unsupported value: NaN");
}

TEST(JsonWriterTest, IntegersKeepEveryDigit) {
  Writer w;
  // 9007199254740993 is 2^53+1, which a double cannot hold exactly, so the test shows integers are
  // not formatted through double.
  w.BeginArray()
      .Int(std::numeric_limits<std::int64_t>::min())
      .Int(9007199254740993)
      .Uint(std::numeric_limits<std::uint64_t>::max())
      .EndArray();
  EXPECT_EQ(*std::move(w).Finish(), "[-9223372036854775808,9007199254740993,18446744073709551615]");
}

void WriteSample(Writer& w) {
  w.BeginObject();
  w.Member("a", 1);
  w.Key("b")
      .BeginArray()
      .Bool(true)
      .Null()
      .BeginObject()
      .EndObject()
      .BeginArray()
      .EndArray()
      .EndArray();
  w.Key("c").BeginObject().Member("d", "x").EndObject();
  // Raw text is copied as given. In the indented form below it stays compact.
  w.Key("raw").Raw(R"({"k":[1,2]})");
  w.EndObject();
}

TEST(JsonWriterTest, CompactAndIndentedForms) {
  Writer compact;
  WriteSample(compact);
  EXPECT_EQ(*std::move(compact).Finish(),
            R"({"a":1,"b":[true,null,{},[]],"c":{"d":"x"},"raw":{"k":[1,2]}})");

  // Indented form uses two spaces per level and ": " after keys, and keeps empty {} and [] on one
  // line.
  Writer indented(Writer::Style::kIndented);
  WriteSample(indented);
  EXPECT_EQ(*std::move(indented).Finish(),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    true,\n"
            "    null,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"c\": {\n"
            "    \"d\": \"x\"\n"
            "  },\n"
            "  \"raw\": {\"k\":[1,2]}\n"
            "}");
}

}  // namespace
}  // namespace velquor::json
