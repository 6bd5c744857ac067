// The bundled demo game, measured as a player runs it: the real Rovel on the
// demo built from demo/, driven by the automation harness, one process per
// run, timed from outside and accounted by the kernel (wait4's rusage of the
// finished game). Prints four figures and how each was taken:
//   start-up time to the first presented frame;
//   skip-mode throughput through the demo's text;
//   CPU while a message waits for a click (every thread's schedstat);
//   peak resident memory.
// Needs an X display:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/demo_bench [RUNS]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_time.h"

namespace {

using Clock = std::chrono::steady_clock;

// Messages of one visit: the first has 6, later ones 3 more at the shrine.
constexpr int kFirstVisitMessages = 6;
constexpr int kLaterVisitMessages = 9;
// Byte offset of system memory in system.dat (format word, system block,
// sound settings); the demo counts finished visits in S[0].
constexpr size_t kSystemMemoryOffset = 2 + 816 + 1008;

struct Run {
  bool ok = false;
  double wall = 0;       // s, from fork to the game's exit
  double first = -1;     // s, from fork to the watched file's appearance
  double cpu = 0;        // s, user + system
  long peak_rss_kb = 0;  // ru_maxrss
};

struct Bench {
  std::string root, game;
};

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One run of the game with `automation`; `watch` is a file whose appearance
// is timed (a capture the harness writes), and `on_watch` runs once it has
// appeared, with the game still running. Every run starts without saves.
Run run_game(const Bench& b, const std::string& automation, const std::string& device,
             const std::string& watch = "", const std::function<void(pid_t)>& on_watch = nullptr) {
  std::system(("rm -rf " + b.game + "/save " + b.root + "/data").c_str());
  if (!watch.empty()) unlink(watch.c_str());
  const std::string script = b.root + "/run.txt";
  std::ofstream(script) << automation;
  Run r;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", (b.root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (b.root + "/run").c_str(), 1);
    setenv("KIV_MSGBOX", "no", 1);
    setenv("KIV_AUTOMATION", script.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const int fd = open((b.root + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    const std::string exe = std::string(ROVEL_BIN_DIR) + "/Rovel";
    if (device.empty())
      execl(exe.c_str(), exe.c_str(), b.game.c_str(), static_cast<char*>(nullptr));
    else
      execl(exe.c_str(), exe.c_str(), b.game.c_str(), device.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, watch.empty() || r.first >= 0 ? 0 : WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) return r;
    if (exists(watch)) {
      r.first = std::chrono::duration<double>(Clock::now() - start).count();
      if (on_watch) on_watch(pid);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.peak_rss_kb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int32_t visits_finished(const Bench& b) {
  const std::string data = read_file(b.game + "/save/system.dat");
  int32_t v = 0;
  if (data.size() >= kSystemMemoryOffset + 4) std::memcpy(&v, data.data() + kSystemMemoryOffset, 4);
  return v;
}

const char* device_name(const std::string& device) { return device == "/DX" ? "OpenGL" : "software"; }

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "demo_bench: needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 5);
  char dir[] = "/tmp/rovel-demo-bench-XXXXXX";
  Bench b;
  b.root = mkdtemp(dir);
  b.game = b.root + "/game";
  mkdir((b.root + "/run").c_str(), 0700);
  const std::string build = std::string("bash ") + ROVEL_SOURCE_DIR + "/demo/build.sh " + b.game + " " +
                            ROVEL_BIN_DIR + "/rvtool >/dev/null";
  if (std::system(build.c_str()) != 0) {
    std::fprintf(stderr, "demo_bench: the demo did not build\n");
    return 1;
  }
  const std::vector<std::string> devices = {"/DIB", "/DX"};
  bool failed = false;
  long peak_kb[2] = {0, 0};

  std::printf("demo game, %d runs per figure where repeated; audio to SDL's dummy driver\n\n", runs);
  std::printf(
      "start-up to the first presented frame (fork of Rovel to the harness's capture of\n"
      "frame 1 appearing on disk, which it writes after presenting the frame; median of %d):\n",
      runs);
  const std::string shot = b.root + "/first.png";
  double bare_exit[2] = {0, 0};
  for (size_t d = 0; d < devices.size(); ++d) {
    std::vector<double> firsts, walls;
    for (int i = 0; i < runs; ++i) {
      const Run r = run_game(b, "clock 16\nat 1 capture " + shot + "\nquit 1\n", devices[d], shot);
      failed |= !r.ok || r.first < 0;
      firsts.push_back(r.first);
      walls.push_back(r.wall);
      peak_kb[d] = std::max(peak_kb[d], r.peak_rss_kb);
    }
    bare_exit[d] = median(walls);
    std::printf("  %-8s %7.1f ms   (whole run to exit: %.1f ms)\n", device_name(devices[d]),
                1000 * median(firsts), 1000 * bare_exit[d]);
  }

  // Ctrl held from the title on: every wait and message passes, and clicks
  // now and then leave the title menu and take the first visit's choice, so
  // the game goes round visit after visit; the demo counts the visits it
  // finishes in system memory.
  constexpr int kSkipFrames = 1500;
  std::printf(
      "\nskip throughput (fixed 16 ms clock, no pacing sleeps; Ctrl, the force-skip key, held for\n"
      "%d frames; messages of the finished visits over the run's wall time less a bare\n"
      "start-up-and-exit run):\n",
      kSkipFrames);
  for (size_t d = 0; d < devices.size(); ++d) {
    // The title menu's start button and the first visit's choice (its first
    // item) each take a click, the name entry an Enter: one of each every 20
    // frames.
    std::string input = "clock 16\nat 2 key down Ctrl\n";
    const auto click = [&](int f, const char* where) {
      input += "at " + std::to_string(f) + " mouse move " + where + "\nat " + std::to_string(f + 1) +
               " mouse down left\nat " + std::to_string(f + 2) + " mouse up left\n";
    };
    for (int f = 20; f + 12 < kSkipFrames; f += 20) {
      click(f, "640 430");
      input += "at " + std::to_string(f + 5) + " key down Enter\nat " + std::to_string(f + 6) +
               " key up Enter\n";  // the name entry waits for it
      click(f + 10, "640 228");
    }
    const Run r = run_game(b, input + "quit " + std::to_string(kSkipFrames) + "\n", devices[d]);
    failed |= !r.ok;
    peak_kb[d] = std::max(peak_kb[d], r.peak_rss_kb);
    const int32_t visits = visits_finished(b);
    const int messages = visits > 0 ? kFirstVisitMessages + (visits - 1) * kLaterVisitMessages : 0;
    const double net = r.wall - bare_exit[d];
    std::printf(
        "  %-8s %7.0f messages/s   (%d visits, %d messages, %.3f s; %.1f frames per message with\n"
        "           the demo's transitions and waits cut short)\n",
        device_name(devices[d]), net > 0 ? messages / net : 0.0, visits, messages, r.wall,
        messages > 0 ? static_cast<double>(kSkipFrames) / messages : 0.0);
  }

  // Real time, paced at 60 frames a second: a click at frame 20 skips the
  // opening movie (its fade-out ends by frame 85), the title's start button
  // is clicked at frame 110 and the offered name taken with Enter at 188;
  // Mina's first line has finished typing and her voice by frame 400. From
  // there to the end the game only waits for the click, the music playing
  // and the click-wait icon bobbing.
  constexpr int kWaitFrom = 450;
  constexpr double kSettle = 0.5, kSpan = 8.0;
  std::printf(
      "\nCPU while a message waits for a click (real clock, 60 frames/s pacing; schedstat of\n"
      "every thread of the game over %.0f s, from %.1f s after the harness's capture of frame %d):\n",
      kSpan, kSettle, kWaitFrom);
  for (size_t d = 0; d < devices.size(); ++d) {
    std::string clicks;
    for (int f = 14; f <= 22; ++f) clicks += "at " + std::to_string(f) + " mouse move 640 360\n";
    clicks += "at 20 mouse down left\nat 21 mouse up left\n";  // the movie
    for (int f = 104; f <= 112; ++f) clicks += "at " + std::to_string(f) + " mouse move 640 430\n";
    clicks += "at 110 mouse down left\nat 111 mouse up left\n";  // start
    clicks += "at 188 key down Enter\nat 189 key up Enter\n";    // the offered name, taken
    const std::string mark = b.root + "/waiting.png";
    double cpu = -1;
    const int last = kWaitFrom + static_cast<int>((kSettle + kSpan + 1.5) * 60);
    const Run r = run_game(
        b, clicks + "at " + std::to_string(kWaitFrom) + " capture " + mark + "\nquit " + std::to_string(last) + "\n",
        devices[d], mark, [&](pid_t pid) {
          std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
          const double before = bench::run_time(pid);
          std::this_thread::sleep_for(std::chrono::duration<double>(kSpan));
          const double after = bench::run_time(pid);
          if (before >= 0 && after >= before) cpu = after - before;
        });
    failed |= !r.ok || cpu < 0;
    peak_kb[d] = std::max(peak_kb[d], r.peak_rss_kb);
    std::printf("  %-8s %7.3f ms CPU per frame   (%.3f s CPU in %.0f s: %.2f %% of a core)\n", device_name(devices[d]),
                1000 * cpu / (kSpan * 60), cpu, kSpan, 100 * cpu / kSpan);
  }

  std::printf("\npeak resident memory (ru_maxrss of the game, the largest over all the runs above):\n");
  for (size_t d = 0; d < devices.size(); ++d)
    std::printf("  %-8s %7.1f MiB\n", device_name(devices[d]), peak_kb[d] / 1024.0);
  std::printf(
      "\n(the OpenGL device renders through whatever GL the display offers; under Xvfb that is\n"
      "Mesa's software rasteriser)\n");

  if (std::getenv("ROVEL_BENCH_KEEP"))
    std::printf("kept %s\n", b.root.c_str());
  else
    std::system(("rm -rf " + b.root).c_str());
  if (failed) {
    std::fprintf(stderr, "demo_bench: a run failed\n");
    return 1;
  }
  return 0;
}
