// Termination requests (SIGTERM, SIGINT, SIGHUP): the game ends as if the player had
// quit, at any moment. The handler only writes a byte into a pipe; a watcher
// thread does the rest. While a box is open the window thread waits inside
// SDL for the box, which X shows from a forked copy of the process: that copy
// is ended, the box returns, and the shutdown runs on the window thread.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core.h"
#include "window.h"

namespace kiv {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_requested{0};
std::mutex g_end_mutex;
bool g_library_alive = false;  // guarded by g_end_mutex

void on_signal(int) {
  const int saved = errno;
  const char byte = 1;
  if (write(g_pipe[1], &byte, 1) < 0) {
    // The pipe is full: a request is already waiting.
  }
  errno = saved;
}

void watch() {
  char byte;
  for (;;) {
    const ssize_t n = read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    g_requested.store(1);
    end_box_copies();
    std::lock_guard<std::mutex> lock(g_end_mutex);
    if (g_library_alive) KivEnd();
  }
}

}  // namespace

void termination_watch_start() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_pipe, O_CLOEXEC) != 0) return;
    fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGHUP: the terminal the game was started from closed, or its ssh
    // session dropped.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction old {};
      // A handler the program set itself stays; SDL leaves ours alone.
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) sigaction(sig, &action, nullptr);
    }
  });
}

void termination_watcher_run() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (g_pipe[0] >= 0) std::thread(watch).detach();
  });
}

bool termination_requested() { return g_requested.load() != 0; }

void termination_library_alive(bool alive) {
  std::lock_guard<std::mutex> lock(g_end_mutex);
  g_library_alive = alive;
}

void end_box_copies() {
  if (!modal_open()) return;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = 0;
  DIR* procs = opendir("/proc");
  if (!procs) return;
  const pid_t me = getpid();
  while (const dirent* e = readdir(procs)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || pid == me) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    // stat: pid (name) state ppid ...; the name may hold spaces.
    std::string stat;
    std::getline(std::ifstream(dir + "/stat"), stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != me) continue;
    // A program the game started is not a copy of it.
    char exe[4096];
    const ssize_t m = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
    if (m <= 0) continue;
    exe[m] = 0;
    if (std::strcmp(exe, self) == 0) kill(pid, SIGKILL);
  }
  closedir(procs);
}

}  // namespace kiv
