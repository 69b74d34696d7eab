/*
 * Declares the string flags of the upload and daily commands; both take "api", which overrides the
 * service address for a single run.
 */
#include "desktop/command_flags.h"

namespace velquor::desktop {

FlagSet uploadFlagSet() {
  FlagSet fs("upload");
  fs.String("contest", "contest slug");
  fs.String("category", "category name or id");
  fs.String("theme", "theme name or id");
  fs.String("title", "photo title");
  fs.String("desc", "photo description");
  fs.String("api", "API base URL");
  return fs;
}

FlagSet dailyFlagSet() {
  FlagSet fs("daily");
  fs.String("api", "API base URL");
  return fs;
}

}  // namespace velquor::desktop
