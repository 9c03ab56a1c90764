#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

extern char** environ;

namespace tavorin::platform {

namespace {

// Never destroyed: a hand-off thread or a reaper may still reach them while
// the process exits.
std::mutex& left_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<long>& left() {
  static auto* pids = new std::set<long>;
  return *pids;
}
// Programs started and not yet waited out: each may yet be left running,
// so each holds a place among those until it is decided.
size_t& starting() {
  static size_t count = 0;
  return count;
}

int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<std::optional<int>> run_and_wait(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds patience) {
  if (argv.empty()) return fail("no program to run");
  // An argument is a C string on its way to the program: a NUL would cut it
  // short and hand over something other than what was asked for.
  for (const auto& a : argv)
    if (a.find('\0') != std::string::npos) return fail(std::strerror(EINVAL));
  {
    std::lock_guard lock(left_mutex());
    if (left().size() + starting() >= kMaxLeftRunning) return fail(std::strerror(EAGAIN));
    ++starting();
  }
  struct Place {
    ~Place() {
      std::lock_guard lock(left_mutex());
      --starting();
    }
  } place;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(std::strerror(rc));

  const auto until = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return std::optional<int>(exit_status(status));
    if (got < 0 && errno != EINTR) return fail(std::strerror(errno));
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  {
    std::lock_guard lock(left_mutex());
    left().insert(long(pid));
  }
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::lock_guard lock(left_mutex());
      left().erase(long(pid));
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: the program runs on unreaped, and keeps its
    // place among those left running.
  }
  return std::optional<int>();
}

bool left_running(long pid) {
  std::lock_guard lock(left_mutex());
  return left().contains(pid);
}

}  // namespace tavorin::platform
