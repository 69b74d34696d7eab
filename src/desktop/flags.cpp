/*
 * Parses the terminal flag dialect. String records each flag in a map sorted by name, and Parse
 * fills in values until it meets a non-flag, a "--" or an error. What is left over becomes Args,
 * and Get reads a value back. Each parse error goes through failf, which writes the message and
 * the Usage listing to the error stream before returning the failure.
 */
#include "desktop/flags.h"

namespace velquor::desktop {

const Error& ErrHelp() {
  static const Error kErr("flag: help requested");
  return kErr;
}

void FlagSet::String(std::string name, std::string usage) {
  // Defining a name again replaces its usage and clears any value it already had.
  flags_[std::move(name)] = Flag{std::move(usage), {}};
}

const std::string& FlagSet::Get(std::string_view name) const {
  // Static, so the returned reference stays valid for names that were never defined.
  static const std::string kEmpty;
  auto it = flags_.find(name);
  return it == flags_.end() ? kEmpty : it->second.value;
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + name_ + ":\n";
  for (const auto& [name, flag] : flags_) {
    out += "  -" + name + " string\n    \t" + flag.usage + "\n";
  }
  return out;
}

Status FlagSet::failf(std::ostream& err, std::string message) const {
  err << message << '\n' << Usage();
  err.flush();
  return Fail(std::move(message));
}

Status FlagSet::Parse(const std::vector<std::string>& args, std::ostream& err) {
  rest_.clear();
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // "-" alone and anything not starting with a dash is the first file.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags and is dropped
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // Rejects names such as "---x" or "-=v".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failf(err, "bad flag syntax: " + arg);
    }
    ++i;

    bool has_value = false;
    std::string value;
    // The search starts at 1 because name[0] cannot be '=' here, and the split is at the first
    // '=': "--out=a=b" gives name "out" and value "a=b".
    if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
      has_value = true;
    }

    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Help applies only when no flag of that name is defined, so a defined "h" would take a
      // value instead.
      if (name == "help" || name == "h") {
        err << Usage();
        err.flush();
        return std::unexpected(ErrHelp());
      }
      return failf(err, "flag provided but not defined: -" + std::string(name));
    }
    if (!has_value) {
      if (i == args.size()) return failf(err, "flag needs an argument: -" + std::string(name));
      value = args[i++];  // whatever it looks like
    }
    it->second.value = std::move(value);
  }
  // The rest is everything from where parsing stopped: ["-x","1","a","-y"] leaves ["a","-y"].
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Ok();
}

}  // namespace velquor::desktop
