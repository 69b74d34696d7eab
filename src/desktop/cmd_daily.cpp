#include "desktop/cli_progress.h"
#include "desktop/cmd_targets.h"
#include "desktop/cmd_upload.h"
#include "desktop/command_flags.h"

namespace velquor::desktop {

Status cmdDaily(config::Config& cfg, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  FlagSet flags = dailyFlagSet();
  if (Status s = flags.Parse(args, err); !s) return s;
  // For this run only: the settings are never saved by this command.
  if (!flags.Get("api").empty()) cfg.APIBase = flags.Get("api");
  if (Status s = requireConnected(cfg); !s) return s;
  if (flags.Args().size() != 1) return Fail("usage: daily <file>");

  // Whether today's theme is open, or already used, is the service's call:
  // its refusal comes back as the error.
  const api::Client client = api::Client::New(cfg, "cli");
  auto key = upload::Daily(
      Context::Background(), client, flags.Args()[0],
      [&out](const upload::Stage& stage, double fraction) { cliProgress(out, stage, fraction); });
  if (!key) return std::unexpected(key.error());
  out << "\rdaily frame sent (" << *key << ")\n";
  out.flush();
  return Ok();
}

}  // namespace velquor::desktop
