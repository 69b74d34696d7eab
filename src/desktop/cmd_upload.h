// The terminal's `upload` and `daily` commands: photos to a contest category
// (and theme), or one photo to today's daily theme.
#pragma once

#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "base/error.h"
#include "config/config.h"
#include "upload/pipeline.h"

namespace velquor::desktop {

// Sends each file to the contest category named by the flags and prints one
// line per file; fails at the end when any file failed. Progress and result
// lines go to `out`, flag mistakes and the flag listing to `err`.
Status cmdUpload(config::Config& cfg, const std::vector<std::string>& args,
                 std::ostream& out = std::cout, std::ostream& err = std::cerr);

// Sends one file to today's daily theme.
Status cmdDaily(config::Config& cfg, const std::vector<std::string>& args,
                std::ostream& out = std::cout, std::ostream& err = std::cerr);

// The first category of `contest` whose id equals `text`, or whose Turkish or
// English name equals it ignoring case; nullptr when none does.
const api::Category* findCategory(const api::Contest& contest, std::string_view text);

// Finds the contest, category and theme that the user typed in the catalogue
// and fills the target of the contest pipeline (a new series id for a series
// category). Fails with the text the user sees when something is not found
// or not allowed.
Result<upload::ContestOptions> chooseTarget(const api::Targets& targets,
                                            std::string_view contestText,
                                            std::string_view categoryText,
                                            std::string_view themeText);

}  // namespace velquor::desktop
