// The window service under load and abuse: many calls at once, bodies far
// larger than any route needs, clients that hold connections or vanish
// halfway. Figures are printed, never asserted; what is asserted is that the
// answers stay right and that memory does not follow the body sizes.
#include <atomic>
#include <mutex>
#include <set>

#include "e2e/upload/photos.h"
#include "harness.h"

namespace velquor::wintest {
namespace {

using Clock = std::chrono::steady_clock;

// Turns a clock duration into fractional seconds for the printed figures.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `fn(i)` for i in [0, n) on n threads that start together.
void RunTogether(int n, const std::function<void(int)>& fn) {
  // Each thread bumps ready and spins until all n have arrived, so every fn call starts at about
  // the same moment instead of as each thread is created.
  std::atomic<int> ready = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < n) std::this_thread::yield();
      fn(i);
    });
  }
  // The lambdas capture ready and fn by reference, so every thread must be joined before this
  // function returns.
  for (auto& t : threads) t.join();
}

// Opens a POST with a declared body of `declared` bytes and sends `sent` of
// them in 1 MiB pieces; then reads the answer (`close_early`: closes
// instead). The answer, or status 0 when the server stopped reading.
Reply StreamBody(const WindowProcess& w, const std::string& target,
                 const std::vector<std::string>& headers, const std::string& prefix,
                 std::uint64_t declared, std::uint64_t sent, bool close_early,
                 std::uint64_t* delivered = nullptr) {
  const int fd = ConnectLoopback(w.port());
  // A failed connect returns a default Reply without sending anything.
  if (fd < 0) return {};
  std::string head = "POST " + target + " HTTP/1.1\r\nHost: " + w.host() + "\r\n";
  for (const std::string& h : headers) head += h + "\r\n";
  // The declared Content-Length may be larger than what is really sent, as in the vanishing-client
  // case; Connection: close makes the server end the connection after its answer.
  head += "Content-Length: " + std::to_string(declared) + "\r\nConnection: close\r\n\r\n";
  std::uint64_t done = 0;
  bool ok = SendAll(fd, head) && SendAll(fd, prefix);
  // The prefix counts toward done, so sent includes it; for example, sent = head.size() + 100 MiB
  // sends the head and then exactly 100 MiB of filler.
  done += ok ? prefix.size() : 0;
  // One 1 MiB block of filler is reused for every piece.
  const std::string chunk(1 << 20, '\x5a');
  while (ok && done < sent) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), sent - done));
    // A failed send, meaning the server closed, ends the loop; done counts only whole pieces, so
    // delivered shows how far the server read.
    ok = SendAll(fd, std::string_view(chunk).substr(0, n));
    if (ok) done += n;
  }
  if (delivered) *delivered = done;
  Reply r;
  // With close_early no answer is read and r stays default-constructed.
  if (!close_early) r = ReadReply(fd);
  ::close(fd);
  return r;
}

class WindowLoad : public WindowTest {};

TEST_F(WindowLoad, TwoHundredConcurrentStateCalls) {
  std::vector<Reply> replies(200);
  const auto t0 = Clock::now();
  RunTogether(200, [&](int i) {
    httplib::Client c("127.0.0.1", win().port());
    c.set_read_timeout(60);
    c.set_connection_timeout(30);
    // Each thread has its own client, so all 200 calls are separate connections.
    replies[i] = ToReply(c.Get("/api/state", {{"X-Velquor-Key", win().key()}}));
  });
  const double took = Seconds(Clock::now() - t0);
  int good = 0;
  for (const Reply& r : replies) {
    const Json j = r.json();
    const bool ok = r.status == 200 && j.is_object() && j.value("version", "") == "1.0.0" &&
                    j["connect"] == Json({{"status", ""}});
    good += ok;
    EXPECT_TRUE(ok) << r;
  }
  std::printf("[ figures  ] 200 concurrent state calls: %d right, %.3f s in all\n", good, took);
}

