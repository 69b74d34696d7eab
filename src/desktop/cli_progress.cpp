#include "desktop/cli_progress.h"

#include <cstdio>

namespace velquor::desktop {

std::string cliProgressText(const upload::Stage& stage, double fraction) {
  // Truncation of the double product is intended: 0.29 * 100 is just below
  // 29 and shows 28, exactly as the same arithmetic shows it elsewhere.
  const double product = fraction * 100;
  const int percent = static_cast<int>(product);
  char number[16];
  std::snprintf(number, sizeof number, "%3d", percent);
  std::string text = "\r  " + stage;
  if (stage.size() < 11) text.append(11 - stage.size(), ' ');
  text += ' ';
  text += number;
  text += "%   ";
  return text;
}

void cliProgress(std::ostream& out, const upload::Stage& stage, double fraction) {
  out << cliProgressText(stage, fraction);
  out.flush();
}

}  // namespace velquor::desktop
