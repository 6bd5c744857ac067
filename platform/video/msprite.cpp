// Movie sprites: an ordinary sprite whose picture a movie player fills, with
// looping between two points. The players decode on their own threads; the
// frame thread copies the due picture into the sprite's pixels before the
// sprites draw, so both devices upload it like any changed image.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"
#include "render/render.h"
#include "render/sprite.h"
#include "render/sprite_internal.h"
#include "render/texture.h"
#include "video/player.h"
#include "video/video.h"

namespace kiv {
namespace {

constexpr int32_t kStatePlaying = 1;
constexpr int32_t kStateStopped = 2;
constexpr int32_t kStateEnded = 6;
constexpr int kErrorInvalidParameter = 87;

struct Movie {
  std::unique_ptr<video::Player> player;
  int32_t loop_start = 0;  // ms
  int32_t loop_end = 0;    // ms; the movie's length at load
  // Where the part now playing stops: the movie's end from the start, the
  // loop's end once it has looped (turning the loop off then ends it
  // there).
  int32_t stop_at = 0;
  int32_t width = 0, height = 0;
  int32_t lock = 0;
  int32_t loop = 0;
  int32_t state = 0;
  int64_t resume_ms = 0;  // where a stopped movie goes on
};

std::mutex g_mutex;  // the list of movie sprites
std::vector<KivSprite*> g_sprites;

Movie* movie_of(KivSprite* s) { return s ? static_cast<Movie*>(s->movie) : nullptr; }

void log_failure(const std::string& why) {
  debug_out(why.c_str());
  KivErrorLogPrintf("%s", why.c_str());
}

bool start_player(Movie* m, int64_t from_ms) {
  m->player->set_strict(clock_is_fixed());
  return m->player->start(from_ms, KivtimeGetTime(), true);
}

}  // namespace

bool video_sprites_update(uint32_t now) {
  std::lock_guard<std::mutex> lock(g_mutex);
  bool changed = false;
  for (KivSprite* s : g_sprites) {
    Movie* m = movie_of(s);
    if (!m || m->state != kStatePlaying || !s->texture) continue;
    Texture* t = s->texture;
    // A locked movie keeps its picture; its clock runs on.
    static thread_local std::vector<uint32_t> discard;
    uint32_t* out = t->pixels;
    int pitch = t->alloc_width;
    if (m->lock) {
      discard.resize(static_cast<size_t>(m->width) * static_cast<size_t>(m->height));
      out = discard.data();
      pitch = m->width;
    }
    // The first run plays to the movie's end unless it loops, whose end
    // comes first; once looped, the loop's end is where it stops.
    const int32_t stop_at = m->loop ? m->loop_end : m->stop_at;
    m->player->set_limit(stop_at);
    if (m->player->update(now, out, pitch) && !m->lock) {
      t->touch();
      changed = true;
    }
    const bool past_end = stop_at > 0 && m->player->position_ms() >= stop_at;
    if (!m->player->ended() && !past_end) continue;
    if (m->loop && start_player(m, m->loop_start)) {
      m->stop_at = m->loop_end;
      continue;
    }
    // Not looping, or the loop's seek failed: the movie has ended.
    m->player->stop();
    m->state = kStateEnded;
    m->resume_ms = 0;
  }
  if (changed) render_changed();
  return changed;
}

void video_sprite_released(KivSprite* s) {
  Movie* m = movie_of(s);
  if (!m) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sprites.erase(std::remove(g_sprites.begin(), g_sprites.end(), s), g_sprites.end());
  }
  s->movie = nullptr;
  delete m;
}

void video_sprites_destroy() {
  std::vector<KivSprite*> sprites;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    sprites.swap(g_sprites);
  }
  for (KivSprite* s : sprites) {
    delete movie_of(s);
    s->movie = nullptr;
  }
}

}  // namespace kiv

using namespace kiv;

#define KIV_NEED_MOVIE(sprite)           \
  Movie* m = movie_of(sprite);           \
  if (!m) {                              \
    set_last_error(kErrorInvalidHandle); \
    return 0;                            \
  }

