// The window mode: one `gui` record for the run, the photos named on the
// command line staged, the page and the local API served on a loopback port
// chosen by the system, the window opened, and everything stopped when the
// page quits or has been silent for too long.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "base/hex.h"
#include "desktop/app_window.h"
#include "desktop/run.h"
#include "desktop/window/gui.h"
#include "desktop/window/routes.h"
#include "loopback/loopback.h"
#include "platform/platform.h"
#include "platform/stop_signals.h"

namespace velquor::desktop {
namespace {

// Connections still busy at shutdown get this long.
constexpr std::chrono::seconds kShutdownGrace{2};

// Tests shorten the idle limit and the watchdog's tick; nothing else should.
window::Timing timingFromEnvironment() {
  window::Timing t;
  auto millis = [](std::string_view var, std::chrono::milliseconds fallback) {
    const std::string v = platform::Getenv(var);
    char* end = nullptr;
    const long long n = v.empty() ? 0 : std::strtoll(v.c_str(), &end, 10);
    return n > 0 && end != nullptr && *end == '\0' ? std::chrono::milliseconds(n) : fallback;
  };
  t.idleLimit = millis("VELQUOR_IDLE_MS", t.idleLimit);
  t.tick = millis("VELQUOR_WATCHDOG_MS", t.tick);
  return t;
}

void watchdog(window::Gui& g) {
  while (!g.shutdown.WaitFor(g.timing.tick)) {
    if (window::idleTooLong(g, std::chrono::steady_clock::now())) {
      g.shutdown.Trigger();
      return;
    }
  }
}

void shutdownTask(window::Gui& g, httplib::Server& server) {
  g.shutdown.Wait();
  (void)platform::RemoveAll(g.tempDir);  // what cannot be removed stays
  g.serving.Cancel();
  server.stop();
}

}  // namespace

Status serveGUI(config::Config& cfg, const std::vector<std::string>& paths) {
  // Ctrl+C or a termination request stops the service as a quit does, so
  // the dropped photos' copies are removed on the way out. It is set up
  // first: the threads started below must not take those signals. Before
  // the record exists there is nothing to tidy, and the process just ends.
  static std::atomic<window::Gui*> running{nullptr};
  platform::OnStopRequest([] {
    if (window::Gui* g = running.load()) {
      g->shutdown.Trigger();
    } else {
      std::_Exit(130);
    }
  });

  std::array<std::uint8_t, 16> random{};
  if (auto s = platform::RandomBytes(random); !s) return s;
  auto tempDir = platform::MakeTempDir("velquor-desktop-");
  if (!tempDir) return Fail(tempDir.error());

  // The record, the server and the tasks live until the process ends: the
  // tasks still running when serving ends (a job after a quit) are
  // abandoned with the process, never left holding a freed record.
  auto* g = new window::Gui(cfg, hex::Encode(random), *tempDir);
  g->timing = timingFromEnvironment();
  running = g;

  for (const std::string& path : paths) window::stage(*g, path, false);

  auto* server = new httplib::Server();
  server->new_task_queue = loopback::ConnectionThreads(kShutdownGrace);
  auto port = loopback::Bind(*server);
  if (!port) {
    (void)platform::RemoveAll(g->tempDir);
    return Fail(port.error());
  }
  window::installRoutes(*server, *g, *port);

  const std::string address = loopback::BaseURL(loopback::kHost, *port) + "/?k=" + g->key;
  std::cout << "Velquor Desktop: " << address << std::endl;
  openAppWindow(address);

  std::thread([g] { watchdog(*g); }).detach();
  std::thread([g, server] { shutdownTask(*g, *server); }).detach();

  const bool served = server->listen_after_bind();
  if (g->shutdown.Triggered()) return Ok();
  (void)served;
  return Fail("the window service stopped serving");
}

}  // namespace velquor::desktop
