// CPU cost of an idle frame: the real frame loop at 60 frames per second with
// one empty task, for a few seconds of real time.
//
//   frame_idle [SECONDS] [soft|gl]
//
// "soft" uses the software device (on the SDL dummy video driver when there
// is no display); "gl" needs an X display (Xvfb is fine) and draws through
// OpenGL.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kiv.h"

namespace {

double cpu_seconds();
double wall_seconds();

// Start-up (threads, the window's first map) and the first seconds, in which
// the audio device is still open after start-up, are left out: the figure
// covers the steady frames of a game that shows a still picture in silence.
constexpr unsigned kWarmUpFrames = 330;
double g_seconds = 3.0;
uint32_t g_start = 0;
unsigned g_frames = 0;
double g_cpu0 = 0, g_cpu1 = 0, g_wall0 = 0, g_wall1 = 0;

void idle_task(void*) {
  ++g_frames;
  if (g_frames == kWarmUpFrames) {
    g_start = KivtimeGetTime();
    g_cpu0 = cpu_seconds();
    g_wall0 = wall_seconds();
  }
  if (g_frames > kWarmUpFrames && KivtimeGetTime() - g_start >= static_cast<uint32_t>(g_seconds * 1000)) {
    g_cpu1 = cpu_seconds();
    g_wall1 = wall_seconds();
    KivEnd();
  }
}

int start() {
  void* data = nullptr;
  return KivTaskCreate(idle_task, nullptr, 4, &data, 1, nullptr, "Idle") ? 1 : 0;
}

// The scheduler's own run-time count of every thread of the process, to the
// nanosecond (getrusage's figures are sampled at the timer tick, far too
// coarse for a few milliseconds over a run).
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double wall_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = std::atof(argv[1]);
  const bool gl = argc > 2 && std::strcmp(argv[2], "gl") == 0;
  if (!gl && !std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("KIV_MSGBOX", "ok", 1);
  // A machine without a sound card still has SDL's dummy audio device.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  unsetenv("KIV_AUTOMATION");

  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.start_proc = start;
  p.client_width = p.screen_width = 1280;
  p.client_height = p.screen_height = 720;
  if (!gl) p.system_flags &= ~kKivFlag3D;
  if (!KivInit(&p)) {
    std::fprintf(stderr, "frame_idle: the library did not start\n");
    return 1;
  }
  KivRun();
  const bool device_3d = Kiv3DIs() != 0;
  KivUninit();
  const unsigned frames = g_frames - kWarmUpFrames;
  const double cpu = g_cpu1 - g_cpu0, wall = g_wall1 - g_wall0;
  const double per_frame_us = frames ? cpu * 1e6 / frames : 0;
  std::printf("frame_idle (%s device): %u frames in %.2f s wall, %.3f s CPU\n",
              device_3d ? "OpenGL" : "software", frames, wall, cpu);
  std::printf("CPU per idle frame: %.1f us; at 60 fps that is %.2f%% of one core\n", per_frame_us,
              per_frame_us * 60 / 1e4);
  // The floor on this machine: a thread that only sleeps 16 ms at a time.
  const double base0 = cpu_seconds();
  for (unsigned i = 0; i < frames; ++i) {
    timespec t{0, 16000000};
    nanosleep(&t, nullptr);
  }
  const double base_us = frames ? (cpu_seconds() - base0) * 1e6 / frames : 0;
  std::printf("baseline: a bare 16 ms sleep costs %.1f us of CPU here (%.2f%% of one core at 60 a second)\n",
              base_us, base_us * 60 / 1e4);
  return 0;
}
