// The library's lifecycle driven in-process: threads, the frame loop, the
// close question, shutdown from every thread, and the render lock. The SDL
// dummy video driver stands in for a display.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "kiv.h"

namespace {

// Procedures are plain function pointers, so what they see lives here.
struct Seen {
  std::thread::id start_thread;
  std::thread::id task_thread;
  std::thread::id work_thread;
  std::thread::id window_call_thread;
  std::atomic<int> task_calls{0};
  std::atomic<int> release_calls{0};
  std::atomic<int> window_calls{0};
  std::vector<uint32_t> event_flags;  // per task call
  std::vector<uint32_t> clocks;       // per task call
  int end_at = 0;                     // task call that ends the game
  int end_how = 0;                    // 0 KivEnd, 1 from a work callback
  int full_screen_seen = -1;
  uint32_t end_after_ms = 0;
  uint32_t start_clock = 0;
};
Seen* g_seen = nullptr;

void work_ends(int) {
  g_seen->work_thread = std::this_thread::get_id();
  KivEnd();
}

void window_call(int value) {
  g_seen->window_call_thread = std::this_thread::get_id();
  g_seen->window_calls += value;
}

void task_release(void*) { ++g_seen->release_calls; }

void task_frame(void*) {
  Seen& s = *g_seen;
  s.task_thread = std::this_thread::get_id();
  const int n = ++s.task_calls;
  if (n == 1) s.start_clock = KivtimeGetTime();
  s.event_flags.push_back(KivInputGetKeyEx());
  s.clocks.push_back(KivtimeGetTime());
  if (n == 3) KivAttachProcess(window_call, 5);
  if (n == 10) s.full_screen_seen = KivCheckWindowMode();
  if (s.end_after_ms && KivtimeGetTime() - s.start_clock >= s.end_after_ms) KivEnd();
  if (s.end_at && n == s.end_at) {
    if (s.end_how == 1)
      KivAttachWorkProcess(work_ends, 0);
    else
      KivEnd();
  }
}

int start_with_task() {
  g_seen->start_thread = std::this_thread::get_id();
  void* data = nullptr;
  return KivTaskCreate(task_frame, task_release, 16, &data, 1, nullptr, "Probe") ? 1 : 0;
}

int start_refuses() {
  g_seen->start_thread = std::this_thread::get_id();
  return 0;
}

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    seen_ = std::make_unique<Seen>();
    g_seen = seen_.get();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("KIV_MSGBOX", "no", 1);
    unsetenv("KIV_AUTOMATION");
    char dir[] = "/tmp/kiv-life-XXXXXX";
    folder_ = mkdtemp(dir);
  }
  void TearDown() override {
    KivUninit();
    unsetenv("KIV_AUTOMATION");
    std::system(("rm -rf " + folder_).c_str());
    g_seen = nullptr;
  }

  KivSystemParameters params(KivStartProc start) {
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.start_proc = start;
    p.system_flags &= ~kKivFlag3D;  // the dummy driver has no OpenGL
    p.client_width = p.screen_width = 320;
    p.client_height = p.screen_height = 240;
    p.instance = const_cast<char*>(folder_.c_str());
    return p;
  }

  void automation(const std::string& text) {
    const std::string path = folder_ + "/automation.txt";
    std::ofstream(path) << text;
    setenv("KIV_AUTOMATION", path.c_str(), 1);
  }

  std::string read(const std::string& name) {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::unique_ptr<Seen> seen_;
  std::string folder_;
};

TEST_F(Lifecycle, InitRefusesAnEmptyClient) {
  for (auto [w, h] : {std::pair{0, 600}, std::pair{960, 0}}) {
    KivSystemParameters p = params(start_with_task);
    p.client_width = w;
    p.client_height = h;
    EXPECT_EQ(KivInit(&p), 0);
    EXPECT_EQ(KivGetWindowHandle(), nullptr);
    EXPECT_EQ(KivUninit(), 0);
  }
}

TEST_F(Lifecycle, StartProcedureRefusingEndsTheRun) {
  KivSystemParameters p = params(start_refuses);
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  EXPECT_NE(g_seen->start_thread, std::this_thread::get_id());
  EXPECT_EQ(IsSystemEnd(), 1);
  EXPECT_EQ(KivUninit(), 1);
  EXPECT_EQ(KivUninit(), 0);
}