extern "C" KivSprite* KivMSpriteLoad(KivRenderList* list, const char* name, int priority) {
  if (!list || !name) return set_last_error(kErrorInvalidHandle), nullptr;
  std::string why;
  std::unique_ptr<video::Player> player = video::Player::open_file(name, &why);
  if (!player) {
    // A missing file is the image loaders' everyday miss: no line.
    if (why != video::kMissingFile) log_failure(why);
    return set_last_error(kErrorInvalidHandle), nullptr;
  }
  Texture* t = texture_create(player->width(), player->height(), name);
  if (!t) return set_last_error(kErrorInvalidHandle), nullptr;
  KivSprite* s = sprite_attach(list, t, player->width(), player->height(), priority);
  if (!s) return set_last_error(kErrorInvalidHandle), nullptr;
  auto* m = new Movie();
  m->width = player->width();
  m->height = player->height();
  m->loop_end = static_cast<int32_t>(std::min<int64_t>(player->duration_ms(), INT32_MAX));
  m->stop_at = m->loop_end;
  m->player = std::move(player);
  s->movie = m;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sprites.push_back(s);
  return s;
}

extern "C" KivSprite* KivMSpriteInfoCreate(const char* name, int width, int height, int priority) {
  if (!name) return sprite_record(width, height, width, height, priority);
  std::string why;
  std::unique_ptr<video::Player> player = video::Player::open_file(name, &why);
  if (!player) return set_last_error(kErrorInvalidHandle), nullptr;
  return sprite_record(player->width(), player->height(), player->width(), player->height(), priority);
}

extern "C" int KivMSpritePlay(KivSprite* sprite, int loop) {
  KIV_NEED_MOVIE(sprite);
  std::lock_guard<std::mutex> lock(g_mutex);
  m->loop = loop;
  if (m->state == kStatePlaying) return 1;
  const int64_t from = m->state == kStateStopped ? m->resume_ms : 0;
  // From the beginning it plays to the movie's end again.
  if (m->state != kStateStopped)
    m->stop_at = static_cast<int32_t>(std::min<int64_t>(m->player->duration_ms(), INT32_MAX));
  if (!start_player(m, from)) {
    m->player->stop();
    return 0;
  }
  m->state = kStatePlaying;
  return 1;
}

extern "C" int KivMSpriteStop(KivSprite* sprite) {
  KIV_NEED_MOVIE(sprite);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (m->state == kStatePlaying) m->resume_ms = m->player->position_ms();
  m->player->stop();
  if (m->state != kStateEnded) m->state = kStateStopped;
  debug_out("Mpeg Stop\n");
  return 1;
}

extern "C" int KivMSpritePause(int value) {
  if (!value) return set_last_error(kErrorInvalidHandle), 0;
  return 1;
}

extern "C" int KivMSpriteGetState(KivSprite* sprite) {
  KIV_NEED_MOVIE(sprite);
  std::lock_guard<std::mutex> lock(g_mutex);
  return m->state;
}

extern "C" int KivMSpriteIsLoop(KivSprite* sprite) {
  KIV_NEED_MOVIE(sprite);
  std::lock_guard<std::mutex> lock(g_mutex);
  return (static_cast<uint32_t>(m->state) >> 31) & 1;
}

extern "C" int KivMSpriteSetLoop(KivSprite* sprite, int loop) {
  KIV_NEED_MOVIE(sprite);
  std::lock_guard<std::mutex> lock(g_mutex);
  m->loop = loop;
  return 1;
}

extern "C" int KivMSpriteSetLoopPoint(KivSprite* sprite, int start_ms, int end_ms) {
  KIV_NEED_MOVIE(sprite);
  std::lock_guard<std::mutex> lock(g_mutex);
  const int32_t start = std::max(start_ms, 0), end = end_ms != 0 ? end_ms : m->loop_end;
  // A loop that ends where it starts, or before, would restart on every
  // frame and never show a picture: refused, the old points stay.
  if (end <= start) return set_last_error(kErrorInvalidParameter), 0;
  m->loop_start = start;
  m->loop_end = end;
  return 1;
}

extern "C" int KivMSpriteLock(KivSprite* sprite) {
  KIV_NEED_MOVIE(sprite);
  std::lock_guard<std::mutex> lock(g_mutex);
  m->lock = 1;
  return 1;
}

extern "C" int KivMSpriteUnlock(KivSprite* sprite) {
  KIV_NEED_MOVIE(sprite);
  std::lock_guard<std::mutex> lock(g_mutex);
  m->lock = 0;
  return 1;
}

extern "C" int KivMSpriteCheck(KivSprite* sprite) { return movie_of(sprite) ? 1 : 0; }
