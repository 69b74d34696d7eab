// Showing the window: the page in a Chrome or Edge window of its own (app
// mode, a profile of ours), else in the default browser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velquor::desktop {

// The browser programs to try, in order: on Windows the Chrome and Edge
// installations under %ProgramFiles%, %ProgramFiles(x86)% and
// %LocalAppData%; elsewhere the Chrome, Chromium and Edge commands found on
// the PATH.
std::vector<std::string> chromiumApps();

// The same for a given system, environment and PATH lookup.
using EnvLookup = std::function<std::string(std::string_view)>;
std::vector<std::string> chromiumAppsFor(std::string_view os, const EnvLookup& getenv,
                                         const EnvLookup& lookPath);

// Opens `url` in an app window and returns as soon as a browser has started;
// falls back to the default browser. $VELQUOR_BROWSER, when set, replaces the
// browsers: "none" opens nothing, anything else is the program to start.
void openAppWindow(const std::string& url);

// The arguments an app window is started with.
std::vector<std::string> appWindowArgs(const std::string& program, const std::string& url,
                                       const std::optional<std::string>& profileDir);

// How openAppWindow reaches the system, so that tests can stand in for it.
struct Launch {
  std::function<bool(const std::string&)> isFile;
  std::function<Status(const std::vector<std::string>&)> start;
  std::function<void(const std::string&)> openDefault;
};
// The first candidate that is a file and starts, else the default browser.
void openAppWindowWith(const std::string& url, const std::vector<std::string>& candidates,
                       const std::optional<std::string>& profileDir, const Launch& launch);

// The variable that names the browser command for tests and the demo.
inline constexpr std::string_view kBrowserVariable = "VELQUOR_BROWSER";

}  // namespace velquor::desktop
