// Must not compile: a failure dropped on the floor.
#include "base/error.h"

velquor::Status save();
velquor::Result<int> count();

void ignoresBoth() {
  save();
  count();
}
