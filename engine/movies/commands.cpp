// The movie commands (group 11): full-screen movies, and movie sprites that
// live in layers like any picture.
#include <string>

#include "context.h"
#include "layers/layers.h"
#include "movies/movies.h"
#include "vm/vm.h"

namespace rovel {

int cmd_sp_set_ex(EngineContext& ctx);
int cmd_sp_cls(EngineContext& ctx);

namespace {

constexpr uint32_t kAnySkip = kInputSkipMode | kInputForceSkip | kInputSceneSkip;
constexpr int32_t kMovieEnded = 0x4;
constexpr int32_t kMoviePlaying = 1;

// The layer's movie sprite; null (with the level-0 line) when the layer
// holds something else or nothing.
KivSprite* movie_sprite(EngineContext& ctx, int layer, const char* command) {
  KivSprite* sprite = layer_occupied(ctx, layer) ? layer_slot(ctx, layer).sprite : nullptr;
  if (sprite && KivMSpriteCheck(sprite)) return sprite;
  vm_print(0, "%s : not msp %d", command, layer);
  return nullptr;
}

}  // namespace

void movies_reset(EngineContext& ctx) { ctx.movies = {}; }

int cmd_movie_play(EngineContext& ctx) {
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  const int skip_mode = vm_pop(ctx);
  char name[32];
  resolve_file_reference(ctx, name, file, true);
  vm_yield(ctx);
  if (scene_skip(ctx)) return 1;
  for (const char* extension : {".wmv", ".mpg"}) {
    const std::string path = std::string(name) + extension;
    if (KivVideoPlay(path.c_str(), skip_mode)) {
      vm_print(10, "movie_play  %s", name);
      return 1;
    }
  }
  vm_print(0, "error movie_play [%s]", name);
  return 0;
}

int cmd_msp_set(EngineContext& ctx) {
  const int32_t file = vm_pop(ctx), layer = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx), z = vm_pop(ctx);
  const int loop = vm_pop(ctx), loop_start = vm_pop(ctx), loop_end = vm_pop(ctx);
  if (!layer_in_range(layer)) return 1;
  // sp_set_ex pops its five arguments in the same order.
  for (int32_t v : {z, y, x, layer, file}) vm_push(ctx, v);
  if (!cmd_sp_set_ex(ctx)) return 0;
  Layer& l = ctx.layers.layers[layer];
  // A scene skip loads the picture's size only: the layer keeps what would
  // play there, and the skip's end, which rebuilds the scene, plays it.
  if (scene_skip(ctx)) {
    if (!layer_occupied(ctx, layer)) return 1;
    l.flags |= kLayerMovie;
    l.movie_parameter = loop;
    l.movie_loop[0] = loop_start;
    l.movie_loop[1] = loop_end;
    return 1;
  }
  KivSprite* sprite = layer_occupied(ctx, layer) ? layer_slot(ctx, layer).sprite : nullptr;
  if (!sprite || !KivMSpriteCheck(sprite)) {
    vm_print(0, "msp_set : not msp %d", layer);
    return 0;
  }
  vm_print(10, "msp_set loop[%d], sp[%d], ep[%d]", loop, loop_start, loop_end);
  l.flags |= kLayerMovie;
  l.movie_parameter = loop;
  l.movie_loop[0] = loop_start;
  l.movie_loop[1] = loop_end;
  // A loop that would end where it starts, or before, is refused; the
  // movie plays with the loop it had (the whole clip).
  if (!KivMSpriteSetLoopPoint(sprite, loop_start, loop_end))
    vm_print(0, "msp_set : loop point error [%d, %d]", loop_start, loop_end);
  return KivMSpritePlay(sprite, loop) ? 1 : 0;
}

int cmd_msp_cls(EngineContext& ctx) {
  const int32_t layer = vm_pop(ctx);
  vm_print(10, "msp_cls");
  if (!layer_in_range(layer)) return 1;
  ctx.layers.layers[layer].flags &= ~kLayerMovie;
  vm_push(ctx, layer);
  return cmd_sp_cls(ctx);
}

