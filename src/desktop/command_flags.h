// The flag sets of the terminal's `upload` and `daily` commands.
#pragma once

#include "desktop/flags.h"

namespace velquor::desktop {

FlagSet uploadFlagSet();
FlagSet dailyFlagSet();

}  // namespace velquor::desktop
