// Opening an address in the user's default browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velquor::desktop {

// Starts the system's handler for `url` without waiting for it. Failures are
// ignored: the caller always shows the address as well.
void openBrowser(const std::string& url);

// The programs openBrowser tries, in order, each as a full argument list.
// `browserEnv` is the value of $BROWSER (used on Linux and the other POSIX
// systems but macOS).
std::vector<std::vector<std::string>> browserCommands(std::string_view os,
                                                      std::string_view browserEnv,
                                                      const std::string& url);

}  // namespace velquor::desktop
