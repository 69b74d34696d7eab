// Links this computer to an account by the device-code flow: asks the service
// for a code, lets the caller show it, polls until the user approves it, and
// stores the token and profile in the settings.
#pragma once

#include <functional>
#include <string_view>

#include "api/api.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace velquor::desktop {

using OnDeviceStart = std::function<void(const api::DeviceStart&)>;
using OnPending = std::function<void(std::string_view)>;

// The whole flow. `onStart` runs once, before the first poll; `onPending`
// after each poll that found the code still waiting. Success means the token
// and the user are in `cfg` and saved. The client's reads of `cfg` and the
// store step run through `guard`, so a caller that shares `cfg` with other
// threads passes its lock there (the terminal passes none).
Status connect(const Context& ctx, config::Config& cfg, std::string_view dist,
               const OnDeviceStart& onStart, const OnPending& onPending,
               const api::Guard& guard = {});

}  // namespace velquor::desktop
