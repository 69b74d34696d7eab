#include "desktop/cmd_login.h"

#include "desktop/browser.h"
#include "desktop/connect.h"

namespace velquor::desktop {

Status cmdLogin(config::Config& cfg, std::string_view dist, std::ostream& out) {
  auto onStart = [&out](const api::DeviceStart& start) {
    out << "\n  Code: " << start.UserCode << "\n  Approve at: " << start.VerificationURL
        << "\n\n  Waiting for approval\u2026\n";
    // The user reads the code while we wait, so it must not sit in a buffer.
    out.flush();
    openBrowser(start.VerificationURL);
  };
  return connect(Context::Background(), cfg, dist, onStart, [](std::string_view) {});
}

}  // namespace velquor::desktop
