// The terminal's progress line: stage and percentage, rewritten in place.
#pragma once

#include <ostream>
#include <string>

#include "upload/pipeline.h"

namespace velquor::desktop {

// "\r  <stage padded to 11> <percent in 3>%   ", no line break. The percentage
// is the fraction times 100 cut toward zero.
std::string cliProgressText(const upload::Stage& stage, double fraction);

// Writes cliProgressText to `out` and flushes it, so the line moves while a
// transfer runs.
void cliProgress(std::ostream& out, const upload::Stage& stage, double fraction);

}  // namespace velquor::desktop