int cmd_msp_wait(EngineContext& ctx) {
  const int32_t layer = vm_pop(ctx);
  if (!layer_in_range(layer)) return 1;
  // A scene skip waits for nothing (its movie sprites are outlines).
  if (scene_skip(ctx)) return 1;
  if (ctx.movies.wait_layer != layer + 1) {
    vm_print(10, "msp_wait %d", layer);
    ctx.movies.wait_layer = layer + 1;
  }
  KivSprite* sprite = layer_occupied(ctx, layer) ? layer_slot(ctx, layer).sprite : nullptr;
  if (!sprite || !KivMSpriteCheck(sprite)) {
    vm_print(0, "not msp %d", layer);
    ctx.movies.wait_layer = 0;
    return 0;
  }
  KivMSpriteSetLoop(sprite, 0);
  // The end, or a movie stopped by msp_stop (it would never end), or a skip.
  const int state = KivMSpriteGetState(sprite);
  if ((state & kMovieEnded) || state != kMoviePlaying || (vm_input_state(ctx) & kAnySkip)) {
    ctx.movies.wait_layer = 0;
    return 1;
  }
  // Run again next frame (a skip, which would not run it again, has ended
  // the wait above).
  vm_rewind_call(ctx);
  return 1;
}

int cmd_msp_lock(EngineContext& ctx) {
  const int32_t layer = vm_pop(ctx);
  vm_print(10, "msp_lock %d", layer);
  if (!layer_in_range(layer) || scene_skip(ctx)) return 1;
  KivSprite* sprite = movie_sprite(ctx, layer, "msp_lock");
  return sprite && KivMSpriteLock(sprite) ? 1 : 0;
}

int cmd_msp_unlock(EngineContext& ctx) {
  const int32_t layer = vm_pop(ctx);
  vm_print(10, "msp_unlock %d", layer);
  if (!layer_in_range(layer) || scene_skip(ctx)) return 1;
  KivSprite* sprite = movie_sprite(ctx, layer, "msp_unlock");
  return sprite && KivMSpriteUnlock(sprite) ? 1 : 0;
}

int cmd_msp_play(EngineContext& ctx) {
  const int32_t layer = vm_pop(ctx), loop = vm_pop(ctx);
  vm_print(10, "msp_play %d, %d", layer, loop);
  if (!layer_in_range(layer)) return 1;
  if (scene_skip(ctx)) {
    // Kept for the skip's end, as msp_set keeps it.
    if (!layer_occupied(ctx, layer)) return 1;
    Layer& l = ctx.layers.layers[layer];
    l.flags |= kLayerMovie;
    l.movie_parameter = loop;
    return 1;
  }
  KivSprite* sprite = layer_occupied(ctx, layer) ? layer_slot(ctx, layer).sprite : nullptr;
  if (!sprite || !KivMSpriteCheck(sprite)) {
    vm_print(0, "msp_play : 初期化していないレイヤーを指定しました。");
    return 0;
  }
  Layer& l = ctx.layers.layers[layer];
  l.flags |= kLayerMovie;
  l.movie_parameter = loop;
  return KivMSpritePlay(sprite, loop) ? 1 : 0;
}

int cmd_msp_stop(EngineContext& ctx) {
  const int32_t layer = vm_pop(ctx);
  vm_print(10, "msp_stop %d", layer);
  if (!layer_in_range(layer)) return 1;
  if (scene_skip(ctx)) {
    ctx.layers.layers[layer].flags &= ~kLayerMovie;
    return 1;
  }
  KivSprite* sprite = movie_sprite(ctx, layer, "msp_stop");
  if (!sprite) return 0;
  ctx.layers.layers[layer].flags &= ~kLayerMovie;
  return KivMSpriteStop(sprite) ? 1 : 0;
}

}  // namespace rovel
