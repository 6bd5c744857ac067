// An X screen of a test's own (Xvfb): nothing else shares its pointer, and
// with a window manager (openbox) on it a full-screen request changes the
// real window, which the shared test screen, unmanaged, never does.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace rovel_test {

class OwnScreen {
 public:
  OwnScreen(int width, int height, bool window_manager = true) {
    int ready[2];
    if (pipe(ready) != 0) return;
    server_ = fork();
    if (server_ == 0) {
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      quiet();
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    if (!window_manager) {
      ready_ = true;
      return;
    }
    // The window manager names itself on the root window as soon as it holds
    // the screen, well before it listens: a window mapped in between can have
    // its map request read and then left unanswered, and SDL waits for the
    // map for ever. The command it runs once it has started tells when it is
    // ready.
    char folder[] = "/tmp/kiv-wm-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    const std::string started = folder_ + "/started";
    const std::string startup = "touch " + started;
    manager_ = fork();
    if (manager_ == 0) {
      setenv("DISPLAY", display_.c_str(), 1);
      quiet();
      execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 3000 && !ready_; ++i) {
      ready_ = access(started.c_str(), F_OK) == 0 &&
               query("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~OwnScreen() {
    for (pid_t p : {manager_, server_}) {
      if (p <= 0) continue;
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
    if (!folder_.empty()) {
      unlink((folder_ + "/started").c_str());
      rmdir(folder_.c_str());
    }
  }
  OwnScreen(const OwnScreen&) = delete;
  OwnScreen& operator=(const OwnScreen&) = delete;

  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }
  // The X server's process (benchmarks count its CPU too).
  pid_t server_pid() const { return server_; }

  // What `command` prints on this screen.
  std::string query(const std::string& command) const {
    std::string out;
    FILE* p = popen(("DISPLAY=" + display_ + " " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
  }
  // What the screen holds, for a failure message.
  std::string tree() const { return display_ + ":\n" + query("xwininfo -root -tree | head -40"); }
  // "WxH" of the top-level window titled `title` as the X server has it; ""
  // while there is none.
  std::string window_size(const std::string& title) const {
    std::istringstream tree(query("xwininfo -root -tree"));
    std::string line;
    while (std::getline(tree, line)) {
      if (line.find("\"" + title + "\":") == std::string::npos) continue;
      std::istringstream words(line.substr(line.find(')') + 1));
      std::string geometry;
      words >> geometry;  // WxH+X+Y
      return geometry.substr(0, geometry.find('+'));
    }
    return "";
  }

 private:
  static void quiet() {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
  }

  pid_t server_ = -1, manager_ = -1;
  std::string display_, folder_;
  bool ready_ = false;
};

}  // namespace rovel_test
