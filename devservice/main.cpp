// velquor-devservice: the stand-in photo service. Prints its base address on
// one line once it is listening and serves until SIGINT or SIGTERM.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "flags.h"
#include "http_util.h"
#include "loopback/loopback.h"
#include "platform/platform.h"
#include "service.h"

namespace velquor::devservice {
namespace {

// Returns the status so callers can write `return Fatal(...)`. Bad fault rules pass 2 to match the
// status for bad flags.
int Fatal(const std::string& text, int status = 1) {
  std::cerr << "velquor-devservice: " << text << "\n";
  return status;
}

int Run(int argc, char** argv) {
  auto opts = ParseFlags(platform::Arguments(argc, argv));
  // A flag error prints the usage text and exits with status 2. `--help` prints it to stdout and
  // exits with status 0.
  if (!opts) {
    std::cerr << "velquor-devservice: " << opts.error().text() << "\n" << kUsage;
    return 2;
  }
  if (opts->help) {
    std::cout << kUsage;
    return 0;
  }

  // Signals are taken by one thread with sigwait, so they must be blocked
  // before the server starts its workers (which inherit the mask).
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // With SIGPIPE ignored, writing to a client that has hung up gives an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);

  auto svc = std::make_unique<Service>();
  svc->opts = *opts;
  // Only a directory created here is removed on exit. A directory given with a flag is created if
  // needed, with mode 0700, and then kept.
  bool temporary = false;
  if (opts->data_dir.empty()) {
    auto dir = platform::MakeTempDir("velquor-devservice-");
    if (!dir) return Fatal(dir.error().text());
    svc->data_dir = *dir;
    temporary = true;
  } else {
    if (auto s = platform::MakeDirs(opts->data_dir, 0700); !s) return Fatal(s.error().text());
    svc->data_dir = opts->data_dir;
  }
  // Copied out of `svc` because the service is destroyed before `cleanup` runs.
  const std::string data_dir = svc->data_dir;
  auto cleanup = [&] {
    if (temporary) (void)platform::RemoveAll(data_dir);
  };

  auto secret = LoadOrCreateSecret(svc->data_dir);
  // The comma operator runs cleanup first, then returns the Fatal status, so every failure after
  // the directory exists also removes a temporary directory.
  if (!secret) return cleanup(), Fatal(secret.error().text());
  svc->signer = Signer(*secret);

  if (!opts->catalogue_file.empty()) {
    auto cat = LoadCatalogue(opts->catalogue_file);
    if (!cat) return cleanup(), Fatal(cat.error().text());
    svc->catalogue = std::move(*cat);
  } else {
    svc->catalogue = BuiltinCatalogue(NowUnix());
  }

  auto store = StateStore::Open(svc->data_dir);
  if (!store) return cleanup(), Fatal(store.error().text());
  svc->store = std::move(*store);

  for (const std::string& rule : opts->faults) {
    auto f = ParseFaultFlag(rule);
    if (!f) return cleanup(), Fatal(f.error().text(), 2);
    svc->faults.Add(std::move(*f));
  }

  svc->Install();
  auto port = loopback::Bind(svc->server, opts->host, opts->port);
  if (!port) return cleanup(), Fatal(port.error().text());
  svc->base = loopback::BaseURL(opts->host, *port);

  std::atomic<bool> done{false};
  // Waits in 200 ms ticks rather than blocking forever, so the thread also ends when `done` is set
  // after the listen loop returns for another reason. A positive return means SIGINT or SIGTERM
  // arrived, and stopping the server makes `listen_after_bind` return.
  std::jthread stopper([&svc, &done, stop_signals] {
    const timespec tick{0, 200'000'000};
    while (!done) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) {
        svc->server.stop();
        return;
      }
    }
  });

  // Printed only after the bind succeeded, so a caller reading this line can connect right away.
  std::cout << svc->base << std::endl;  // the one line callers wait for; flushed
  const bool ok = svc->server.listen_after_bind();
  // Order matters: the stopper is released and joined while `svc` still exists. The service is
  // then destroyed before its temporary directory is removed.
  done = true;
  stopper.join();
  svc.reset();
  cleanup();
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace velquor::devservice

int main(int argc, char** argv) { return velquor::devservice::Run(argc, argv); }
