// Command-line flags for the terminal commands. Users of the older command
// line tools know this dialect: "-name value", "--name=value", "--" ends the
// flags, the first argument that is not a flag ends them too, and "-h" asks
// for the listing. Every flag here is a text flag whose default is empty.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velquor::desktop {

// The error returned when "-h" or "-help" was given, by identity.
const Error& ErrHelp();

class FlagSet {
 public:
  // `name` is shown in the usage listing ("Usage of <name>:").
  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  // Defines a text flag with an empty default.
  void String(std::string name, std::string usage);

  // Parses `args`. On a mistake it writes the message and the usage listing
  // to `err` and returns the message as the error; for "-h"/"-help" it
  // writes the listing only and returns ErrHelp().
  Status Parse(const std::vector<std::string>& args, std::ostream& err);

  // The value of a defined flag (empty when not given or not defined).
  const std::string& Get(std::string_view name) const;

  // The arguments left after the flags: the command's files.
  const std::vector<std::string>& Args() const { return rest_; }

  // "Usage of <name>:" and two lines per flag, in the flags' name order.
  std::string Usage() const;

 private:
  struct Flag {
    std::string usage;
    std::string value;
  };

  Status failf(std::ostream& err, std::string message) const;

  std::string name_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::string> rest_;
};

}  // namespace velquor::desktop
