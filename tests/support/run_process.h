// Runs a program to completion with extra environment variables and returns
// its exit status and everything it wrote, for tests that drive real binaries.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The calling process's environment, copied as the base that `env` then edits for the child.
extern char** environ;

namespace velquor::testing {

// exit_code stays -1 when spawning fails, and out and err are then empty; a killed child gives 128
// + signal, as a shell would, so SIGKILL gives 137.
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads the whole file and then deletes it, so a run leaves no temporary files behind; a file that
// cannot be opened gives an empty string.
inline std::string SlurpAndRemove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  ::unlink(path.c_str());
  return ss.str();
}

// `env` adds or replaces variables; a value of "\x01unset" removes one.
inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& env = {}) {
  // A map keyed by name, so each variable appears once in the child's environment and entries of
  // `env` override inherited ones; an inherited entry without '=' is dropped.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v == "\x01unset") {
      merged.erase(k);
    } else {
      merged[k] = v;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawn takes non-const char* pointers, which data() gives only on a non-const string.
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  // Writable arrays, because mkstemp replaces the XXXXXX in place with the unique name it creates.
  char out_path[] = "/tmp/velquor-test-out-XXXXXX";
  char err_path[] = "/tmp/velquor-test-err-XXXXXX";
  int out_fd = ::mkstemp(out_path);
  int err_fd = ::mkstemp(err_path);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a child that reads it sees end of file instead of waiting for
  // input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = 0;
  ProcessResult result;
  // posix_spawn does not search PATH, so argv[0] must be a path to the binary.
  if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_fd);
  ::close(err_fd);
  result.out = SlurpAndRemove(out_path);
  result.err = SlurpAndRemove(err_path);
  return result;
}

}  // namespace velquor::testing
