// Skip-mode throughput of the message window: read messages passed per
// second by the real game on the software device. A generated scenario of
// N messages with a name each is run three times: once with unread skipping
// allowed (which marks every message read), then with unread skipping off,
// so that only read text passes; a scenario without messages gives the
// start-up and shutdown time that is taken off. Needs an X display.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/skip_messages [MESSAGES]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "support/game_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// S[10] is kept in system.dat: 0 on the first run, 1 afterwards.
// With `frames_only`, each message is replaced by a bare frame (wait_frame)
// in skip mode, which measures what the frame loop and the software device
// cost without the message window.
std::string scenario(int messages, bool frames_only = false) {
  std::string s = ".entry main\nmain:\n";
  s += "        text_init 28, 120, 520, 1000, 150, 120, 478, 14\n";
  s += "        text_set_speed 30\n";
  // Skip mode is switched on with unread skipping allowed; from the second
  // run on, unread skipping is switched off again at once.
  s += "        set_skip_unread 1\n";
  s += "        skip_set 1\n";
  s += "        mov R1, S[10]\n";
  s += "        mov S[10], 1\n";
  s += "        jz go, R1\n";
  s += "        set_skip_unread 0\n";
  s += "go:     nop\n";
  s += "        mov S[11], 0\n";
  for (int i = 0; i < messages; ++i) {
    if (frames_only) {
      s += "        wait_frame\n";
      continue;
    }
    s += u8(u8"        text none, \"紗希\", \"これは既読のメッセージ、その") + std::to_string(i) +
         u8(u8"番目です。<rよ>読</r>み飛ばされます。\", 0\n");
    s += "        add S[11], 1\n";
  }
  s += "        game_end\n";
  return s;
}

bool install(const std::string& folder, int messages, bool frames_only = false) {
  rovel::assembler::Program p;
  std::vector<rovel::assembler::Error> errors;
  if (!rovel::assembler::assemble(scenario(messages, frames_only), "bench.rvs", &p, &errors)) {
    std::fprintf(stderr, "%s\n", errors.empty() ? "assembly failed" : errors[0].text().c_str());
    return false;
  }
  rovel_test::write_minimal_game(folder, "skip bench");
  rovel_test::write_bytes(folder + "/Script.src", p.script);
  rovel_test::write_bytes(folder + "/data/File.dat", p.file_table);
  rovel_test::write_bytes(folder + "/data/Text.dat", p.text_table);
  rovel_test::write_bytes(folder + "/data/Mem.dat", p.mem_table);
  rovel_test::write_bytes(folder + "/data/Point.dat", p.point_table);
  return true;
}

// Runs the game to its end; the wall time in seconds, or -1 when it failed.
double run_game(const std::string& root, const std::string& folder) {
  const std::string automation = root + "/run.txt";
  rovel_test::write_bytes(automation, "clock 16\nquit 200000\nreport " + root + "/report.txt\n");
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("KIV_MSGBOX", "no", 1);
    setenv("KIV_AUTOMATION", automation.c_str(), 1);
    const int fd = open((root + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    const std::string exe = std::string(ROVEL_BIN_DIR) + "/Rovel";
    execl(exe.c_str(), exe.c_str(), folder.c_str(), "/DIB", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string frames_of(const std::string& root) {
  FILE* f = std::fopen((root + "/report.txt").c_str(), "r");
  if (!f) return "?";
  char line[256];
  std::string frames = "?";
  while (std::fgets(line, sizeof(line), f))
    if (std::string(line).rfind("frames ", 0) == 0)
      frames = std::string(line + 7, std::strcspn(line + 7, "\n"));
  std::fclose(f);
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "skip_messages: needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  const int messages = argc > 1 ? std::atoi(argv[1]) : 2000;
  char dir[] = "/tmp/rovel-skip-bench-XXXXXX";
  const std::string root = mkdtemp(dir);
  mkdir((root + "/run").c_str(), 0700);
  const std::string game = root + "/game", empty = root + "/empty", bare = root + "/frames";
  if (!install(game, messages) || !install(empty, 0) || !install(bare, messages, true)) return 1;

  const double marking = run_game(root, game);
  const double empty_run = run_game(root, empty);
  const double skipping = run_game(root, game);
  const std::string frames = frames_of(root);
  const double bare_frames = run_game(root, bare);
  if (std::getenv("ROVEL_BENCH_KEEP"))
    std::printf("kept %s\n", root.c_str());
  else
    std::system(("rm -rf " + root).c_str());
  if (marking < 0 || empty_run < 0 || skipping < 0 || bare_frames < 0) {
    std::fprintf(stderr, "skip_messages: a run failed\n");
    return 1;
  }
  const double net = skipping - empty_run;
  std::printf("skip mode over %d read messages (name, ruby, 28 px built-in face, software device)\n",
              messages);
  std::printf("  first run (marks them read): %.3f s\n", marking);
  std::printf("  start-up and shutdown only:  %.3f s\n", empty_run);
  std::printf("  read messages in skip mode:  %.3f s, %s frames\n", skipping, frames.c_str());
  std::printf("  as many bare frames:         %.3f s\n", bare_frames);
  std::printf("  throughput: %.0f messages per second (one frame each)\n", net > 0 ? messages / net : 0.0);
  const double window = skipping - bare_frames;
  std::printf("  message window cost over a bare frame: %.3f ms per message\n",
              window > 0 ? 1000.0 * window / messages : 0.0);
  return 0;
}
