// The sprite record and the render list as the library holds them. Other
// parts of the renderer (transitions, effects, text and movie sprites) reach
// into these records; the game sees only handles.
#pragma once

#include <atomic>
#include <cstdint>

#include "kiv.h"

namespace kiv {
struct Texture;
}

struct KivRenderNode {
  void* user;
  KivRenderProc proc;
  int32_t key;
  KivRenderNode* next;
  KivRenderNode* prev;  // the first node's points to the list head
};

struct KivRenderList {
  KivRenderNode head;  // user, procedure and key 0; prev null marks the head
  // The render lock while this list is active: the holder's thread id, 0
  // when free (guarded by the render system's mutex).
  long owner;
};

struct KivSpriteBackup {
  uint32_t* pixels;
  int64_t bytes;
  int32_t width;
  int32_t height;
};

struct KivSprite {
  kiv::Texture* texture;   // null only in records of KivSpriteInfoCreate
  KivSpriteBackup backup;  // the unfiltered pixels while an image option is on
  void* movie;
  int32_t transition;  // non-zero while a transition draws this sprite
  void* effect;
  KivRenderNode* node;
  std::atomic<int32_t> pixel_lock;
  int32_t view;
  KivRect source;
  uint32_t colour;
  float x, y, z;
  int32_t offset_x, offset_y;
  int32_t width, height;
  int32_t cell_width, cell_height;
  int32_t centre_x, centre_y;  // stored negated
  int32_t priority;
  float scale;
  float rotation_x, rotation_y, rotation_z;
  int32_t render_mode;
  uint32_t option;
};

namespace kiv {

// The draw procedure of every sprite node; a node with another procedure
// is not a sprite.
int sprite_draw_proc(void* device, void* user);

// The render key of a priority and a z: priority + trunc(z), saturating.
int32_t render_key(int32_t priority, float z);
// Moves a node to a new key by the repositioning rule.
void render_node_rekey(KivRenderNode* node, int32_t key);
// Unlinks and frees a node wherever it is.
void render_node_remove(KivRenderNode* node);
// Float to int, truncated towards zero; NaN gives 0 and the ends saturate.
int32_t truncate_float(float v);

}  // namespace kiv
