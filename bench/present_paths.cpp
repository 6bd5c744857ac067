// Ways to present a changed part of the 1280x720 screen into a larger
// window, as the software device could (no GPU): what each costs the game
// and the X server per present. On an Xvfb of its own (1920x1080, then
// 3840x2160), a window the screen's size, the picture bilinear-scaled:
//   cpu part  - the part stretched by the device's own scaler
//               (kiv::soft::stretch) to its whole output pixels and sent
//               with XShmPutImage (what the device does);
//   xrender   - the unscaled part sent with XShmPutImage into a pixmap of
//               the screen's size, and the server scales it onto the window
//               (XRenderComposite, a scale transform, the bilinear filter);
//   cpu whole - the whole screen stretched and sent (the way before).
// For each: a star's part (12x12 screen pixels), a line of text
// (1040x40) and the whole screen; 200 presents, each followed by XSync;
// the game's CPU from its own clock (CLOCK_PROCESS_CPUTIME_ID), the
// server's from /proc/PID/task/*/schedstat.
//
//   build/bench/present_paths      (needs Xvfb; no DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "process_time.h"
#include "render/soft_pixels.h"
#include "support/own_screen.h"

namespace {

constexpr int kSw = 1280, kSh = 720, kPresents = 200;

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A shared-memory image of w x h 32-bit pixels attached to the server.
struct ShmImage {
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  bool make(Display* d, int w, int h) {
    image = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, nullptr, &info, w, h);
    if (!image) return false;
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
    if (info.shmid < 0) return false;
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    const bool ok = XShmAttach(d, &info);
    XSync(d, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    return ok;
  }
  uint32_t* pixels() { return reinterpret_cast<uint32_t*>(image->data); }
  int pitch() const { return image->bytes_per_line / 4; }
};

struct Cost {
  double game_us = 0, server_us = 0;
};

}  // namespace

int main() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf(
      "per present, microseconds of CPU (the game | the X server), %d presents each followed by XSync;\n"
      "a 1280x720 screen bilinear-scaled into a window of the X screen's size:\n",
      kPresents);
  std::vector<uint32_t> frame(static_cast<size_t>(kSw) * kSh);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  struct Part {
    const char* name;
    KivRect rect;
  };
  const Part parts[] = {{"star 12x12", {236, 88, 248, 100}},
                        {"text line 1040x40", {120, 560, 1160, 600}},
                        {"whole screen", {0, 0, kSw, kSh}}};
  for (const auto& [ww, wh] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    rovel_test::OwnScreen screen(ww, wh, false);
    Display* d = screen.ready() ? XOpenDisplay(screen.display().c_str()) : nullptr;
    int base = 0, error = 0;
    if (!d || !XShmQueryExtension(d) || !XRenderQueryExtension(d, &base, &error)) {
      std::fprintf(stderr, "present_paths: no Xvfb with MIT-SHM and RENDER\n");
      return 1;
    }
    const int s = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    const Window w = XCreateWindow(d, RootWindow(d, s), 0, 0, ww, wh, 0, 24, InputOutput, DefaultVisual(d, s),
                                   CWOverrideRedirect, &a);
    XMapWindow(d, w);
    const GC gc = XCreateGC(d, w, 0, nullptr);
    ShmImage out, in;
    if (!out.make(d, ww, wh) || !in.make(d, kSw, kSh)) {
      std::fprintf(stderr, "present_paths: shared memory images failed\n");
      return 1;
    }
    // The server's side of the xrender way: the screen in a pixmap, scaled
    // onto the window.
    const Pixmap pixmap = XCreatePixmap(d, w, kSw, kSh, 24);
    XRenderPictFormat* format = XRenderFindVisualFormat(d, DefaultVisual(d, s));
    const Picture source = XRenderCreatePicture(d, pixmap, format, 0, nullptr);
    const Picture target = XRenderCreatePicture(d, w, format, 0, nullptr);
    XTransform t{};
    t.matrix[0][0] = XDoubleToFixed(static_cast<double>(kSw) / ww);
    t.matrix[1][1] = XDoubleToFixed(static_cast<double>(kSh) / wh);
    t.matrix[2][2] = XDoubleToFixed(1);
    XRenderSetPictureTransform(d, source, &t);
    XRenderSetPictureFilter(d, source, FilterBilinear, nullptr, 0);
    for (int y = 0; y < kSh; ++y)
      std::copy_n(frame.data() + static_cast<size_t>(y) * kSw, kSw,
                  in.pixels() + static_cast<size_t>(y) * in.pitch());
    XShmPutImage(d, pixmap, gc, in.image, 0, 0, 0, 0, kSw, kSh, False);
    XSync(d, False);
    const KivRect to{0, 0, ww, wh};

    std::printf("\n%dx%d window (scale %.1f):\n", ww, wh, static_cast<double>(ww) / kSw);
    for (const Part& p : parts) {
      const KivRect area = kiv::soft::stretched_area(p.rect, kSw, kSh, to);
      const KivRect o{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, ww),
                      std::min(area.bottom, wh)};
      const auto measure = [&](auto&& present) {
        Cost c;
        const double g0 = cpu_now(), s0 = bench::run_time(screen.server_pid());
        for (int i = 0; i < kPresents; ++i) {
          frame[static_cast<size_t>(p.rect.top) * kSw + p.rect.left] ^= static_cast<uint32_t>(i);
          present();
          XSync(d, False);
        }
        c.game_us = (cpu_now() - g0) * 1e6 / kPresents;
        c.server_us = (bench::run_time(screen.server_pid()) - s0) * 1e6 / kPresents;
        return c;
      };
      const Cost cpu_part = measure([&] {
        kiv::soft::stretch(frame.data(), kSw, kSh, out.pixels(), out.pitch(), ww, wh, to, true, &o);
        XShmPutImage(d, w, gc, out.image, o.left, o.top, o.left, o.top, o.right - o.left, o.bottom - o.top,
                     False);
      });
      const Cost xrender = measure([&] {
        const KivRect& r = p.rect;
        for (int y = r.top; y < r.bottom; ++y)
          std::copy_n(frame.data() + static_cast<size_t>(y) * kSw + r.left, r.right - r.left,
                      in.pixels() + static_cast<size_t>(y) * in.pitch() + r.left);
        XShmPutImage(d, pixmap, gc, in.image, r.left, r.top, r.left, r.top, r.right - r.left,
                     r.bottom - r.top, False);
        XRenderComposite(d, PictOpSrc, source, None, target, o.left, o.top, 0, 0, o.left, o.top,
                         o.right - o.left, o.bottom - o.top);
      });
      const Cost whole = measure([&] {
        kiv::soft::stretch(frame.data(), kSw, kSh, out.pixels(), out.pitch(), ww, wh, to, true);
        XShmPutImage(d, w, gc, out.image, 0, 0, 0, 0, ww, wh, False);
      });
      std::printf("  %-18s cpu part %8.0f | %-8.0f xrender %8.0f | %-8.0f cpu whole %8.0f | %.0f\n", p.name,
                  cpu_part.game_us, cpu_part.server_us, xrender.game_us, xrender.server_us, whole.game_us,
                  whole.server_us);
    }
    XCloseDisplay(d);
  }
  return 0;
}
