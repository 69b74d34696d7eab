// The terminal's `targets` and the small helpers every terminal command that
// talks to the service shares.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "api/api.h"
#include "base/error.h"
#include "config/config.h"

namespace velquor::desktop {

// Fails with the hint to log in when no token is stored. Whether the service
// still accepts the token is not checked here.
Status requireConnected(const config::Config& cfg);

// The Turkish text when the locale is exactly "tr" and it is non-empty, else
// the English one when non-empty, else the Turkish one.
std::string label(const config::Config& cfg, std::string_view tr, std::string_view en);

// Prints the catalogue: the user, the daily theme, each contest with its
// categories and themes.
Status cmdTargets(config::Config& cfg, std::ostream& out);

// The listing of `t` as cmdTargets prints it.
std::string formatTargets(const config::Config& cfg, const api::Targets& t);

}  // namespace velquor::desktop
