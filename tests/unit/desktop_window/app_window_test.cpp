/*
 * Checks how the desktop app picks a Chromium-family browser for its window. chromiumAppsFor
 * builds an ordered list of candidate executables, from environment variables on Windows and from
 * PATH lookups elsewhere. openAppWindowWith walks such a list through injected file-check, start
 * and default-browser hooks. The hooks record every call, so each case compares exactly which
 * argument vectors were started and which address, if any, went to the default browser.
 */
#include <gtest/gtest.h>

#include <map>

#include "desktop/app_window.h"

namespace velquor::desktop {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// Turns a map into an EnvLookup where a missing key reads as an empty string, the same as an unset
// variable. The lambda captures the map by reference, so the map must outlive every call; the
// tests keep it alive for the whole expression.
EnvLookup lookupIn(const Env& env) {
  return [&env](std::string_view k) {
    auto it = env.find(k);
    return it == env.end() ? std::string() : it->second;
  };
}

// Each set variable adds Chrome then Edge under it, in the order ProgramFiles, ProgramFiles(x86),
// LocalAppData. The map itself sorts LocalAppData first, so this order comes from chromiumAppsFor.
// A variable set to "" counts as unset, as the third case shows.
TEST(ChromiumApps, WindowsCandidatesFollowTheVariablesInOrder) {
  const std::string pf = R"(C:\Program Files)", x86 = R"(C:\Program Files (x86))",
                    local = R"(C:\Users\a\AppData\Local)";
  auto chrome = [](const std::string& r) { return r + R"(\Google\Chrome\Application\chrome.exe)"; };
  auto edge = [](const std::string& r) { return r + R"(\Microsoft\Edge\Application\msedge.exe)"; };
  struct Case {
    Env env;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {}},
      {{{"ProgramFiles", pf}, {"ProgramFiles(x86)", x86}, {"LocalAppData", local}},
       {chrome(pf), edge(pf), chrome(x86), edge(x86), chrome(local), edge(local)}},
      {{{"LocalAppData", local}, {"ProgramFiles", ""}}, {chrome(local), edge(local)}},
  };
  // Windows candidates come only from the variables, so PATH lookups always answer empty here.
  const Env noPath;
  for (const Case& c : cases) {
    EXPECT_EQ(chromiumAppsFor("windows", lookupIn(c.env), lookupIn(noPath)), c.want);
  }
}

// The result holds the resolved paths, not the command names. They come in the order
// google-chrome-stable, chromium, microsoft-edge, while the map holds them alphabetically.
TEST(ChromiumApps, ElsewhereTheCommandsFoundOnThePath) {
  const Env path = {{"chromium", "/usr/bin/chromium"},
                    {"microsoft-edge", "/opt/edge/microsoft-edge"},
                    {"google-chrome-stable", "/opt/google/chrome"}};
  const Env env;
  EXPECT_EQ(chromiumAppsFor("linux", lookupIn(env), lookupIn(path)),
            (std::vector<std::string>{"/opt/google/chrome", "/usr/bin/chromium",
                                      "/opt/edge/microsoft-edge"}));
}

// What openAppWindowWith did: the programs it started and the address it
// handed to the default browser.
struct Recorded {
  std::vector<std::vector<std::string>> started;
  std::string opened;
};

// A path exists only if it is listed in files, and a start fails when argv[0] is in failing. Every
// start attempt is recorded before its outcome is decided, so a failed launch still shows up in
// started.
Recorded launchWith(const std::vector<std::string>& candidates,
                    const std::vector<std::string>& files, const std::vector<std::string>& failing,
                    const std::optional<std::string>& profile) {
  Recorded r;
  auto contains = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  // This address must equal url in the test below, since cases expect it in both the argv and the
  // fallback.
  openAppWindowWith("http://127.0.0.1:1/?k=k", candidates, profile,
                    Launch{
                        .isFile = [&](const std::string& p) { return contains(files, p); },
                        .start = [&](const std::vector<std::string>& argv) -> Status {
                          r.started.push_back(argv);
                          if (contains(failing, argv[0])) return Fail("cannot start");
                          return Ok();
                        },
                        .openDefault = [&](const std::string& u) { r.opened = u; },
                    });
  return r;
}

// A candidate missing from files is skipped without any start attempt, and a failed start moves on
// to the next one. Only when nothing starts does the address go to the default browser. Example:
// with chrome present but failing, one attempt is recorded and opened equals url.
TEST(OpenAppWindow, StartsTheFirstCandidateThatExistsAndStarts) {
  const std::string url = "http://127.0.0.1:1/?k=k";
  const std::string chrome = R"(C:\PF\Google\Chrome\Application\chrome.exe)";
  const std::string edge = R"(C:\PF\Microsoft\Edge\Application\msedge.exe)";
  const std::string edge86 = R"(C:\PF86\Microsoft\Edge\Application\msedge.exe)";
  const std::vector<std::string> all = {chrome, edge,
                                        R"(C:\PF86\Google\Chrome\Application\chrome.exe)", edge86};
  const std::string profile = R"(C:\Users\a\AppData\Roaming\velquor\window)";
  // Builds expected argv with the same appWindowArgs the code uses; the check after the loop pins
  // its exact output so cases cannot agree on a wrong argv.
  auto args = [&](const std::string& p, bool withProfile) {
    return appWindowArgs(p, url, withProfile ? std::optional(profile) : std::nullopt);
  };
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> failing;
    bool withProfile;
    std::vector<std::vector<std::string>> started;
    std::string opened;
  } cases[] = {
      {"only Edge under (x86)", {edge86}, {}, true, {args(edge86, true)}, ""},
      {"Chrome and Edge: Chrome", {chrome, edge}, {}, true, {args(chrome, true)}, ""},
      {"neither: default browser", {}, {}, true, {}, url},
      {"Chrome fails to start: Edge",
       {chrome, edge},
       {chrome},
       true,
       {args(chrome, true), args(edge, true)},
       ""},
      {"no configuration folder", {edge}, {}, false, {args(edge, false)}, ""},
      {"all fail: default browser", {chrome}, {chrome}, true, {args(chrome, true)}, url},
  };
  for (const Case& c : cases) {
    auto r =
        launchWith(all, c.files, c.failing, c.withProfile ? std::optional(profile) : std::nullopt);
    EXPECT_EQ(r.started, c.started) << c.what;
    EXPECT_EQ(r.opened, c.opened) << c.what;
  }
  // Pins the argv layout: the executable, --app with the address, a fixed 1180 by 900 window size,
  // two first-run flags, and the profile folder last as --user-data-dir.
  EXPECT_EQ(args(edge, true), (std::vector<std::string>{
                                  edge, "--app=" + url, "--window-size=1180,900", "--no-first-run",
                                  "--no-default-browser-check", "--user-data-dir=" + profile}));
}

}  // namespace
}  // namespace velquor::desktop
