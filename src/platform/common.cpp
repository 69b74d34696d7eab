// What both operating-system layers define alike; only the separator
// differs.
#include "platform/platform.h"

namespace velquor::platform {
namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
// Windows takes either slash; a path typed with "/" must not get a "\" added.
bool isSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kSeparator = '/';
bool isSeparator(char c) { return c == '/'; }
#endif

}  // namespace

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (!isSeparator(out.back())) out += kSeparator;
  out += b;
  return out;
}

const Error& ErrNotExist() {
  static const Error e("file does not exist");
  return e;
}

}  // namespace velquor::platform
