// Starts the real program in window mode for an end-to-end test, reads its
// address line, and stops it again. Each run gets a folder of its own that
// holds the settings folder (XDG_CONFIG_HOME), the system temporary folder
// the program sees (TMPDIR) and the program's standard output and error, so
// a test can look at everything the run left behind.
//
//   velquor::testing::WindowOptions o;
//   o.settings = R"({"api_base":"http://127.0.0.1:PORT","site_base":"http://127.0.0.1:PORT"})";
//   auto win = velquor::testing::WindowProcess::Start(o);
//   ASSERT_TRUE(win) << win.error();
//   // win->port(), win->key(), win->TempDir(), win->Stop() …
//
// The binary is found by the VELQUOR_DESKTOP_BIN compile definition (set it
// to $<TARGET_FILE:velquor-desktop>) unless a path is given.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velquor::testing {

struct WindowOptions {
#ifdef VELQUOR_DESKTOP_BIN
  std::string binary = VELQUOR_DESKTOP_BIN;
#else
  std::string binary = "velquor-desktop";
#endif
  // The program's arguments (empty: plain window mode).
  std::vector<std::string> args;
  // Text of $XDG_CONFIG_HOME/velquor/desktop.json; no file when empty.
  std::string settings;
  // VELQUOR_BROWSER: "none" opens nothing; a path names a stand-in program.
  std::string browser = "none";
  // VELQUOR_IDLE_MS and VELQUOR_WATCHDOG_MS; left unset when zero.
  int idle_ms = 0;
  int watchdog_ms = 0;
  // More variables; a value of "\x01unset" removes one.
  std::map<std::string, std::string> env;
  std::chrono::milliseconds wait = std::chrono::seconds(30);
};

