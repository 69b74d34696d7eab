// Program entry and command dispatch: one executable, a window by default
// and a handful of terminal commands.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace velquor::desktop {

// Loads the settings and runs the command named by the first argument (or
// the window, with the arguments as files to stage). Terminal output goes to
// `out`.
Status run(const std::vector<std::string>& args, std::ostream& out);

// The window mode with the given files staged.
Status serveGUI(config::Config& cfg, const std::vector<std::string>& files);

}  // namespace velquor::desktop