// Ending from a task or from a work callback must not wait on the caller's
// own thread: both return from KivRun, with every thread joined.
TEST_F(Lifecycle, EndFromTaskOrWorkCallback) {
  for (int how : {0, 1}) {
    SCOPED_TRACE(how);
    seen_ = std::make_unique<Seen>();
    g_seen = seen_.get();
    g_seen->end_at = 6;
    g_seen->end_how = how;
    KivSystemParameters p = params(start_with_task);
    ASSERT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    const auto main_thread = std::this_thread::get_id();
    EXPECT_EQ(g_seen->task_thread, g_seen->start_thread);
    EXPECT_NE(g_seen->task_thread, main_thread);
    if (how == 1) {
      EXPECT_NE(g_seen->work_thread, main_thread);
      EXPECT_NE(g_seen->work_thread, g_seen->task_thread);
    }
    // The callback given to the window thread ran there.
    EXPECT_EQ(g_seen->window_calls, 5);
    EXPECT_EQ(g_seen->window_call_thread, main_thread);
    // Once stopped, nothing more is accepted, and a second end changes nothing.
    EXPECT_EQ(KivAttachWorkProcess(work_ends, 0), 0);
    KivEnd();
    EXPECT_EQ(g_seen->release_calls, 0);
    EXPECT_EQ(KivUninit(), 1);
    EXPECT_EQ(g_seen->release_calls, 1);
    EXPECT_GE(g_seen->task_calls, 6);
  }
}

TEST_F(Lifecycle, CloseQuestionNoKeepsRunningYesEnds) {
  setenv("KIV_MSGBOX", "no,yes", 1);
  automation("clock 16\nat 5 close\nat 10 close\n");
  KivSystemParameters p = params(start_with_task);
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  // Frames 1-9 ran their tasks; the "yes" at the start of frame 10 ended it.
  EXPECT_EQ(g_seen->task_calls, 9);
  EXPECT_EQ(KivUninit(), 1);
  EXPECT_EQ(g_seen->release_calls, 1);
}

// System flag 0x4 lets the screen saver start; without it the screen stays
// on while the game runs.
TEST_F(Lifecycle, ScreenSaverRunsOnlyWhenTheFlagAllowsIt) {
  for (uint32_t flags : {0x441Bu, 0x441Fu, 0x441Bu}) {
    SCOPED_TRACE(flags);
    KivSystemParameters p = params(start_with_task);
    p.system_flags = flags;
    ASSERT_EQ(KivInit(&p), 1);
    EXPECT_EQ(SDL_IsScreenSaverEnabled() == SDL_TRUE, (flags & kKivFlagScreenSaver) != 0);
    EXPECT_EQ(KivUninit(), 1);
  }
}

TEST_F(Lifecycle, InactiveWindowPausesTasksUnlessAllowed) {
  struct Case {
    uint32_t flags;
    int passes;
  };
  for (const Case& c : {Case{0x441A, 4}, Case{0x441B, 20}}) {
    SCOPED_TRACE(c.flags);
    seen_ = std::make_unique<Seen>();
    g_seen = seen_.get();
    const std::string report = folder_ + "/report.txt";
    automation("clock 16\nat 5 focus lost\nquit 20\nreport " + report + "\n");
    KivSystemParameters p = params(start_with_task);
    p.system_flags = c.flags;
    ASSERT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    EXPECT_EQ(KivUninit(), 1);
    EXPECT_EQ(g_seen->task_calls, c.passes);
    const std::string text = read("report.txt");
    EXPECT_NE(text.find("task_passes " + std::to_string(c.passes) + "\n"), std::string::npos) << text;
    // Frames went on being drawn either way.
    unsigned frames = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "frames %u", &frames), 1);
    EXPECT_GE(frames, 20u);
  }
}

TEST_F(Lifecycle, AltEnterRaisesTheModeToggleForOneFrame) {
  automation(
      "clock 16\nat 3 key down Alt\nat 3 key down Enter\nat 4 key up Enter\nat 4 key up Alt\n"
      "at 6 key down Enter\nquit 8\n");
  KivSystemParameters p = params(start_with_task);
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  EXPECT_EQ(KivUninit(), 1);
  ASSERT_EQ(g_seen->event_flags.size(), 8u);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(g_seen->event_flags[i], i == 3 ? kKivEventModeToggle : 0u) << "frame " << i + 1;
}

TEST_F(Lifecycle, FixedClockAdvancesOneStepPerFrame) {
  automation("clock 20 5000\nquit 5\n");
  KivSystemParameters p = params(start_with_task);
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  EXPECT_EQ(KivUninit(), 1);
  EXPECT_EQ(g_seen->clocks, (std::vector<uint32_t>{5020, 5040, 5060, 5080, 5100}));
}

