/*
 * Picks a Chromium-family browser and starts it with the page in app mode, falling back to the
 * default browser. openAppWindow builds the candidate list, either from the environment override
 * or from chromiumApps. It hands that list, with the real system calls, to openAppWindowWith,
 * which tests can call with their own Launch.
 */
#include "desktop/app_window.h"

#include "desktop/browser.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace velquor::desktop {
namespace {

std::optional<std::string> profileDir() {
  auto dir = platform::UserConfigDir();
  // Without a usable folder no --user-data-dir is passed, so the browser runs with its usual
  // profile.
  if (!dir || dir->empty()) return std::nullopt;
  return platform::JoinPath(platform::JoinPath(*dir, "velquor"), "window");
}

}  // namespace

std::vector<std::string> chromiumAppsFor(std::string_view os, const EnvLookup& getenv,
                                         const EnvLookup& lookPath) {
  std::vector<std::string> apps;
  if (os == "windows") {
    for (std::string_view var : {"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"}) {
      const std::string root = getenv(var);
      if (root.empty()) continue;
      // These paths are built without checking that they exist; openAppWindowWith skips the ones
      // that are not files.
      apps.push_back(root + "\\Google\\Chrome\\Application\\chrome.exe");
      apps.push_back(root + "\\Microsoft\\Edge\\Application\\msedge.exe");
    }
    return apps;
  }
  for (std::string_view name : {"google-chrome", "google-chrome-stable", "chromium",
                                "chromium-browser", "microsoft-edge"}) {
    if (std::string path = lookPath(name); !path.empty()) apps.push_back(std::move(path));
  }
  return apps;
}

std::vector<std::string> chromiumApps() {
  return chromiumAppsFor(
      platform::OSName(), [](std::string_view v) { return platform::Getenv(v); },
      [](std::string_view n) { return platform::LookPath(n); });
}

std::vector<std::string> appWindowArgs(const std::string& program, const std::string& url,
                                       const std::optional<std::string>& profile) {
  std::vector<std::string> argv = {program, "--app=" + url, "--window-size=1180,900",
                                   "--no-first-run", "--no-default-browser-check"};
  if (profile) argv.push_back("--user-data-dir=" + *profile);
  return argv;
}

void openAppWindowWith(const std::string& url, const std::vector<std::string>& candidates,
                       const std::optional<std::string>& profile, const Launch& launch) {
  for (const std::string& program : candidates) {
    if (!launch.isFile(program)) continue;
    // A candidate that is a file but fails to start is passed over for the next one. An empty list
    // goes straight to the default browser.
    if (launch.start(appWindowArgs(program, url, profile))) return;
  }
  launch.openDefault(url);
}

void openAppWindow(const std::string& url) {
  const std::string chosen = platform::Getenv(kBrowserVariable);
  if (chosen == "none") return;
  std::vector<std::string> candidates;
  if (!chosen.empty()) {
    // A bare name is looked up on the PATH, and a name with a slash or backslash is used as given.
    // openBrowser reads the same variable, so the fallback then starts this program with the plain
    // address.
    candidates.push_back(
        chosen.find_first_of("/\\") == std::string::npos ? platform::LookPath(chosen) : chosen);
  } else {
    candidates = chromiumApps();
  }
  openAppWindowWith(
      url, candidates, profileDir(),
      Launch{
          .isFile = [](const std::string& p) { return platform::IsRegularFile(p); },
          .start =
              [](const std::vector<std::string>& argv) { return platform::StartDetached(argv); },
          .openDefault = [](const std::string& u) { openBrowser(u); },
      });
}

}  // namespace velquor::desktop
