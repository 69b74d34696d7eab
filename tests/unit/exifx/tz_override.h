// Sets the process's local time zone for the life of a test and restores it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace velquor::exifx::testing {

class TZOverride {
 public:
  explicit TZOverride(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TZOverride() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TZOverride(const TZOverride&) = delete;
  TZOverride& operator=(const TZOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace velquor::exifx::testing