// Frame pacing decides the rate: on the simulated clock, two seconds at 60
// frames per second give about 62.5 passes a second (a 16 ms period).
TEST_F(Lifecycle, PacingHoldsTheFrameRate) {
  struct Case {
    int fps;
    int mode;
    int low, high;
  };
  for (const Case& c :
       {Case{60, 2, 120, 126}, Case{30, 2, 60, 62}, Case{0, 2, 1990, 2001}, Case{60, 0, 1990, 2001}}) {
    SCOPED_TRACE(c.fps);
    seen_ = std::make_unique<Seen>();
    g_seen = seen_.get();
    g_seen->end_after_ms = 2000;
    automation("clock sim 1000\n");
    KivSystemParameters p = params(start_with_task);
    p.frame_rate = c.fps;
    p.pacing_mode = c.mode;
    ASSERT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    EXPECT_EQ(KivUninit(), 1);
    EXPECT_GE(g_seen->task_calls, c.low);
    EXPECT_LE(g_seen->task_calls, c.high);
  }
}

TEST_F(Lifecycle, ClientAsLargeAsTheDesktopStartsFullScreen) {
  automation("clock 16\nquit 12\n");
  KivSystemParameters p = params(start_with_task);
  int w = 0, h = 0;
  {
    int centre[2];
    KivWindowGetPosCenter(centre, 0, 0);
    w = centre[0] * 2;
    h = centre[1] * 2;
  }
  ASSERT_GT(w, 0);
  p.client_width = p.screen_width = w;
  p.client_height = p.screen_height = h;
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  EXPECT_EQ(g_seen->full_screen_seen, 1);
  EXPECT_EQ(KivUninit(), 1);
}

TEST(Pacing, SleepFollowsModeRateAndElapsedTime) {
  struct Case {
    int mode;
    uint32_t fps;
    uint32_t elapsed;
    uint32_t sleep;
  };
  const Case cases[] = {
      {2, 60, 5, 11}, {2, 60, 20, 1},         {2, 60, 16, 0}, {2, 60, 0, 16},  {1, 60, 5, 1},
      {0, 60, 5, 1},  {2, 0xFFFFFFFFu, 0, 1}, {2, 0, 0, 1},   {2, 30, 10, 23}, {3, 60, 5, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kiv::pacing_sleep_ms(c.mode, c.fps, c.elapsed), c.sleep)
        << "mode " << c.mode << " fps " << c.fps << " elapsed " << c.elapsed;
}

// The task pass and a work-thread callback both change the same plain
// counter under the render lock; no update may be lost.
std::atomic<bool> g_work_done{false};
int g_shared = 0;
constexpr int kRounds = 300;

void bump_shared() {
  const int v = g_shared;
  std::this_thread::yield();
  g_shared = v + 1;
}

void work_bumps(int) {
  for (int i = 0; i < kRounds; ++i) {
    KivRenderLockWait();
    KivRenderLock();
    bump_shared();
    KivRenderUnlock();
  }
  g_work_done = true;
}

int g_task_bumps = 0;
void task_bumps(void*) {
  if (g_task_bumps == 0) KivAttachWorkProcess(work_bumps, 0);
  bump_shared();  // the frame loop holds the lock around every task
  ++g_task_bumps;
  if (g_work_done && g_task_bumps >= kRounds) KivEnd();
}

int start_bumps() {
  void* data = nullptr;
  return KivTaskCreate(task_bumps, nullptr, 4, &data, 1, nullptr, "Bump") ? 1 : 0;
}

TEST_F(Lifecycle, RenderLockKeepsWorkAndTasksApart) {
  g_shared = 0;
  g_task_bumps = 0;
  g_work_done = false;
  automation("clock 1\n");
  KivSystemParameters p = params(start_bumps);
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  EXPECT_EQ(KivUninit(), 1);
  EXPECT_EQ(g_shared, g_task_bumps + kRounds);
}

// Debug mode reports allocations still outstanding at shutdown in the log.
void* g_leak = nullptr;
int start_leaks() {
  g_leak = KivMemoryAlloc(32, 0);
  return 0;
}
int start_clean() {
  KivMemoryFree(KivMemoryAlloc(32, 1));
  return 0;
}

TEST_F(Lifecycle, DebugRunReportsLeaksInTheLog) {
  const std::string line = reinterpret_cast<const char*>(u8"メモリの解放忘れが 1 個あります\r\n");
  for (bool leak : {false, true}) {
    SCOPED_TRACE(leak);
    KivSystemParameters p = params(leak ? start_leaks : start_clean);
    p.debug = 1;
    ASSERT_EQ(KivInit(&p), 1);
    KivRun();
    ASSERT_EQ(KivUninit(), 1);
    const std::string log = read("_KIV_DEBUG_REPORT_/log.txt");
    EXPECT_EQ(log.find(reinterpret_cast<const char*>(u8"メモリの解放忘れ")) != std::string::npos, leak)
        << log;
    if (leak) EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  KivMemoryFree(g_leak);
}

}  // namespace
