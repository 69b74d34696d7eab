// The terminal's `login`: links this computer to an account.
#pragma once

#include <ostream>
#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace velquor::desktop {

// Prints the code and the approval address to `out`, opens the address in
// the browser and waits until the code is approved, expires or fails.
Status cmdLogin(config::Config& cfg, std::string_view dist, std::ostream& out);

}  // namespace velquor::desktop
