/*
 * Loads the settings, then picks the action from the first argument. A known word runs its
 * terminal command with the remaining arguments, and no arguments opens the window. Otherwise, any
 * argument starting with a dash fails with the usage text, and the rest open the window with the
 * arguments staged as files.
 */
#include "desktop/run.h"

#include <functional>
#include <map>
#include <string_view>

#include "base/utf8.h"
#include "desktop/cmd_login.h"
#include "desktop/cmd_targets.h"
#include "desktop/cmd_upload.h"
#include "desktop/usage.h"

namespace velquor::desktop {
namespace {

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(kSpace);
  // Input that is all whitespace returns empty before npos is used in a length.
  if (b == std::string_view::npos) return {};
  // Example: " ab\n" gives b=1 and last=2, so the length is 2 and the result is "ab".
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

Status help(std::ostream& out) {
  // Trimming drops the leading and trailing line breaks of kUsage, so exactly one newline ends the
  // output.
  out << TrimSpace(kUsage) << '\n';
  return Ok();
}

Status logout(config::Config& cfg) {
  cfg.Token.clear();
  cfg.User.reset();
  // The in-memory settings are cleared even if Save fails; the save status is the command's
  // result.
  return cfg.Save();
}

using Args = std::vector<std::string>;
using Command = std::function<Status(config::Config&, const Args& rest, std::ostream& out)>;

const std::map<std::string, Command, std::less<>>& commands() {
  // Built once on the first call; "-h", "help" and "--help" all run the same help action.
  static const std::map<std::string, Command, std::less<>> table = {
      {"-h", [](config::Config&, const Args&, std::ostream& out) { return help(out); }},
      {"help", [](config::Config&, const Args&, std::ostream& out) { return help(out); }},
      {"--help", [](config::Config&, const Args&, std::ostream& out) { return help(out); }},
      {"gui",
       [](config::Config& cfg, const Args& rest, std::ostream&) { return serveGUI(cfg, rest); }},
      {"logout", [](config::Config& cfg, const Args&, std::ostream&) { return logout(cfg); }},
      {"login", [](config::Config& cfg, const Args&,
                   std::ostream& out) { return cmdLogin(cfg, "cli", out); }},
      {"targets",
       [](config::Config& cfg, const Args&, std::ostream& out) { return cmdTargets(cfg, out); }},
      {"upload", [](config::Config& cfg, const Args& rest,
                    std::ostream& out) { return cmdUpload(cfg, rest, out, std::cerr); }},
      {"daily", [](config::Config& cfg, const Args& rest,
                   std::ostream& out) { return cmdDaily(cfg, rest, out, std::cerr); }},
  };
  return table;
}

}  // namespace

Status run(const Args& args, std::ostream& out) {
  auto cfg = config::Load();
  if (!cfg) return std::unexpected(cfg.error());
  if (args.empty()) return serveGUI(*cfg, {});

  if (auto it = commands().find(args[0]); it != commands().end()) {
    return it->second(*cfg, Args(args.begin() + 1, args.end()), out);
  }
  // A single dash argument anywhere, as in "a.jpg -x", rejects the whole line instead of staging
  // files.
  for (const std::string& arg : args) {
    if (arg.starts_with('-')) {
      return Fail("unknown command " + utf8::Quote(arg) + "\n" + std::string(kUsage));
    }
  }
  return serveGUI(*cfg, args);
}

}  // namespace velquor::desktop
