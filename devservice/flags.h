// The command line of the stand-in service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace velquor::devservice {

struct Options {
  // Always a loopback address: the stand-in hands out tokens and takes
  // uploads, and must never be reachable from another machine.
  std::string host = "127.0.0.1";
  int port = 0;                // 0: a free port chosen by the system
  std::string data_dir;        // empty: a fresh temporary folder, removed at exit
  std::string catalogue_file;  // empty: the built-in catalogue
  int auto_approve = 0;        // > 0: a device code is approved at this poll
  bool dev_storage = false;    // hand out "dev://" addresses instead of real ones
  std::vector<std::string> faults;
  std::int64_t url_ttl_seconds = 3600;  // lifetime of a signed storage address
  std::int64_t code_ttl_seconds = 600;  // lifetime of a device code
  std::int64_t poll_interval_seconds = 5;
  bool help = false;
};

inline constexpr const char* kUsage =
    "usage: velquor-devservice [--listen 127.0.0.1:PORT] [--data DIR] [--catalogue FILE]\n"
    "                          [--auto-approve N] [--dev-storage] [--fault RULE]...\n"
    "                          [--url-ttl SECONDS] [--code-ttl SECONDS] [--interval SECONDS]\n"
    "See devservice/README.md for the fault RULE and the control routes.\n";

// Parses the arguments after the program name. "--flag value" and
// "--flag=value" are both accepted.
Result<Options> ParseFlags(const std::vector<std::string>& args);

// Splits "HOST:PORT" and refuses every host that is not the loopback address.
Status ParseListen(const std::string& text, Options& opts);

}  // namespace velquor::devservice
