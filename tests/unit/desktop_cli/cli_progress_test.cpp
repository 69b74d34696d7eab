/*
 * Checks the one-line progress text: a carriage return, two spaces, the stage left-aligned in
 * eleven columns, a space, the whole percent right-aligned in three columns with a % sign, then
 * three spaces. The percent is truncated rather than rounded, so 0.999 shows 99. A stage longer
 * than eleven characters pushes the rest right.
 */
#include "desktop/cli_progress.h"

#include <gtest/gtest.h>

namespace velquor::desktop {
namespace {

TEST(CliProgressTest, FormatsStageAndTruncatedPercent) {
  struct Case {
    const char* stage;
    double fraction;
    std::string_view want;
  };
  const Case cases[] = {
      {"reading", 0, "\r  reading       0%   "},
      {"init", 0.05, "\r  init          5%   "},
      {"uploading", 0.29, "\r  uploading    28%   "},  // 0.29*100 is just below 29
      {"uploading", 0.57, "\r  uploading    56%   "},
      {"rendering", 0.72, "\r  rendering    72%   "},
      {"confirming", 0.999, "\r  confirming   99%   "},
      {"done", 1, "\r  done        100%   "},
      {"a-very-long-stage", 0.5, "\r  a-very-long-stage  50%   "},  // never cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cliProgressText(c.stage, c.fraction), c.want) << c.stage << " " << c.fraction;
  }
}

}  // namespace
}  // namespace velquor::desktop
