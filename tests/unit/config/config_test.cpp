/*
 * Exercises loading and saving of the desktop settings file. Each fixture test points
 * XDG_CONFIG_HOME at a fresh temporary folder, writes raw text through WriteFile, calls Load or
 * Save, and then inspects the returned Config or the bytes read back. The tests establish several
 * behaviours: missing and damaged files both load as a default Config, only an unreadable path is
 * an error, and Save writes a fixed indented JSON form with private permissions. A separate table
 * shows how the API and Site bases are derived, and another fixes the precedence of the effective
 * locale.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"

namespace velquor::config {
namespace {

namespace fs = std::filesystem;

// Each test gets its own configuration folder and a clean locale environment.
class ConfigTest : public ::testing::Test {
 protected:
  // Load and Save find the file through XDG_CONFIG_HOME, so redirecting it keeps the real settings
  // untouched. The locale variables are cleared because EffectiveLocale falls back to them, and
  // the locale test sets only the ones each row names.
  void SetUp() override {
    dir_ = fs::path(*platform::MakeTempDir("velquor-config-test-"));
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
  }
  // Removes the whole temporary tree, including the subfolder that Save creates.
  void TearDown() override { fs::remove_all(dir_); }

  // The path the tests expect Load and Save to use: desktop.json inside the app's subfolder of
  // XDG_CONFIG_HOME.
  fs::path file() const { return dir_ / "velquor" / "desktop.json"; }
  void WriteFile(const std::string& text) {
    fs::create_directories(file().parent_path());
    // Binary mode writes the text byte for byte, so invalid UTF-8 reaches Load unchanged.
    std::ofstream(file(), std::ios::binary) << text;
  }
  // Dereferences ReadFile's result without a check, so it is only called where the file must
  // exist.
  std::string ReadBack() const { return *platform::ReadFile(file().string()); }

  fs::path dir_;
};

// Load must succeed with a default, not-connected Config and must not create the folder.
TEST_F(ConfigTest, MissingFileIsAFirstRunAndCreatesNothing) {
  auto cfg = Load();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(*cfg, Config{});
  EXPECT_FALSE(cfg->Connected());
  EXPECT_FALSE(fs::exists(dir_ / "velquor"));
}

// Truncated JSON, non-text bytes, wrongly typed fields and a top-level array must all load as an
// empty Config rather than an error, and Load must not rewrite the file.
TEST_F(ConfigTest, DamagedFilesReadAsNoSettings) {
  const char* cases[] = {"{", "\x89PNG\r\n\x1a\n\xff\x00", R"({"token":"abc","user":{"id":5}})",
                         R"({"token":7})", "[]"};
  for (const char* text : cases) {
    WriteFile(text);
    auto cfg = Load();
    ASSERT_TRUE(cfg) << text;
    EXPECT_EQ(*cfg, Config{}) << text;  // not the partly filled record
    EXPECT_EQ(ReadBack(), text);        // and the file is left alone
  }
}

TEST_F(ConfigTest, TextInALegacyEncodingKeepsTheToken) {
  // A name saved as Latin-1 by another tool: the settings stay, the bad byte
  // reads as U+FFFD, and the next save writes valid UTF-8.
  WriteFile("{\"token\":\"t-1\",\"user\":{\"id\":\"u\",\"full_name\":\"G\xfcl\",\"email\":\"\"}}");
  auto cfg = Load();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Token, "t-1");
  ASSERT_TRUE(cfg->User.has_value());
  // The one invalid byte becomes one replacement character, and the letters on either side stay as
  // they were.
  EXPECT_EQ(cfg->User->FullName, "G\uFFFDl");
  ASSERT_TRUE(cfg->Save());
  EXPECT_NE(ReadBack().find("\"token\": \"t-1\""), std::string::npos) << ReadBack();
}

// A directory at the file's path makes the read itself fail, which Load reports as an error,
// unlike a missing or damaged file.
TEST_F(ConfigTest, UnreadableFileIsAnError) {
  fs::create_directories(file());  // a folder where the file should be
  EXPECT_FALSE(Load());
}

// Connected depends on the token alone: no user object is needed, and unknown keys such as extra
// are ignored.
TEST_F(ConfigTest, TokenWithoutUserIsConnected) {
  WriteFile(R"({"token":"t-1","extra":{"ignored":true}})");
  auto cfg = Load();
  ASSERT_TRUE(cfg);
  EXPECT_TRUE(cfg->Connected());
  EXPECT_FALSE(cfg->User.has_value());
}

TEST_F(ConfigTest, SaveWritesTheExactFormAndRoundTrips) {
  // Save leaves out empty fields, so a default Config is written as {} with no trailing newline.
  Config empty;
  ASSERT_TRUE(empty.Save());
  EXPECT_EQ(ReadBack(), "{}");

  // Once a user object exists, id, full_name and email are written even when empty, with two-space
  // indentation.
  Config bare;
  bare.Token = "tok";
  bare.User = User{};
  ASSERT_TRUE(bare.Save());
  EXPECT_EQ(ReadBack(),
            "{\n"
            "  \"token\": \"tok\",\n"
            "  \"user\": {\n"
            "    \"id\": \"\",\n"
            "    \"full_name\": \"\",\n"
            "    \"email\": \"\"\n"
            "  }\n"
            "}");

  const std::string full =
      "{\n"
      "  \"api_base\": \"http://127.0.0.1:8080/\",\n"
      "  \"site_base\": \"https://example.test\",\n"
      "  \"token\": \"v1.\\u003csecret\\u003e\",\n"
      "  \"user\": {\n"
      "    \"id\": \"u1\",\n"
      "    \"full_name\": \"Ayşe Yılmaz\",\n"
      "    \"email\": \"a@example.test\",\n"
      "    \"username\": \"ayse\",\n"
      "    \"slug\": \"ayse-yilmaz\",\n"
      "    \"avatar_url\": \"https://example.test/a.jpg\",\n"
      "    \"locale\": \"tr\"\n"
      "  },\n"
      "  \"locale\": \"TR\"\n"
      "}";
  WriteFile(full);
  auto cfg = Load();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Token, "v1.<secret>");
  ASSERT_TRUE(cfg->Save());
  EXPECT_EQ(ReadBack(), full);
}

// Save creates the folder with mode 0700 and the file with 0600. Exactly one entry must remain in
// the folder, so no temporary file is left behind.
TEST_F(ConfigTest, SaveCreatesPrivateFolderAndFileAndLeavesNoTemporaryFile) {
  Config cfg;
  cfg.Token = "secret";
  ASSERT_TRUE(cfg.Save());
  struct stat st {};
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (auto& e : fs::directory_iterator(file().parent_path())) entries += e.exists();
  EXPECT_EQ(entries, 1);
}

// Root ignores permission bits, so the test is skipped there. The folder is made read-only so Save
// cannot write, and the old file must remain intact. Write permission is restored before reading
// back and before TearDown deletes the tree.
TEST_F(ConfigTest, SaveIntoAnUnwritableFolderFailsAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root";
  WriteFile(R"({"token":"old"})");
  fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  Config cfg;
  cfg.Token = "new";
  EXPECT_FALSE(cfg.Save());
  fs::permissions(file().parent_path(), fs::perms::owner_all);
  EXPECT_EQ(ReadBack(), R"({"token":"old"})");
}

// A plain file standing where the folder belongs makes Save report failure.
TEST_F(ConfigTest, SaveWhereTheFolderIsAFileFails) {
  std::ofstream(dir_ / "velquor") << "not a folder";
  Config cfg;
  EXPECT_FALSE(cfg.Save());
}

// An empty or all-space stored base falls back to a default, and Site has its own default.
// Otherwise trailing slashes are stripped but spaces are kept. A base ending in two slashes loses
// both, a trailing space stops the stripping, and a leading space survives.
TEST(ConfigBaseTest, BaseAddressesInForce) {
  struct Case {
    std::string stored, want;
  };
  const Case cases[] = {
      {"", "https://api.velquor.app"},
      {"   ", "https://api.velquor.app"},
      {"https://staging.example.test", "https://staging.example.test"},
      {"https://staging.example.test//", "https://staging.example.test"},
      {"https://staging.example.test/ ", "https://staging.example.test/ "},
      {" https://x.test/", " https://x.test"},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.APIBase = c.stored;
    cfg.SiteBase = c.stored;
    EXPECT_EQ(cfg.API(), c.want) << '"' << c.stored << '"';
    // The Site default is expected exactly in the rows where the API default is expected.
    const std::string site = c.want == "https://api.velquor.app" ? "https://velquor.app" : c.want;
    EXPECT_EQ(cfg.Site(), site) << '"' << c.stored << '"';
  }
}

// The file's Locale is used first, verbatim, as in the "TR" row; the user's locale comes next,
// also verbatim. After that, the first of LC_ALL, LC_MESSAGES and LANG that is set and not C is
// reduced to its lowercased language part, and if none is usable the result is en. For example,
// LC_ALL=C is skipped and LANG=de_DE gives de, and LC_MESSAGES=EN_us gives en.
TEST_F(ConfigTest, LocalePrecedence) {
  struct Case {
    std::string file_locale, user_locale, lc_all, lc_messages, lang, want;
  };
  const Case cases[] = {
      {"TR", "en", "", "", "de_DE", "TR"},   {"", "en-GB", "", "", "tr_TR.UTF-8", "en-GB"},
      {"", "", "", "", "tr_TR.UTF-8", "tr"}, {"", "", "C", "", "de_DE", "de"},
      {"", "", "", "EN_us", "tr_TR", "en"},  {"", "", "", "", "", "en"},
      {"", "", "C", "C", "C", "en"},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.Locale = c.file_locale;
    if (!c.user_locale.empty()) {
      cfg.User = User{};
      cfg.User->Locale = c.user_locale;
    }
    auto set = [](const char* name, const std::string& v) {
      // An empty value unsets the variable, so each row sees only the variables it names.
      v.empty() ? ::unsetenv(name) : ::setenv(name, v.c_str(), 1);
    };
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(cfg.EffectiveLocale(), c.want);
  }
}

}  // namespace
}  // namespace velquor::config
