// Starts the stand-in photo service for an end-to-end test and stops it
// again. The service is started on a free loopback port and prints its base
// address on one line; Start waits for that line.
//
//   auto svc = velquor::testing::DevService::Start({"--auto-approve", "1"});
//   ASSERT_TRUE(svc) << svc.error();
//   std::string base = svc->base();   // "http://127.0.0.1:PORT"
//
// The binary is found by the VELQUOR_DEVSERVICE_PATH compile definition
// (set it to $<TARGET_FILE:velquor-devservice>) unless a path is given.
// Without "--data" among the arguments the service uses a temporary folder
// of its own and removes it when it stops.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velquor::testing {

class DevService {
 public:
#ifdef VELQUOR_DEVSERVICE_PATH
  static constexpr const char* kDefaultPath = VELQUOR_DEVSERVICE_PATH;
#else
  static constexpr const char* kDefaultPath = "velquor-devservice";
#endif

  // Starts the service with `args` (plus "--listen 127.0.0.1:0" unless the
  // arguments choose an address) and waits up to `wait` for its address.
  static std::expected<DevService, std::string> Start(
      std::vector<std::string> args = {}, std::string binary = kDefaultPath,
      std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    bool has_listen = false;
    for (const std::string& a : args) has_listen |= a.starts_with("--listen");
    if (!has_listen) {
      args.insert(args.begin(), "127.0.0.1:0");
      args.insert(args.begin(), "--listen");
    }
    int out[2];
    if (::pipe(out) != 0) return std::unexpected("pipe failed");
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("fork failed");
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);

    DevService svc;
    svc.pid_ = pid;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::size_t nl = line.find('\n');
    if (nl == std::string::npos || !line.starts_with("http://")) {
      int status = 0;
      const int code = svc.Stop(&status);
      return std::unexpected("the stand-in did not print its address (exit status " +
                             std::to_string(code) + ")");
    }
    svc.base_ = line.substr(0, nl);
    svc.port_ = std::stoi(svc.base_.substr(svc.base_.rfind(':') + 1));
    return svc;
  }

  DevService(DevService&& o) noexcept
      : pid_(std::exchange(o.pid_, -1)), base_(std::move(o.base_)), port_(o.port_) {}
  DevService& operator=(DevService&& o) noexcept {
    if (this != &o) {
      Stop();
      pid_ = std::exchange(o.pid_, -1);
      base_ = std::move(o.base_);
      port_ = o.port_;
    }
    return *this;
  }
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;
  ~DevService() { Stop(); }

  // "http://127.0.0.1:PORT", without a final "/".
  const std::string& base() const { return base_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Sends SIGTERM and waits up to ten seconds, then SIGKILL. Returns the
  // exit status (128 + signal for a killed process, -1 when not running).
  int Stop(int* raw_status = nullptr) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 200 && !reaped; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (!reaped) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (raw_status) *raw_status = status;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

 private:
  DevService() = default;
  pid_t pid_ = -1;
  std::string base_;
  int port_ = 0;
};

}  // namespace velquor::testing
