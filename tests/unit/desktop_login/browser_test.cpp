/*
 * Tests browserCommands, which lists, in order, the commands to try for opening a URL on a given
 * system. Windows gets one fixed rundll32 command and ignores the env text, and macOS uses open.
 * On Linux each colon-separated entry of the env text becomes a command split on spaces, with %s
 * replaced by the URL wherever it appears, %% giving %, the URL appended when there is no %s, and
 * blank entries skipped. xdg-open comes last in every Linux row. The URL, with its & and %, always
 * travels as one argument.
 */
#include <gtest/gtest.h>

#include "desktop/browser.h"

namespace velquor::desktop {
namespace {

TEST(BrowserCommands, FollowTheSystemsConventions) {
  using Argvs = std::vector<std::vector<std::string>>;
  const std::string url = "https://site.test/a?b=1&c=%20";
  struct Case {
    const char* os;
    const char* env;
    Argvs want;
  } cases[] = {
      {"windows", "firefox", {{"rundll32", "url.dll,FileProtocolHandler", url}}},
      {"darwin", "", {{"open", url}}},
      {"linux", "", {{"xdg-open", url}}},
      {"linux", "firefox", {{"firefox", url}, {"xdg-open", url}}},
      {"linux",
       "my-browser --new-tab %s:w3m:  :lynx -dump 100%% %s",
       {{"my-browser", "--new-tab", url},
        {"w3m", url},
        {"lynx", "-dump", "100%", url},
        {"xdg-open", url}}},
      {"linux", "open=%s;x", {{"open=" + url + ";x"}, {"xdg-open", url}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browserCommands(c.os, c.env, url), c.want) << c.os << " " << c.env;
  }
}

}  // namespace
}  // namespace velquor::desktop
