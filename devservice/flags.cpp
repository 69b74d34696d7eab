/*
 * Turns the argument list into Options in one left-to-right pass. Each flag is matched by name,
 * and its value is taken inline or from the next argument, then checked and stored. The first bad
 * argument ends the parse with a message.
 */
#include "flags.h"

#include <charconv>
#include <optional>

namespace velquor::devservice {
namespace {

// Accepts only a full base-10 integer with an optional leading minus; empty text, "+1" and "8x"
// are refused.
std::optional<std::int64_t> ParseInt(std::string_view s) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

Result<std::int64_t> NonNegative(std::string_view flag, std::string_view value) {
  auto v = ParseInt(value);
  if (!v || *v < 0) {
    return Fail("invalid value \"" + std::string(value) + "\" for " + std::string(flag) +
                ": want a whole number of 0 or more");
  }
  return *v;
}

}  // namespace

Status ParseListen(const std::string& text, Options& opts) {
  // The last colon splits, so in "a:b:80" the host is "a:b". "localhost" is rewritten, and any
  // other host, IPv6 forms included, is refused.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return Fail("--listen wants HOST:PORT, got \"" + text + "\"");
  std::string host = text.substr(0, colon);
  if (host == "localhost") host = "127.0.0.1";
  if (host != "127.0.0.1") {
    return Fail("refusing to listen on \"" + text + "\": only 127.0.0.1 (loopback) is allowed");
  }
  auto port = ParseInt(std::string_view(text).substr(colon + 1));
  // Port 0 passes and leaves the choice of port to the system.
  if (!port || *port < 0 || *port > 65535) return Fail("invalid port in --listen \"" + text + "\"");
  opts.host = host;
  opts.port = static_cast<int>(*port);
  return Ok();
}

Result<Options> ParseFlags(const std::vector<std::string>& args) {
  Options opts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> inline_value;
    // Only "--" flags split at '=': "--data=x" gives flag "--data" and value "x", while a short
    // flag with '=' falls through as unknown.
    if (std::size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      inline_value = flag.substr(eq + 1);
      flag.resize(eq);
    }
    auto value = [&]() -> Result<std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) return Fail("flag " + flag + " needs a value");
      // Takes the next argument even when it looks like a flag, so "--data --help" sets data_dir
      // to "--help".
      return args[++i];
    };
    auto boolean = [&]() -> Status {
      if (inline_value) return Fail("flag " + flag + " takes no value");
      return Ok();
    };

    if (flag == "-h" || flag == "--help") {
      opts.help = true;
    } else if (flag == "--dev-storage") {
      if (auto s = boolean(); !s) return std::unexpected(s.error());
      opts.dev_storage = true;
    } else if (flag == "--listen") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (auto s = ParseListen(*v, opts); !s) return std::unexpected(s.error());
    } else if (flag == "--data" || flag == "--catalogue" || flag == "--fault") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      // An empty value, as in "--data=", is refused. Repeated --fault rules collect in the order
      // given.
      if (v->empty()) return Fail("flag " + flag + " needs a non-empty value");
      if (flag == "--data") opts.data_dir = *v;
      if (flag == "--catalogue") opts.catalogue_file = *v;
      if (flag == "--fault") opts.faults.push_back(*v);
    } else if (flag == "--auto-approve" || flag == "--url-ttl" || flag == "--code-ttl" ||
               flag == "--interval") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      auto n = NonNegative(flag, *v);
      if (!n) return std::unexpected(n.error());
      if (flag == "--auto-approve") {
        // The cap keeps the following cast to int in range.
        if (*n > 1'000'000) return Fail("--auto-approve is too large");
        opts.auto_approve = static_cast<int>(*n);
      }
      if (flag == "--url-ttl") opts.url_ttl_seconds = *n;
      if (flag == "--code-ttl") opts.code_ttl_seconds = *n;
      if (flag == "--interval") opts.poll_interval_seconds = *n;
    } else {
      // Names the argument as typed, including any "=value" part.
      return Fail("unknown argument \"" + args[i] + "\"");
    }
  }
  return opts;
}

}  // namespace velquor::devservice