TEST_F(WindowLoad, FiftyConcurrentConnects) {
  std::vector<Reply> replies(50);
  const auto t0 = Clock::now();
  RunTogether(50, [&](int i) {
    httplib::Client c("127.0.0.1", win().port());
    c.set_read_timeout(60);
    replies[i] =
        ToReply(c.Post("/api/connect", {{"X-Velquor-Key", win().key()}}, "", "text/plain"));
  });
  const double took = Seconds(Clock::now() - t0);
  // An attempt replaced by a newer one before its code came ends without a
  // code; the newest one always gets its code.
  std::set<std::string> codes;
  int answered_502 = 0;
  std::string a_502;
  for (const Reply& r : replies) {
    if (r.status == 200) {
      const Json j = r.json();
      EXPECT_EQ(j.size(), 3u) << r;
      // insert's second is false for a code seen before, which flags a repeat.
      EXPECT_TRUE(codes.insert(j.value("user_code", "")).second) << "codes repeat: " << r;
    } else {
      // Anything but 200 must be the 502 a replaced attempt ends with.
      EXPECT_EQ(r.status, 502) << r;
      ++answered_502;
      a_502 = r.body;
    }
  }
  const Json state = api().State();
  // Whichever attempt was newest must be left pending, with a code that one of the 200 answers
  // handed out.
  EXPECT_EQ(state["connect"].value("status", ""), "pending") << state.dump();
  EXPECT_TRUE(codes.contains(state["connect"].value("user_code", "")))
      << "the state shows a code some answer handed out: " << state.dump();
  std::printf(
      "[ figures  ] 50 concurrent connects: %zu with a code, %d replaced (502, e.g. %s), "
      "%.3f s\n",
      codes.size(), answered_502, a_502.c_str(), took);
}

