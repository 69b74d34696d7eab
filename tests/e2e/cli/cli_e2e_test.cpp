// The program's entry and dispatch as a user sees them: exact output, exit
// status and the settings file, from the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "support/run_process.h"

namespace velquor {
namespace {

namespace fs = std::filesystem;
using testing::RunProcess;

// The exact usage text; help and the unknown-command error must both print it byte for byte.
constexpr char kHelp[] =
    "Velquor Desktop\n"
    "\n"
    "  velquor-desktop                          open the window\n"
    "  velquor-desktop <files…>                 open the window with files staged\n"
    "  velquor-desktop login                    connect this computer to your account\n"
    "  velquor-desktop logout                   forget the connection\n"
    "  velquor-desktop targets                  list where you can upload right now\n"
    "  velquor-desktop upload --contest <slug> --category <name|id> [--theme <name|id>]\n"
    "                         [--title <t>] [--desc <d>] <files…>\n"
    "  velquor-desktop daily <file>             send today's daily-theme frame\n"
    "\n"
    "  --api <url>   use another API host (staging)\n";

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = fs::path(*platform::MakeTempDir("velquor-cli-test-")); }
  void TearDown() override { fs::remove_all(home_); }

  testing::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), VELQUOR_DESKTOP_BIN);
    // HOME and XDG_CONFIG_HOME both point at the fresh temporary folder, so the binary never reads
    // or writes the real user's settings.
    return RunProcess(args, {{"XDG_CONFIG_HOME", home_.string()}, {"HOME", home_.string()}});
  }
  fs::path settings() const { return home_ / "velquor" / "desktop.json"; }
  void WriteSettings(const std::string& text) {
    fs::create_directories(settings().parent_path());
    std::ofstream(settings(), std::ios::binary) << text;
  }
  std::string ReadSettings() { return *platform::ReadFile(settings().string()); }

  fs::path home_;
};

TEST_F(CliTest, HelpWordsPrintTheUsageAndSucceed) {
  // Words after a help word, even dashed ones, are ignored.
  for (auto args : std::vector<std::vector<std::string>>{
           {"help"}, {"-h"}, {"--help"}, {"help", "extra", "-x"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out, kHelp) << args[0];
    EXPECT_EQ(r.err, "");
  }
}

// The first argument starting with a dash is reported even when a non-dashed word comes before it.
// It is quoted with quotes, tabs and control bytes escaped (tab as \t, byte 1 as \x01), while
// non-ASCII letters stay as they are; the usage follows on standard error with one extra newline.
TEST_F(CliTest, UnknownOptionNamesTheFirstDashedArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string quoted;
  };
  const Case cases[] = {
      {{"-help"}, "\"-help\""},
      {{"photo.jpg", "-x", "--y"}, "\"-x\""},
      {{"Login", "--\"q\"\t"}, "\"--\\\"q\\\"\\t\""},
      {{"-ş\x01"}, "\"-ş\\x01\""},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velquor: unknown command " + c.quoted + "\n\n" + kHelp + "\n");
  }
}

// Logout removes token and user and rewrites the file with two-space indentation and no final
// newline; with no settings folder at all it still writes "{}".
TEST_F(CliTest, LogoutForgetsTheConnectionAndKeepsTheRest) {
  WriteSettings(R"({"api_base":"http://127.0.0.1:1","token":"t","user":{"id":"u"},"locale":"tr"})");
  auto r = Run({"logout", "ignored"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadSettings(), "{\n  \"api_base\": \"http://127.0.0.1:1\",\n  \"locale\": \"tr\"\n}");

  // Nobody connected: still saves and succeeds.
  fs::remove_all(home_ / "velquor");
  r = Run({"logout"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadSettings(), "{}");
}

// The settings are read before any command is chosen, so a folder in the file's place makes even
// help fail.
TEST_F(CliTest, SettingsThatCannotBeReadStopEveryCommand) {
  fs::create_directories(settings());  // a folder in the file's place
  auto r = Run({"help"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("velquor: read ")) << r.err;
}

// A plain file where the settings folder belongs makes the save fail; the error goes to standard
// error with the program prefix and a final newline.
TEST_F(CliTest, LogoutReportsASaveFailure) {
  std::ofstream(home_ / "velquor") << "a file where the folder belongs";
  auto r = Run({"logout"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("velquor: ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n"));
}

}  // namespace
}  // namespace velquor
