/*
 * Tests path joining, the chunked ReadAll loop driven by a fake reader, and ReadFile against a
 * regular file, an empty file, a FIFO and a directory. ReadAll gets a callable that fills a buffer
 * and returns a byte count, 0 at the end or -1 on failure, together with the size the file claimed
 * when opened. The result must match the content whatever that claim was. ReadFileTest gives each
 * process its own temporary directory and removes it after each test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/read_all.h"

namespace velquor::platform {
namespace {

TEST(JoinPath, AddsOneSeparatorOnlyWhereNeeded) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"", "x", "x"},
      {"/home/u", "velquor", "/home/u/velquor"},
      {"/home/u/", "velquor", "/home/u/velquor"},
      {"/", "tmp", "/tmp"},
  };
  // An empty first part gives the second part alone, and a trailing slash on the first part is not
  // doubled.
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
}

// A reader over `content` that hands out at most `chunk` bytes a call and
// fails once `fail_at` bytes have gone out.
struct FakeFile {
  std::string content;
  std::size_t chunk;
  std::size_t fail_at = std::string::npos;
  std::size_t pos = 0;
  // Returns 0 once the content is used up, which ReadAll must take as the end; with chunk 65536
  // and fail_at 131072, the third call fails after two full chunks.
  long operator()(char* p, std::size_t n) {
    if (pos >= fail_at) return -1;
    const std::size_t k = std::min({n, chunk, content.size() - pos});
    content.copy(p, k, pos);
    pos += k;
    return static_cast<long>(k);
  }
};

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // A fixed pattern that varies with position, so data placed at the wrong offset is likely to
  // show up as a mismatch.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

TEST(ReadAllTest, ReadsEverythingWhateverTheExpectedSize) {
  struct Case {
    std::size_t size;
    std::size_t expected;  // what the file's size said at opening
    std::size_t chunk;
  };
  const Case cases[] = {
      {0, 0, 4096},             // empty
      {300000, 300000, 65536},  // size known
      {300000, 0, 7000},        // unknown (a pipe)
      {300000, 1000, 65536},    // grew after opening
      {1000, 300000, 65536},    // shrank after opening
      {300001, 300000, 1},      // one byte at a time, one more than said
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, expected " << c.expected);
    FakeFile f{pattern(c.size), c.chunk};
    std::string data;
    // std::ref makes ReadAll call this FakeFile itself, not a copy of it.
    ASSERT_TRUE(ReadAll(data, c.expected, std::ref(f)));
    EXPECT_EQ(data, f.content);
  }
}

TEST(ReadAllTest, ReportsAFailureAfterSomeBytes) {
  FakeFile f{pattern(200000), 65536, 131072};
  std::string data;
  EXPECT_FALSE(ReadAll(data, 200000, std::ref(f)));
}

class ReadFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs in separate processes from sharing one directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("velquor-read-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(ReadFileTest, ReadsRegularFilesAndPipes) {
  const std::string big = pattern(5 << 20);
  std::ofstream(path("big.bin"), std::ios::binary) << big;
  std::ofstream(path("empty.bin"), std::ios::binary).flush();
  auto got = ReadFile(path("big.bin"));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, big);
  got = ReadFile(path("empty.bin"));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "");

  // A pipe has no size to go by.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
  // thread while ReadFile reads; the stream closes at the end of the statement, which gives
  // ReadFile its end of file.
  std::thread writer([&] { std::ofstream(path("pipe"), std::ios::binary) << big; });
  got = ReadFile(path("pipe"));
  writer.join();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, big);
}

TEST_F(ReadFileTest, FailuresNameTheOperationAndThePath) {
  auto missing = ReadFile(path("missing.jpg"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open " + path("missing.jpg") + ": no such file or directory");
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
  auto folder = ReadFile(dir_.string());
  ASSERT_FALSE(folder);
  // A directory is expected to fail at the read step, not at open.
  EXPECT_EQ(folder.error().text(), "read " + dir_.string() + ": is a directory");
}

}  // namespace
}  // namespace velquor::platform
