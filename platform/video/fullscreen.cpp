// Full-screen movies: while one plays the render pass shows its pictures,
// stretched to the screen, instead of the sprites; the skip keys end it,
// with a one-second fade of picture and sound when effects are on.
#include <memory>
#include <mutex>
#include <string>

#include "core/core.h"
#include "core/state.h"
#include "input/input.h"
#include "render/device.h"
#include "render/render.h"
#include "render/texture.h"
#include "video/player.h"
#include "video/video.h"

namespace kiv {

// Defined with the movie sprites; video_destroy calls it after teardown, outside g_mutex.
void video_sprites_destroy();

namespace {

constexpr uint32_t kSkipKeys = kKeyEscape | kKeySpace | kKeyEnter | kKeyPrimary | kKeySecondary;
// Skip mode 0 accepts only these two keys; any other skip mode also accepts space, enter and the
// primary key.
constexpr uint32_t kSkipKeysMode0 = kKeyEscape | kKeySecondary;
constexpr uint32_t kFadeMs = 1000;

enum class Phase { kIdle, kPlaying, kFading };

// The one full-screen movie, guarded by g_mutex; alpha runs from 1 down to 0 during a fade and
// scales both the drawn picture and the sound.
struct FullScreen {
  std::unique_ptr<video::Player> player;
  Texture* texture = nullptr;
  Phase phase = Phase::kIdle;
  int skip_mode = 0;
  uint32_t fade_start = 0;
  float alpha = 1.0f;
};

std::mutex g_mutex;
FullScreen g_movie;

// Has the window thread call cursor_for_movie with the playing flag.
void post_cursor(int playing) {
  Message m;
  m.id = kWindowCall;
  m.wparam = reinterpret_cast<uintptr_t>(&cursor_for_movie);
  m.lparam = playing;
  post_to_window(std::move(m));
}

// With g_mutex held.
void teardown(RenderDevice* device) {
  if (g_movie.player) g_movie.player->stop();
  g_movie.player.reset();
  texture_release(g_movie.texture);
  g_movie.texture = nullptr;
  g_movie.phase = Phase::kIdle;
  // exchange returns the old flag, so the cursor is posted only when a movie was marked as
  // playing, and a second teardown posts nothing.
  if (g_state && g_state->movie.exchange(0)) post_cursor(0);
  if (device) device->invalidate();
  render_changed();
}

}  // namespace

// Returns 0 when the render lock is busy or the frame was not shown, and 1 when no movie is
// showing or the movie has just ended.
int video_present(RenderDevice* d) {
  if (!render_lock_try()) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  FullScreen& f = g_movie;
  if (f.phase == Phase::kIdle || !f.player) {
    if (g_state) g_state->movie = 0;
    render_lock_release();
    return 1;
  }
  const uint32_t now = KivtimeGetTime();
  bool end = false;
  if (f.phase == Phase::kFading) {
    // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond clock.
    const uint32_t t = now - f.fade_start;
    if (t >= kFadeMs) {
      end = true;
    } else {
      // For example, t = 250 gives d100 = 100 - 25 = 75, so alpha is 0.75.
      const int d100 = 100 - static_cast<int>(t * 100 / kFadeMs);
      f.alpha = static_cast<float>(d100) / 100.0f;
      f.player->set_sound_factor(f.alpha);
    }
  } else if (KivInputGetKeyPush() & (f.skip_mode ? kSkipKeys : kSkipKeysMode0)) {
    KivInputClear();
    if (KivEffectEnableIs()) {
      f.phase = Phase::kFading;
      f.fade_start = now;
    } else {
      end = true;
    }
  }
  if (!end && f.player->update(now, f.texture->pixels, f.texture->alloc_width)) f.texture->touch();
  if (end || f.player->ended()) {
    // Only a skip or a finished fade clears the input; a movie that ends by itself leaves the keys
    // as they are.
    if (end) KivInputClear();
    teardown(d);
    render_lock_release();
    return 1;
  }
  if (d->wants_plan()) d->plan_frame(nullptr);
  int shown = 0;
  if (d->begin_frame(0xFF000000u)) {
    DrawRecord r;
    r.texture = f.texture;
    r.source = {0, 0, f.texture->width, f.texture->height};
    // Alpha 0.75 gives 191.25 + 0.5, which truncates to 191, so the colour is 0xBFFFFFFF.
    const uint32_t a = static_cast<uint32_t>(f.alpha * 255.0f + 0.5f);
    r.colour = a << 24 | 0xFFFFFFu;
    d->draw(r);
    shown = d->end_frame() ? 1 : 0;
  }
  render_lock_release();
  return shown;
}

void video_destroy() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    teardown(nullptr);
  }
  video_sprites_destroy();
}

}  // namespace kiv

using namespace kiv;

// Returns 1 once the movie plays; 0 for no name or device, an unknown extension, a refused Windows
// Media file, or a failed open, texture or start.
extern "C" int KivVideoPlay(const char* name, int skip_mode) {
  RenderDevice* d = render_device();
  if (!name || !d) return 0;
  video::Container container;
  if (!video::container_of(name, &container)) return 0;
  // Windows Media movies play only when the start parameters allow them,
  // and only as loose files.
  if (container == video::Container::kAsf) {
    char path[1024];
    if (!g_state || g_state->params.video_option == 0 || !KivFileGetFullPath(path, sizeof(path), name))
      return 0;
  }
  std::string why;
  std::unique_ptr<video::Player> player = video::Player::open_file(name, &why);
  if (!player) {
    debug_out(why.c_str());
    KivErrorLogPrintf("%s", why.c_str());
    return 0;
  }
  const int sw = d->screen_width(), sh = d->screen_height();
  Texture* t = texture_create(sw, sh, "movie");
  if (!t) return 0;
  player->set_output_size(sw, sh);
  // A fixed clock makes the player strict, so every run shows the same pictures.
  player->set_strict(clock_is_fixed());
  if (!player->start(0, KivtimeGetTime(), true)) {
    // The player is freed by its unique_ptr; only the texture needs releasing here.
    texture_release(t);
    KivErrorLogPrintf("Video : Load \n");
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // A movie already playing is torn down before the new one takes its place.
  if (g_movie.phase != Phase::kIdle) teardown(d);
  g_movie.player = std::move(player);
  g_movie.texture = t;
  g_movie.phase = Phase::kPlaying;
  g_movie.skip_mode = skip_mode;
  g_movie.alpha = 1.0f;
  g_movie.player->set_sound_factor(1.0f);
  if (g_state) g_state->movie = 1;
  post_cursor(1);
  return 1;
}
