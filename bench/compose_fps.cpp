// Frame composition speed: N full-screen 1280x720 alpha-blended layers plus
// 20 small sprites, on the software device and on the OpenGL device (EGL
// surfaceless; llvmpipe under LIBGL_ALWAYS_SOFTWARE=1), with and without
// keeping a copy of each frame for capture. Each scene runs with the top
// layer's colour changing every frame (the whole screen is composed again),
// with one small sprite moving (the software device recomposes only what
// changed), and unchanged (nothing is composed). Last, the software device
// with a 512x512 sprite turned 30 degrees at scale 1.5, and presenting into a
// 1920x1080 window with smooth stretching. "cpu" is the frame
// thread's processor time, which a busy machine does not inflate; the OpenGL
// device under llvmpipe also works on threads of its own.
//
//   compose_fps [SECONDS_PER_CASE]
#include <epoxy/gl.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/core.h"
#include "format/picture.h"
#include "kiv.h"
#include "render/device.h"
#include "render/render.h"

namespace {

// What changes from one frame to the next: a top layer's colour (the whole
// screen is composed again), one small sprite's position, or nothing.
enum class Change { kWhole, kSmall, kNone };

struct Result {
  double ms = 0;
  double cpu_ms = 0;  // this thread's processor time: what the frame costs on a busy machine
  int frames = 0;
};

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
}

class Bench {
 public:
  Bench(bool gl, bool keep, int window_width = 1280, int window_height = 720) {
    kiv::DeviceSettings s;
    s.keep_frames = keep;
    gl_ = gl;
    s.smooth = window_width != 1280;
    device_.reset(gl ? kiv::create_headless_gl_device(s, window_width, window_height)
                     : kiv::create_memory_soft_device(s, window_width, window_height));
    if (!device_ || !kiv::render_create(device_.get(), 512)) {
      device_.reset();
      return;
    }
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
  }
  ~Bench() {
    if (list_) KivRenderUninit(list_);
    kiv::render_destroy();
  }
  bool ok() const { return device_ != nullptr; }

  void build(int layers, bool turned) {
    static const rovel::format::Picture photo = rovel::format::sample_photo(1280, 720);
    for (int i = 0; i < layers; ++i) {
      KivSprite* s = KivSpriteCreate(list_, 1280, 720, 1000 - i);
      int pitch = 0;
      uint32_t* p = KivSpriteLock(s, &pitch, nullptr);
      for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
          const uint32_t v = photo.at((x + 97 * i) % 1280, y);
          // The first layer is the opaque background; the rest are see-through.
          p[y * pitch + x] =
              i == 0 ? v : ((v & 0x00FFFFFFu) | static_cast<uint32_t>(0x60 + 16 * (i % 8)) << 24);
        }
      KivSpriteUnlock(s);
      KivSpriteViewCtrl(s, 1);
      top_layer_ = s;
    }
    for (int i = 0; i < 20; ++i) {
      KivSprite* s = KivSpriteCreate(list_, 64, 64, 100 - i);
      KivSpritePaint(s, nullptr, 0xC0000000u | static_cast<uint32_t>(i * 0x0B1D2F));
      KivSpriteSetPos(s, static_cast<float>(60 * i), static_cast<float>(30 * i), 0);
      KivSpriteViewCtrl(s, 1);
      if (i == 0) mover_ = s;
    }
    if (turned) {
      KivSprite* s = KivSpriteCreate(list_, 512, 512, 50);
      KivSpritePaint(s, nullptr, 0xE0C08040u);
      KivSpriteSetPos(s, 384, 104, 0);
      KivSpriteSetRotate(s, 43);  // 30 degrees in 1/512 turns
      KivSpriteSetScale(s, 1.5f);
      KivSpriteViewCtrl(s, 1);
    }
  }

  Result run(double seconds, Change change) {
    for (int i = 0; i < 5; ++i) frame(change, i);
    Result r;
    const double cpu_start = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    while (elapsed < seconds || r.frames < 10) {
      frame(change, r.frames);
      ++r.frames;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    r.ms = elapsed * 1000 / r.frames;
    r.cpu_ms = (thread_cpu_ms() - cpu_start) / r.frames;
    return r;
  }

 private:
  void frame(Change change, int n) {
    if (change == Change::kSmall) KivSpriteSetPos(mover_, static_cast<float>(n % 600), 10, 0);
    if (change == Change::kWhole) KivSpriteSetColor(top_layer_, n % 2 ? 0xFFFFFFFFu : 0xF0FFFFFFu);
    kiv::render_pass();
    if (gl_) glFinish();
  }

  bool gl_ = false;
  std::unique_ptr<kiv::RenderDevice> device_;
  KivRenderList* list_ = nullptr;
  KivSprite* mover_ = nullptr;
  KivSprite* top_layer_ = nullptr;
};

void line(const char* device, int layers, const char* what, const Result& r) {
  std::printf("%-30s %2d layers %-22s %7.2f ms/frame %7.1f fps  %7.2f ms cpu (%d frames)\n", device, layers,
              what, r.ms, 1000 / r.ms, r.cpu_ms, r.frames);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.5;
  kiv::memory_pool_create();
  std::printf(
      "compose_fps: 1280x720, N alpha-blended full-screen layers (the first opaque) + 20 64x64 sprites\n");
  struct Device {
    const char* name;
    bool gl;
    bool keep;
  };
  const Device devices[] = {{"software", false, true},
                            {"OpenGL (EGL) with frame copy", true, true},
                            {"OpenGL (EGL) without copy", true, false}};
  for (const Device& d : devices) {
    for (int layers : {1, 4, 8, 16}) {
      Bench b(d.gl, d.keep);
      if (!b.ok()) {
        std::printf("%-30s not available\n", d.name);
        break;
      }
      b.build(layers, false);
      line(d.name, layers, "every layer changing", b.run(seconds, Change::kWhole));
      line(d.name, layers, "one sprite moving", b.run(seconds, Change::kSmall));
      if (layers == 8) line(d.name, layers, "unchanged", b.run(seconds / 3, Change::kNone));
    }
  }
  {
    Bench b(false, true);
    b.build(8, true);
    line("software", 8, "+512x512 turned 30deg", b.run(seconds, Change::kWhole));
  }
  {
    // A 1920x1080 window: the smooth stretch into it on every present.
    Bench b(false, true, 1920, 1080);
    if (b.ok()) {
      b.build(8, false);
      line("software, smooth to 1920x1080", 8, "one sprite moving", b.run(seconds, Change::kSmall));
    }
  }
  return 0;
}
