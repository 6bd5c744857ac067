// The movie block: the loop points of the layers' movie sprites. The layer
// block has already placed the sprites and started those that were playing.
#include <vector>

#include "context.h"
#include "layers/layers.h"
#include "movies/movies.h"

namespace rovel {
namespace {

struct SavedLoop {
  int32_t layer;
  int32_t start;
  int32_t end;
};

KivSprite* layer_movie(EngineContext& ctx, int layer) {
  if (!ctx.layers.layers[layer].occupied) return nullptr;
  KivSprite* sprite = ctx.layers.slots[kLayerSlotBase + layer].sprite;
  return sprite && KivMSpriteCheck(sprite) ? sprite : nullptr;
}

}  // namespace

void movies_save(EngineContext& ctx, ByteWriter& out) {
  std::vector<SavedLoop> loops;
  for (int layer = 0; layer < kSavedLayerCount; ++layer) {
    const Layer& l = ctx.layers.layers[layer];
    // A movie sprite, or one a scene skip keeps as an outline to play.
    if (!layer_movie(ctx, layer) && !(l.occupied && (l.flags & kLayerMovie))) continue;
    loops.push_back({layer, l.movie_loop[0], l.movie_loop[1]});
  }
  out.i32(static_cast<int32_t>(loops.size()));
  for (const SavedLoop& v : loops) {
    out.i32(v.layer);
    out.i32(v.start);
    out.i32(v.end);
  }
}

bool movies_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  if (in.at_end()) return true;  // written before the block existed
  const int32_t count = in.i32();
  if (!in.ok() || count < 0 || count > kSavedLayerCount) return false;
  std::vector<SavedLoop> loops(static_cast<size_t>(count));
  for (SavedLoop& v : loops) {
    v.layer = in.i32();
    v.start = in.i32();
    v.end = in.i32();
    if (!in.ok() || v.layer < 0 || v.layer >= kSavedLayerCount) return false;
  }
  if (mode == BlockLoad::kCheck) return true;
  for (const SavedLoop& v : loops) {
    KivSprite* sprite = layer_movie(ctx, v.layer);
    if (!sprite) continue;
    Layer& l = ctx.layers.layers[v.layer];
    l.movie_loop[0] = v.start;
    l.movie_loop[1] = v.end;
    KivMSpriteSetLoopPoint(sprite, v.start, v.end);
  }
  return true;
}

}  // namespace rovel