TEST_F(WindowLoad, HundredMegabyteBodiesToRoutesThatReadNoneDoNotGrowTheProcess) {
  // 100 << 20 is 104,857,600 bytes.
  constexpr std::uint64_t kBody = 100ull << 20;
  const std::string key = "X-Velquor-Key: " + win().key();
  struct Case {
    std::string name, target;
    std::vector<std::string> headers;
  };
  // None of these routes uses a request body, so none should buffer one, whether or not the call
  // is admitted.
  const Case cases[] = {
      {"state with the key", "/api/state", {key}}, {"state without the key", "/api/state", {}},
      {"progress", "/api/progress", {key}},        {"unknown API path", "/api/nothing", {key}},
      {"page", "/?k=" + win().key(), {}},          {"asset", "/assets/logo.png", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peak RSS never goes down, so the growth across one case is its difference; with a 30 MiB
    // allowance against a 100 MiB body, reading the body into memory fails the check.
    const long before = win().PeakRssKiB();
    std::uint64_t delivered = 0;
    const auto t0 = Clock::now();
    // delivered shows how much the server took before answering or closing; it is printed, not
    // asserted.
    Reply r = StreamBody(win(), c.target, c.headers, "", kBody, kBody, false, &delivered);
    const long after = win().PeakRssKiB();
    std::printf(
        "[ figures  ] 100 MiB to %s: answered %d after %.1f MiB taken in %.2f s; "
        "peak RSS %ld -> %ld KiB\n",
        c.name.c_str(), r.status, static_cast<double>(delivered) / (1 << 20),
        Seconds(Clock::now() - t0), before, after);
    EXPECT_LT(after - before, 30 * 1024) << "the body was held in memory";
    EXPECT_TRUE(win().Running());
  }
  EXPECT_EQ(api().Get("/api/state").status, 200) << "still serving";
}

TEST_F(WindowLoad, HundredIdleConnectionsDoNotStopThePagesCalls) {
  // Each connection sends a request head one byte at a time and never ends
  // it, so a server that gives a worker to every open connection runs out.
  const std::string head = "GET /api/state HTTP/1.1\r\nHost: " + win().host() + "\r\n";
  // All 100 connections are opened first, so they are all held while the timed calls run.
  std::vector<int> fds;
  for (int i = 0; i < 100; ++i) {
    const int fd = ConnectLoopback(win().port());
    ASSERT_GE(fd, 0) << "connection " << i;
    fds.push_back(fd);
  }
  std::atomic<bool> stop = false;
  // Sends one more byte to every connection every 500 ms, so no head ever reaches its blank line
  // and each connection stays unfinished for as long as the test runs.
  std::thread trickle([&] {
    for (std::size_t at = 0; !stop && at < head.size(); ++at) {
      for (int fd : fds) SendAll(fd, head.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  // Gives the first bytes time to arrive before the timed calls begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  httplib::Client c("127.0.0.1", win().port());
  c.set_read_timeout(20);
  c.set_connection_timeout(20);
  // Without keep-alive each of the 20 calls opens a new connection, which the server must accept
  // alongside the 100 held ones.
  c.set_keep_alive(false);
  int answered = 0;
  double slowest = 0;
  for (int i = 0; i < 20; ++i) {
    const auto t0 = Clock::now();
    Reply r = ToReply(c.Get("/api/state", {{"X-Velquor-Key", win().key()}}));
    slowest = std::max(slowest, Seconds(Clock::now() - t0));
    EXPECT_EQ(r.status, 200) << "call " << i << ": " << r;
    answered += r.status == 200;
  }
  // The trickle thread is stopped and joined before the sockets close, so it never writes to a
  // closed descriptor.
  stop = true;
  trickle.join();
  for (int fd : fds) ::close(fd);
  std::printf(
      "[ figures  ] with 100 idle connections: %d of 20 state calls answered, "
      "slowest %.3f s\n",
      answered, slowest);
}

TEST_F(WindowLoad, AClientThatVanishesHalfwayLeavesNothing) {
  constexpr std::uint64_t kFile = 200ull << 20;
  // One multipart file part; the declared length covers head, 200 MiB and tail, but only the head
  // and the first 100 MiB are sent, and then the socket closes without reading an answer.
  const std::string head = std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"files\"; "
                           "filename=\"big.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
  const std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
  const long before = win().PeakRssKiB();
  std::uint64_t delivered = 0;
  StreamBody(win(), "/api/staged",
             {"X-Velquor-Key: " + win().key(), "Content-Type: " + MultipartType()}, head,
             head.size() + kFile + tail.size(), head.size() + kFile / 2, true, &delivered);
  const auto temp = win().TempDir();
  ASSERT_TRUE(temp);
  // The partial copy must disappear from TmpRoot within 10 s, and the staging list must stay
  // empty.
  const bool emptied =
      WaitUntil([&] { return FilesUnder(win().TmpRoot()).empty(); }, std::chrono::seconds(10));
  std::printf("[ figures  ] vanished after %.1f MiB of a 200 MiB part; peak RSS %ld -> %ld KiB\n",
              static_cast<double>(delivered) / (1 << 20), before, win().PeakRssKiB());
  EXPECT_TRUE(emptied) << "left behind: " << ::testing::PrintToString(FilesUnder(win().TmpRoot()));
  EXPECT_EQ(api().Get("/api/staged").body, "[]\n");
}

TEST_F(WindowLoad, FormValuesPastSixtyFourMebibytesFailTheForm) {
  const std::string photo = velquor::testing::MakeJPEG(32, 32);
  struct Case {
    std::size_t value_bytes;
    int status;
  };
  // (64u << 20) + 1 is 67,108,865 bytes, one past 64 MiB; the 1 MiB case runs first, so its two
  // photos are still staged during the failing case.
  for (const Case c : {Case{1 << 20, 200}, Case{(64u << 20) + 1, 500}}) {
    SCOPED_TRACE(c.value_bytes);
    const long before = win().PeakRssKiB();
    Reply r = api().Post("/api/staged",
                         Multipart({{"files", "first.jpg", photo},
                                    {"note", std::nullopt, std::string(c.value_bytes, 'v')},
                                    {"files", "second.jpg", photo}}),
                         MultipartType());
    std::printf("[ figures  ] a form value of %zu bytes: answered %d; peak RSS %ld -> %ld KiB\n",
                c.value_bytes, r.status, before, win().PeakRssKiB());
    EXPECT_EQ(r.status, c.status) << r;
    const Json list = api().Staged();
    if (c.status == 200) {
      ASSERT_EQ(list.size(), 2u) << list.dump();
      // Staged names end in "-" followed by the original file name, and the list keeps the form's
      // order.
      EXPECT_TRUE(list[0].value("name", "").ends_with("-first.jpg"));
      EXPECT_TRUE(list[1].value("name", "").ends_with("-second.jpg"));
    } else {
      EXPECT_FALSE(r.json().value("error", "").empty()) << r;
      // The list still holds only the two photos from the first case, so first.jpg of the failed
      // form was not added.
      EXPECT_EQ(list.size(), 2u) << "nothing of the failed form is staged: " << list.dump();
      // Two files on disk are the first case's copies; the failed form's first.jpg copy must be
      // gone too.
      EXPECT_EQ(FilesUnder(win().TmpRoot()).size(), 2u) << "and no copy of it is left";
    }
  }
}

TEST_F(WindowLoad, TwentyConcurrentDropsOfFivePhotosEach) {
  const std::string photo = velquor::testing::MakeJPEG(64, 48);
  std::vector<Reply> replies(20);
  const auto t0 = Clock::now();
  RunTogether(20, [&](int i) {
    // Each thread uses its own WindowApi, so the 20 drops run on separate clients.
    WindowApi a(win());
    std::vector<std::pair<std::string, std::string>> files;
    for (int j = 0; j < 5; ++j) {
      files.emplace_back("p" + std::to_string(i) + "-" + std::to_string(j) + ".jpg", photo);
    }
    replies[i] = PostFiles(a, files);
  });
  const double took = Seconds(Clock::now() - t0);
  for (const Reply& r : replies) EXPECT_EQ(r.status, 200) << r << "\nstderr: " << win().Stderr();
  const Json list = api().Staged();
  ASSERT_EQ(list.size(), 100u);
  std::set<std::string> ids, names;
  for (const Json& e : list) {
    ids.insert(e.value("id", ""));
    names.insert(e.value("name", ""));
    EXPECT_EQ(e["preview"], true) << e.dump();
  }
  EXPECT_EQ(ids.size(), 100u) << "ids are unique";
  EXPECT_EQ(names.size(), 100u) << "copy names are unique";
  // Each drop's photos keep their order among themselves.
  for (int i = 0; i < 20; ++i) {
    int next = 0;
    for (const Json& e : list) {
      const std::string prefix = "-p" + std::to_string(i) + "-";
      const std::string name = e.value("name", "");
      if (name.find(prefix) != std::string::npos) {
        EXPECT_TRUE(name.ends_with(prefix + std::to_string(next++) + ".jpg")) << name;
      }
    }
    EXPECT_EQ(next, 5) << "drop " << i;
  }
  const auto temp = win().TempDir();
  ASSERT_TRUE(temp);
  // One file in the run folder for each of the 100 staged photos.
  EXPECT_EQ(FilesUnder(*temp).size(), 100u);
  std::printf("[ figures  ] 20 concurrent drops of 5 photos: %.3f s\n", took);

  // Nothing of the run survives its stop.
  ASSERT_EQ(api().Post("/api/quit").status, 200);
  ASSERT_TRUE(win().WaitExit(std::chrono::seconds(10)));
  // After quit, no file and no folder of the run may remain under TmpRoot.
  EXPECT_TRUE(FilesUnder(win().TmpRoot()).empty());
  EXPECT_TRUE(fs::is_empty(win().TmpRoot()));
}

// Slow and heavy: writes a gibibyte into the run's temporary folder.
TEST_F(WindowLoad, AGibibytePhotoIsStreamedToDiskNotMemory) {
  // 1 << 30 is 1,073,741,824 bytes.
  constexpr std::uint64_t kFile = 1ull << 30;
  const std::string head = std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"files\"; "
                           "filename=\"huge.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
  const std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
  // A real JPEG at the front so the file looks like a photo to the header
  // reader; the rest is filler.
  const std::string start = velquor::testing::MakeJPEG(64, 48);
  const long before = win().PeakRssKiB();
  const auto t0 = Clock::now();
  const int fd = ConnectLoopback(win().port());
  ASSERT_GE(fd, 0);
  // The request carries the part head and the real JPEG start, so sent begins at start.size() and
  // zero filler brings the file to exactly kFile bytes.
  const std::uint64_t length = head.size() + kFile + tail.size();
  std::string req = "POST /api/staged HTTP/1.1\r\nHost: " + win().host() +
                    "\r\nX-Velquor-Key: " + win().key() + "\r\nContent-Type: " + MultipartType() +
                    "\r\nContent-Length: " + std::to_string(length) +
                    "\r\nConnection: close\r\n\r\n" + head + start;
  bool ok = SendAll(fd, req);
  std::uint64_t sent = start.size();
  const std::string chunk(1 << 20, '\0');
  while (ok && sent < kFile) {
    // The last piece is trimmed to what is left, so the file does not go past kFile.
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), kFile - sent));
    ok = SendAll(fd, std::string_view(chunk).substr(0, n));
    sent += n;
  }
  // The peak while the bytes arrive tells the copy apart from whatever
  // happens once the form is complete (inspection).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Taken before the tail is sent, so the form is not yet complete and inspection cannot have
  // begun.
  const long while_copying = win().PeakRssKiB();
  // If an earlier send failed, the tail is not sent and the reply read below shows how the server
  // ended.
  ok = ok && SendAll(fd, tail);
  Reply r = ReadReply(fd);
  ::close(fd);
  const long after = win().PeakRssKiB();
  std::printf(
      "[ figures  ] 1 GiB drop: answered %d after %.1f s; peak RSS %ld KiB before, "
      "%ld KiB with all bytes but the form's end received, %ld KiB after the answer\n",
      r.status, Seconds(Clock::now() - t0), before, while_copying, after);
  ASSERT_TRUE(ok) << "the service stopped reading";
  ASSERT_EQ(r.status, 200) << r;
  const Json list = r.json();
  ASSERT_EQ(list.size(), 1u) << r;
  // The size must be exactly kFile: the JPEG start and the filler are stored as one file.
  EXPECT_EQ(list[0]["size"], kFile);
  // Receiving holds nothing of the file; inspecting it afterwards reads the
  // photo whole, as every inspection does, so only the receipt is bounded.
  EXPECT_LT(while_copying - before, 64 * 1024) << "peak memory grew while the file arrived";
}

}  // namespace
}  // namespace velquor::wintest
