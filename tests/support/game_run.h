// Runs the real Rovel binary on a generated game folder, with its own data
// home and lock folder so that tests running in parallel never meet.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/game_folder.h"
#include "support/own_screen.h"

namespace rovel_test {

inline const std::string kBin = ROVEL_BIN_DIR;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline uint32_t u32_at(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

// Makes `folder`, whose mode bits were taken away, read-only for the calling
// process and what it starts even when it is root, whom mode bits do not
// stop: a read-only bind mount of the folder in a mount namespace of the
// process's own, which nothing outside it sees and which ends with it.
// False, saying why on standard error, when that cannot be had.
inline bool make_folder_read_only(const std::string& folder) {
  if (geteuid() != 0) return access(folder.c_str(), W_OK) != 0;
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    std::fprintf(stderr, "cannot make %s read-only for root: a mount namespace needs CAP_SYS_ADMIN (%s)\n",
                 folder.c_str(), std::strerror(errno));
    return false;
  }
  return access(folder.c_str(), W_OK) != 0;
}

// Every entry under `folder` with its size and modification time, one a
// line in a stable order: two listings differ when anything was written.
inline std::string folder_listing(const std::string& folder) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    lines.push_back(it->path().string() + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

struct Result {
  int code = -1;
  std::string err;
};

class Game {
 public:
  explicit Game(const std::string& caption = "テストゲーム") {
    char dir[] = "/tmp/rovel-e2e-XXXXXX";
    root_ = mkdtemp(dir);
    folder_ = root_ + "/game";
    mkdir((root_ + "/run").c_str(), 0700);
    rovel_test::write_minimal_game(folder_, caption);
  }
  ~Game() { std::system(("chmod -R u+w " + root_ + " 2>/dev/null; rm -rf " + root_).c_str()); }

  const std::string& folder() const { return folder_; }
  // Later runs see the game folder read-only (make_folder_read_only).
  void read_only() {
    std::system(("chmod -R a-w '" + folder_ + "'").c_str());
    read_only_ = true;
  }
  // The per-user folder the game writes in when its folder is read-only.
  std::string data_folder(const std::string& company, const std::string& product) const {
    return root_ + "/data/rovel/" + company + "/" + product;
  }
  std::string save(const std::string& name) const { return folder_ + "/save/" + name; }
  std::string report_path() const { return root_ + "/report.txt"; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }
  void automation(const std::string& text) const { std::ofstream(root_ + "/run.txt") << text; }

  std::map<std::string, std::string> report() const {
    std::map<std::string, std::string> values;
    std::istringstream in(read_file(report_path()));
    std::string line;
    while (std::getline(in, line)) {
      const size_t space = line.rfind(' ');
      if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
    }
    return values;
  }

  pid_t start(const std::vector<std::string>& args, const std::string& answers,
              const std::string& exe = kBin + "/Rovel", const std::map<std::string, std::string>& env = {}) {
    const std::string err = root_ + "/stderr" + std::to_string(runs_++) + ".txt";
    last_err_ = err;
    // Each game gets an X screen of its own, so that games run side by side
    // never share a pointer, a focus or a full-screen switch: on an X
    // display, unless the test names the display itself.
    std::string display;
    if (std::getenv("DISPLAY") && !env.count("DISPLAY")) {
      if (!screen_) screen_ = std::make_unique<OwnScreen>(1920, 1080, false);
      if (screen_->ready())
        display = screen_->display();
      else
        ADD_FAILURE() << "Xvfb did not start a screen for the game (scripts/deps.sh installs it)";
    }
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
      setenv("KIV_MSGBOX", answers.c_str(), 1);
      setenv("KIV_AUTOMATION", (root_ + "/run.txt").c_str(), 1);
      if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      if (read_only_ && !make_folder_read_only(folder_)) _exit(125);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  // Waits for the process; a run that hangs is killed and fails the test:
  // after 60 s, or the seconds in ROVEL_TEST_RUN_SECONDS (the Wayland run at
  // output scale 2 draws four times the pixels on a software rasteriser).
  Result wait(pid_t pid) {
    Result r;
    int status = 0;
    const char* limit = std::getenv("ROVEL_TEST_RUN_SECONDS");
    const int seconds = limit && std::atoi(limit) > 0 ? std::atoi(limit) : 60;
    for (int i = 0; i < seconds * 100; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.err = read_file(last_err_);
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "Rovel did not end within " << seconds << " s";
    r.err = read_file(last_err_);
    return r;
  }

  Result run(const std::vector<std::string>& args, const std::string& answers = "no",
             const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> all{folder_};
    all.insert(all.end(), args.begin(), args.end());
    return wait(start(all, answers, kBin + "/Rovel", env));
  }

  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::string folder_;
  std::string last_err_;
  int runs_ = 0;
  bool read_only_ = false;
  std::unique_ptr<OwnScreen> screen_;
};

}  // namespace rovel_test