class WindowProcess {
 public:
  static std::expected<WindowProcess, std::string> Start(const WindowOptions& o) {
    namespace fs = std::filesystem;
    char root_template[] = "/tmp/velquor-window-test-XXXXXX";
    if (::mkdtemp(root_template) == nullptr) return std::unexpected("mkdtemp failed");
    WindowProcess w;
    w.root_ = root_template;
    w.key_.clear();
    fs::create_directories(w.ConfigHome() / "velquor");
    fs::create_directories(w.TmpRoot());
    if (!o.settings.empty()) {
      std::ofstream(w.SettingsPath(), std::ios::binary) << o.settings;
    }

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Nothing of the developer's own session may leak into the run: no real
    // browser, no locale of theirs, no settings of theirs.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "BROWSER", "VELQUOR_IDLE_MS",
                             "VELQUOR_WATCHDOG_MS", "DISPLAY", "WAYLAND_DISPLAY"}) {
      env.erase(name);
    }
    env["LANG"] = "C";
    env["TZ"] = "UTC";
    env["HOME"] = w.root_.string();
    env["XDG_CONFIG_HOME"] = w.ConfigHome().string();
    env["TMPDIR"] = w.TmpRoot().string();
    env["VELQUOR_BROWSER"] = o.browser;
    if (o.idle_ms > 0) env["VELQUOR_IDLE_MS"] = std::to_string(o.idle_ms);
    if (o.watchdog_ms > 0) env["VELQUOR_WATCHDOG_MS"] = std::to_string(o.watchdog_ms);
    for (const auto& [k, v] : o.env) {
      if (v == "\x01unset") {
        env.erase(k);
      } else {
        env[k] = v;
      }
    }

    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<std::string> args = o.args;
    args.insert(args.begin(), o.binary);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // Output goes to files, never to a pipe that nobody drains once the
    // address line has been read.
    const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out_fd =
        ::open(w.StdoutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd =
        ::open(w.StderrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0)
      return std::unexpected("cannot open the output files");

    // Only async-signal-safe calls between fork and exec: tests start runs
    // while threads of their own may be alive.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in_fd, STDIN_FILENO);
      ::dup2(out_fd, STDOUT_FILENO);
      ::dup2(err_fd, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in_fd);
    ::close(out_fd);
    ::close(err_fd);
    if (pid < 0) return std::unexpected("fork failed");
    w.pid_ = pid;

    static const std::regex kLine(
        R"(^Velquor Desktop: http://127\.0\.0\.1:(\d+)/\?k=([0-9a-f]{32})\n$)");
    const auto deadline = std::chrono::steady_clock::now() + o.wait;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = w.Stdout();
      if (out.find('\n') != std::string::npos) {
        w.address_line_ = out.substr(0, out.find('\n') + 1);
        std::smatch m;
        if (!std::regex_match(w.address_line_, m, kLine)) {
          return std::unexpected("unexpected address line: " + w.address_line_);
        }
        w.port_ = std::stoi(m[1].str());
        w.key_ = m[2].str();
        return w;
      }
      if (auto code = w.WaitExit(std::chrono::milliseconds(20))) {
        return std::unexpected("the program ended (status " + std::to_string(*code) +
                               ") before printing its address; stderr: " + w.Stderr());
      }
    }
    return std::unexpected("no address line within the wait; stderr: " + w.Stderr());
  }

  WindowProcess(WindowProcess&& o) noexcept
      : pid_(std::exchange(o.pid_, -1)),
        exit_code_(o.exit_code_),
        root_(std::exchange(o.root_, {})),
        port_(o.port_),
        key_(std::move(o.key_)),
        address_line_(std::move(o.address_line_)) {}
  WindowProcess& operator=(WindowProcess&&) = delete;
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;
  ~WindowProcess() {
    Stop();
    if (!root_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
    }
  }

  int port() const { return port_; }
  const std::string& key() const { return key_; }
  pid_t pid() const { return pid_; }
  // "127.0.0.1:PORT", the listener's own address as the Host header names it.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string base() const { return "http://" + host(); }
  const std::string& address_line() const { return address_line_; }

  std::filesystem::path Root() const { return root_; }
  std::filesystem::path ConfigHome() const { return root_ / "config"; }
  std::filesystem::path SettingsPath() const { return ConfigHome() / "velquor" / "desktop.json"; }
  // What the program sees as the system's temporary folder.
  std::filesystem::path TmpRoot() const { return root_ / "tmp"; }
  std::filesystem::path StdoutPath() const { return root_ / "stdout.txt"; }
  std::filesystem::path StderrPath() const { return root_ / "stderr.txt"; }

  // The run's own "velquor-desktop-…" folder under TmpRoot, if there is one.
  std::optional<std::filesystem::path> TempDir() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(TmpRoot(), ec)) {
      if (e.path().filename().string().starts_with("velquor-desktop-")) return e.path();
    }
    return std::nullopt;
  }

  std::string Stdout() const { return Slurp(StdoutPath()); }
  std::string Stderr() const { return Slurp(StderrPath()); }

  // The exit status once the process has ended (128 + signal when killed);
  // nothing while it still runs after `wait`.
  std::optional<int> WaitExit(std::chrono::milliseconds wait) {
    if (pid_ <= 0) return exit_code_;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool Running() { return !WaitExit(std::chrono::milliseconds(0)).has_value(); }

  // SIGTERM, then SIGKILL after five seconds. The exit status, or the one
  // already collected.
  std::optional<int> Stop() {
    if (pid_ <= 0) return exit_code_;
    ::kill(pid_, SIGTERM);
    if (auto code = WaitExit(std::chrono::seconds(5))) return code;
    ::kill(pid_, SIGKILL);
    return WaitExit(std::chrono::seconds(5));
  }

  // Peak and current resident memory in KiB (VmHWM, VmRSS); 0 when gone.
  long PeakRssKiB() const { return StatusField("VmHWM:"); }
  long RssKiB() const { return StatusField("VmRSS:"); }

 private:
  WindowProcess() = default;

  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  long StatusField(const std::string& name) const {
    if (pid_ <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with(name)) return std::stol(line.substr(name.size()));
    }
    return 0;
  }

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path root_;
  int port_ = 0;
  std::string key_;
  std::string address_line_;
};

}  // namespace velquor::testing
