/*
 * Checks how single arguments are quoted for a Windows command line and how a whole line is joined
 * from them. Each expected string is what the C runtime would split back into the original
 * argument. Among these cases, quotes are added only when an argument is empty or holds a space,
 * tab, newline or quote, and backslashes are doubled only where they run up to a quote.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace velquor::platform {
namespace {

// Expected forms follow the C runtime's splitting rules: 2n backslashes
// before a quote give n backslashes, 2n+1 give n and a literal quote, and
// backslashes anywhere else are plain characters.
TEST(WindowsCommandLineTest, QuotesEachArgumentSoThatItSplitsBack) {
  struct Case {
    std::string arg;
    std::string want;
  };
  const Case cases[] = {
      {"rundll32", "rundll32"},
      {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
      {"https://example.test/a?b=1&c=%20", "https://example.test/a?b=1&c=%20"},
      {"", R"("")"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {"line\nbreak", "\"line\nbreak\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\dir\file.exe)", R"(C:\dir\file.exe)"},
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
       R"("C:\Program Files\Google\Chrome\Application\chrome.exe")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(a\"b c)", R"("a\\\"b c")"},
      {R"(\\server\share dir\)", R"("\\server\share dir\\")"},
      {"--user-data-dir=C:\\Users\\Çağrı Öz\\AppData\\Roaming\\velquor\\window",
       "\"--user-data-dir=C:\\Users\\Çağrı Öz\\AppData\\Roaming\\velquor\\window\""},
  };
  for (const Case& c : cases) {
    // The "x " prefix checks that AppendWindowsArg adds to what is already in the line rather than
    // replacing it.
    std::string line = "x ";
    AppendWindowsArg(line, c.arg);
    EXPECT_EQ(line, "x " + c.want) << "argument: " << c.arg;
  }
}

TEST(WindowsCommandLineTest, JoinsArgumentsWithOneSpace) {
  EXPECT_EQ(WindowsCommandLine(
                {"rundll32", "url.dll,FileProtocolHandler", "http://127.0.0.1:8080/?key=ab cd"}),
            R"(rundll32 url.dll,FileProtocolHandler "http://127.0.0.1:8080/?key=ab cd")");
  // An empty argument still takes a slot as "", so the line splits back into three arguments; an
  // empty list gives an empty line.
  EXPECT_EQ(WindowsCommandLine({"prog", "", "x"}), R"(prog "" x)");
  EXPECT_EQ(WindowsCommandLine({}), "");
}

}  // namespace
}  // namespace velquor::platform
