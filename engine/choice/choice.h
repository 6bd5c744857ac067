// The choice list: one `select`, up to 16 `select_item`s and an `end_select`
// in the script become a menu of base images with a text centred on each;
// `end_select` waits frame after frame for the player's decision (pointer or
// Up/Down and the decide keys) and the script goes on at the item's label.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace rovel {

struct EngineContext;

constexpr int kChoiceItemCount = 16;
constexpr int kChoicePriority = 0x1307;     // level with the message window's base
constexpr uint32_t kChoiceDecided = 0x200;  // in the hover state: the item was decided

// Item flags: made (visible, it takes an index) and selectable.
constexpr int32_t kChoiceItemMade = 0x1;
constexpr int32_t kChoiceItemSelectable = 0x2;

struct ChoiceRegion {
  int32_t active;      // from `select` until the decision
  int32_t lock;        // select_lock: every item shows row 0 (and 1 hovered)
  int32_t count;       // items made, 0-16
  int32_t cursor;      // keyboard cursor; -1 after `select`
  int32_t base_image;  // file operand of the items' base image
  uint32_t normal_colour;
  uint32_t hover_colour;
  uint32_t third_colour;  // kept for the script, never drawn
  // Low half: the hover now (item + 1, 0 none, with kChoiceDecided once
  // decided); high half: the frame before.
  uint32_t hover;
  int32_t decide_hook;  // code offsets; 0 = none
  int32_t hover_hook;
  int32_t leave_hook;
  KivSprite* base[kChoiceItemCount];
  KivSprite* text[kChoiceItemCount];
  int32_t labels[kChoiceItemCount];  // code offset of each item's branch
  int32_t rows[kChoiceItemCount];    // cell row of each base image
  int32_t flags[kChoiceItemCount];
  // Run-time state, never saved: the message window has hidden the list;
  // select_clear ended the open list, and its `end_select` goes on.
  int32_t hidden;
  int32_t cleared;
};

// Reset all: releases every sprite of the list and clears the record.
void choice_reset(EngineContext& ctx);
// The list follows the message window: shown, each item in its normal look
// (an unselectable one dimmed); hidden, colour 0 and no input reaches it.
void choice_show(EngineContext& ctx, bool visible);

}  // namespace rovel
