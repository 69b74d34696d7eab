#include "desktop/browser.h"

#include "platform/platform.h"

namespace velquor::desktop {
namespace {

// One $BROWSER entry: words split at blanks; "%s" stands for the address and
// "%%" for a percent sign; without "%s" the address is the last argument.
std::vector<std::string> browserEntry(std::string_view entry, const std::string& url) {
  std::vector<std::string> argv;
  bool placed = false;
  std::size_t i = 0;
  while (i < entry.size()) {
    while (i < entry.size() && (entry[i] == ' ' || entry[i] == '\t')) ++i;
    if (i == entry.size()) break;
    std::string word;
    while (i < entry.size() && entry[i] != ' ' && entry[i] != '\t') {
      if (entry[i] == '%' && i + 1 < entry.size() && entry[i + 1] == 's') {
        word += url;
        placed = true;
        i += 2;
      } else if (entry[i] == '%' && i + 1 < entry.size() && entry[i + 1] == '%') {
        word += '%';
        i += 2;
      } else {
        word += entry[i++];
      }
    }
    argv.push_back(std::move(word));
  }
  if (!argv.empty() && !placed) argv.push_back(url);
  return argv;
}

}  // namespace

std::vector<std::vector<std::string>> browserCommands(std::string_view os,
                                                      std::string_view browserEnv,
                                                      const std::string& url) {
  if (os == "windows") return {{"rundll32", "url.dll,FileProtocolHandler", url}};
  if (os == "darwin") return {{"open", url}};
  std::vector<std::vector<std::string>> cmds;
  // $BROWSER lists commands separated by colons, tried in order.
  while (!browserEnv.empty()) {
    std::size_t colon = browserEnv.find(':');
    auto argv = browserEntry(browserEnv.substr(0, colon), url);
    if (!argv.empty()) cmds.push_back(std::move(argv));
    if (colon == std::string_view::npos) break;
    browserEnv.remove_prefix(colon + 1);
  }
  cmds.push_back({"xdg-open", url});
  return cmds;
}

void openBrowser(const std::string& url) {
  // Tests and the demo name the browser, or turn opening off with "none".
  const std::string chosen = platform::Getenv("VELQUOR_BROWSER");
  if (chosen == "none") return;
  if (!chosen.empty()) {
    (void)platform::StartDetached({chosen, url});
    return;
  }
  for (const auto& argv : browserCommands(platform::OSName(), platform::Getenv("BROWSER"), url)) {
    if (platform::StartDetached(argv)) return;
  }
}

}  // namespace velquor::desktop
