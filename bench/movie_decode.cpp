// Movie cost: a 1280x720 MPEG-1 clip (made by the ffmpeg command, 10 s at
// 30 frames a second, moving test pictures, with sound) decoded and
// converted to BGRA on one thread as fast as it goes, then shown as a
// full-screen movie sprite on the software device and on the OpenGL device
// (EGL surfaceless; llvmpipe under LIBGL_ALWAYS_SOFTWARE=1), one picture
// per frame. "cpu" is the whole process's processor time per frame (the
// decoder runs on a thread of its own), which a busy machine does not
// inflate.
//
//   movie_decode
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/core.h"
#include "kiv.h"
#include "render/device.h"
#include "render/render.h"
#include "video/player.h"
#include "video/video.h"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void show(const char* label, kiv::RenderDevice* device, const std::string& clip) {
  if (!device) {
    std::printf("%-28s not available\n", label);
    return;
  }
  kiv::memory_pool_create();
  if (!kiv::render_create(device, 64)) return;
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  KivSprite* s = KivMSpriteLoad(list, clip.c_str(), 10);
  if (s) {
    KivSpriteViewCtrl(s, 1);
    kiv::clock_set_fixed(1, 0);
    kiv::frame_clock_set(0);
    KivMSpritePlay(s, 0);
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    int frames = 0;
    for (uint32_t t = 0; KivMSpriteGetState(s) == 1 && t < 20000; t += 33, ++frames) {
      kiv::frame_clock_set(t);
      kiv::render_pass();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu0;
    std::printf("%-28s %5d frames  %7.1f fps  %6.2f ms/frame  cpu %6.2f ms/frame\n", label, frames,
                frames / wall, 1000 * wall / frames, 1000 * cpu / frames);
    KivSpriteRelease(list, s);
  }
  kiv::video_destroy();
  kiv::clock_set_fixed(0, 0);
  KivRenderUninit(list);
  kiv::render_destroy();
}

}  // namespace

int main() {
  char folder[] = "/tmp/movie_bench_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string clip = std::string(folder) + "/clip.mpg";
  const std::string make =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=30:d=10 "
      "-f lavfi -i sine=d=10 -c:v mpeg1video -b:v 8M -c:a mp2 -f mpeg " +
      clip;
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "movie_decode: the ffmpeg command could not make the clip\n");
    return 1;
  }
  std::string why;
  auto player = kiv::video::Player::open_file(clip.c_str(), &why);
  if (!player) {
    std::fprintf(stderr, "movie_decode: %s", why.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = cpu_seconds();
  const int frames = player->decode_all(nullptr);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu0;
  std::printf("%-28s %5d frames  %7.1f fps  %6.2f ms/frame  cpu %6.2f ms/frame\n", "decode+convert 1280x720",
              frames, frames / wall, 1000 * wall / frames, 1000 * cpu / frames);
  player.reset();

  kiv::DeviceSettings settings;
  std::unique_ptr<kiv::RenderDevice> soft(kiv::create_memory_soft_device(settings, 1280, 720));
  show("shown, software device", soft.get(), clip);
  std::unique_ptr<kiv::RenderDevice> gl(kiv::create_headless_gl_device(settings, 1280, 720));
  show("shown, OpenGL device", gl.get(), clip);
  std::system((std::string("rm -rf ") + folder).c_str());
  return 0;
}
