/*
 * Tests the command-line flag parser used by the upload and daily commands. uploadFlagSet and
 * dailyFlagSet build the FlagSets, and Parse consumes the arguments while writing messages and the
 * usage listing to the given stream. After parsing, Get returns each flag's value and Args returns
 * the remaining file arguments. The tables pin down the parsing rules and the exact error and help
 * output.
 */
#include "desktop/flags.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "desktop/command_flags.h"

namespace velquor::desktop {
namespace {

using Strings = std::vector<std::string>;

// Usage lists flags alphabetically, each with its type, followed by a line indented four spaces
// and a tab that holds the description.
constexpr std::string_view kUploadListing =
    "Usage of upload:\n"
    "  -api string\n"
    "    \tAPI base URL\n"
    "  -category string\n"
    "    \tcategory name or id\n"
    "  -contest string\n"
    "    \tcontest slug\n"
    "  -desc string\n"
    "    \tphoto description\n"
    "  -theme string\n"
    "    \ttheme name or id\n"
    "  -title string\n"
    "    \tphoto title\n";

constexpr std::string_view kDailyListing =
    "Usage of daily:\n"
    "  -api string\n"
    "    \tAPI base URL\n";

TEST(FlagSetTest, ListingIsAlphabeticalWithTypeAndTabbedUsage) {
  EXPECT_EQ(uploadFlagSet().Usage(), kUploadListing);
  EXPECT_EQ(dailyFlagSet().Usage(), kDailyListing);
}

// flags names only the flags expected to have a non-empty value; every other upload flag must read
// as empty.
struct GoodCase {
  const char* what;
  Strings args;
  std::map<std::string, std::string> flags;  // flags expected non-empty
  Strings files;
};

TEST(FlagSetTest, ParsesFlagsAndFiles) {
  // A flag takes one or two dashes, and its value comes after = or as the next argument, whatever
  // that argument looks like. The first plain argument, a lone dash or an empty argument ends flag
  // parsing, and everything from there on is a file. A bare -- also ends it and is dropped. A
  // repeated flag keeps its last value, and only the first = splits name from value.
  const GoodCase cases[] = {
      {"nothing", {}, {}, {}},
      {"one and two dashes, = and separate value",
       {"-contest", "spring", "--category=Nature", "--theme", "Sky", "a.jpg"},
       {{"contest", "spring"}, {"category", "Nature"}, {"theme", "Sky"}},
       {"a.jpg"}},
      {"flags after the first file are files",
       {"a.jpg", "--contest", "spring", "-bogus"},
       {},
       {"a.jpg", "--contest", "spring", "-bogus"}},
      {"last value wins", {"--title=one", "-title", "two", "x.png"}, {{"title", "two"}}, {"x.png"}},
      {"value taken whatever it looks like",
       {"--title", "--desc", "--desc", "-h"},
       {{"title", "--desc"}, {"desc", "-h"}},
       {}},
      {"double dash ends flags and is dropped",
       {"--api", "http://x", "--", "-odd.jpg", "--"},
       {{"api", "http://x"}},
       {"-odd.jpg", "--"}},
      {"single dash is a file", {"-", "--contest", "c"}, {}, {"-", "--contest", "c"}},
      {"empty value after =", {"--contest=", "f"}, {}, {"f"}},
      {"value keeps later = signs", {"-desc=a=b", "f"}, {{"desc", "a=b"}}, {"f"}},
      {"empty argument is a file", {"", "--title", "t"}, {}, {"", "--title", "t"}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.what);
    FlagSet fs = uploadFlagSet();
    std::ostringstream err;
    // A successful parse writes nothing to the error stream.
    ASSERT_TRUE(fs.Parse(c.args, err).has_value());
    EXPECT_EQ(err.str(), "");
    for (const char* name : {"api", "category", "contest", "desc", "theme", "title"}) {
      auto it = c.flags.find(name);
      EXPECT_EQ(fs.Get(name), it == c.flags.end() ? "" : it->second) << name;
    }
    EXPECT_EQ(fs.Args(), c.files);
  }
}

struct BadCase {
  Strings args;
  std::string message;
};

// A mistake returns its message as the error and prints it followed by the full listing. Flag
// names are case-sensitive and are reported with one dash and no =value. A valued flag at the very
// end lacks its argument. Three dashes, or an empty name before =, is bad syntax.
TEST(FlagSetTest, MistakesPrintMessageThenListingAndReturnTheMessage) {
  const BadCase cases[] = {
      {{"--bogus", "x"}, "flag provided but not defined: -bogus"},
      {{"-Contest=spring"}, "flag provided but not defined: -Contest"},
      {{"--contest", "c", "--nope=1=2", "f"}, "flag provided but not defined: -nope"},
      {{"--contest"}, "flag needs an argument: -contest"},
      {{"--title", "t", "-desc"}, "flag needs an argument: -desc"},
      {{"---contest", "c"}, "bad flag syntax: ---contest"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=", "f"}, "bad flag syntax: --="},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.message);
    FlagSet fs = uploadFlagSet();
    std::ostringstream err;
    auto st = fs.Parse(c.args, err);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), c.message);
    // Mistakes are distinct from the help error, so a caller can tell them apart from a help
    // request.
    EXPECT_FALSE(st.error().Is(ErrHelp()));
    EXPECT_EQ(err.str(), c.message + "\n" + std::string(kUploadListing));
  }
}

// -h, -help or --help among the flags, even written as -h=1 and even after other flags, stops
// parsing with ErrHelp and prints the listing alone, with no message line.
TEST(FlagSetTest, HelpPrintsOnlyTheListing) {
  for (const Strings& args :
       {Strings{"-h"}, Strings{"--help"}, Strings{"-help", "f"}, Strings{"--api", "u", "-h=1"}}) {
    SCOPED_TRACE(args.back());
    FlagSet fs = dailyFlagSet();
    std::ostringstream err;
    auto st = fs.Parse(args, err);
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(st.error().Is(ErrHelp()));
    EXPECT_EQ(st.error().text(), "flag: help requested");
    EXPECT_EQ(err.str(), kDailyListing);
  }
}

}  // namespace
}  // namespace velquor::desktop
