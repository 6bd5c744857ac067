// The save commands (group 10, and set_allmosaicthumbnail of group 9):
// writing and loading slots, the save points, the summary and thumbnail a
// slot carries, and what save menus show of a slot file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "data/data.h"
#include "layers/layers.h"
#include "saves/internal.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Added to ctx.layers.priority_offset for every sprite this file creates.
constexpr int kSaveTextPriority = 0x1302;
// Block size passed to the mosaic thumbnail scaler.
constexpr int kMosaicBlock = 6;
constexpr uint32_t kCaptureAgain = 0x0FFFFFFF;  // load_thumbnail: back to the screen
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// A save_point argument that copies to the previous point instead of recording the current
// counter.
constexpr uint32_t kPreviousPoint = 1000;

// Weekday names and the time units, in the game's code page.
constexpr const char* kWeekdays[7] = {"\x93\xFA", "\x8C\x8E", "\x89\xCE", "\x90\x85",
                                      "\x96\xD8", "\x8B\xE0", "\x93\x79"};  // 日 月 火 水 木 金 土
constexpr const char* kHour = "\x8E\x9E";    // 時
constexpr const char* kMinute = "\x95\xAA";  // 分
constexpr const char* kSecond = "\x95\x62";  // 秒

SaveRegion& region(EngineContext& ctx) { return save_region(ctx); }

// The resolved text is read from offset 4 of the buffer. The last byte is forced to zero, so the
// result is at most 511 bytes and always terminated.
std::string text_of(EngineContext& ctx, uint32_t reference) {
  uint8_t buffer[4 + 512] = {};
  resolve_text_reference(ctx, buffer, reference, sizeof(buffer));
  buffer[sizeof(buffer) - 1] = 0;
  return reinterpret_cast<const char*>(buffer) + 4;
}

// Commands that read a slot say so when it is missing, and do nothing.
bool slot_file(EngineContext& ctx, int slot, std::vector<uint8_t>* bytes, format::SlotSummary* summary) {
  const std::string path = slot_path(ctx, slot);
  if (path.empty() || !read_slot_file(path, bytes) ||
      !format::read_slot_summary(bytes->data(), bytes->size(), summary)) {
    vm_print(10, "No SaveData. Therefore disregards");
    vm_print(10, "open error SaveFileNo(%d)", slot);
    return false;
  }
  return true;
}

// Only the file's time is read, through slot_time, not its contents.
bool slot_date(EngineContext& ctx, int slot, std::tm* tm) {
  const std::string path = slot_path(ctx, slot);
  if (path.empty() || !slot_time(path, tm)) {
    vm_print(10, "No SaveData. Therefore disregards");
    vm_print(10, "open error SaveFileNo(%d)", slot);
    return false;
  }
  return true;
}

// The save texts' font for the time of one drawing.
class SaveFont {
 public:
  explicit SaveFont(const SaveRegion& r, bool size_only = false)
      : size_(KivFontGetFontSize()), type_(KivFontGetType()), effect_(KivFontGetEffect()) {
    KivFontGetColor(&colour_, &second_);
    if (r.font_size > 0) KivFontSetFontSize(r.font_size);
    // size_only applies the region's size alone and leaves type, effect and colour as they were.
    if (size_only) return;
    if (r.font_type >= 0) KivFontSetType(r.font_type);
    if (r.font_effect >= 0) KivFontSetEffect(r.font_effect);
    if (r.font_colour_set) KivFontSetColor(r.font_colour[0], r.font_colour[1]);
  }
  ~SaveFont() {
    KivFontSetFontSize(size_);
    KivFontSetType(type_);
    KivFontSetEffect(effect_);
    KivFontSetColor(static_cast<uint32_t>(colour_), static_cast<uint32_t>(second_));
  }
  SaveFont(const SaveFont&) = delete;
  SaveFont& operator=(const SaveFont&) = delete;

 private:
  int size_, type_, effect_;
  int colour_ = 0, second_ = 0;
};

// A text on a layer: a new text sprite when the layer is empty, drawn into
// the picture that is there otherwise; shown with the next commit.
bool draw_save_text(EngineContext& ctx, int layer, const char* text, int x, int y, bool size_only = false) {
  if (!check_layer(layer)) return false;
  // Held to the end of the function so both branches draw with the region's font.
  const SaveFont font(region(ctx), size_only);
  if (layer_occupied(ctx, layer)) {
    KivSprite* sprite = layer_slot(ctx, layer).sprite;
    KivSpriteCreateTextEx(sprite, text, x, y, kWhite);
    queue_op(ctx, kLayerCommand | 22, layer, sprite);
    return true;
  }
  KivSprite* sprite = KivSpriteCreateText(layers_render_list(ctx), text,
                                          kSaveTextPriority + ctx.layers.priority_offset, kWhite);
  if (!sprite) {
    vm_print(0, "sprite create error");
    return false;
  }
  layer_adopt_sprite(ctx, layer, sprite, x, y, 0);
  return true;
}

// A sprite for pixels of its own size on an empty layer, or the layer's
// picture; null when neither can be had.
KivSprite* layer_picture(EngineContext& ctx, int layer, int width, int height, int x, int y, bool* made) {
  *made = false;
  if (layer_occupied(ctx, layer)) return layer_slot(ctx, layer).sprite;
  KivSprite* sprite =
      KivSpriteCreate(layers_render_list(ctx), width, height, kSaveTextPriority + ctx.layers.priority_offset);
  if (!sprite) {
    vm_print(0, "sprite create error");
    return nullptr;
  }
  KivSpritePaint(sprite, nullptr, 0);
  layer_adopt_sprite(ctx, layer, sprite, x, y, 0);
  *made = true;
  return sprite;
}

// Sets the result register; the 1 is what every command here returns.
int output(EngineContext& ctx, int32_t value) {
  vm_set_result(ctx, value);
  return 1;
}

}  // namespace

int cmd_save(EngineContext& ctx) {
  // The slot is popped first, then the flag that marks the save as the newest.
  const int slot = vm_pop(ctx);
  const int newest = vm_pop(ctx);
  vm_print(10, "save  %s", slot_file_name(slot).c_str());
  save_write_slot(ctx, slot, newest != 0);
  return 1;
}

int cmd_load(EngineContext& ctx) {
  const int slot = vm_pop(ctx);
  vm_print(10, "load  %d", slot);
  // A refused slot leaves the game as it was and says so in the result
  // register; a slot that is taken resumes at its save point.
  if (!save_load_slot(ctx, slot)) vm_set_result(ctx, 0);
  return 1;
}

// Only the reference is kept; save_get_title resolves a file's reference when it draws.
int cmd_save_set_title(EngineContext& ctx) {
  const auto reference = static_cast<uint32_t>(vm_pop(ctx));
  region(ctx).title = reference;
  vm_print(10, "save_set_title %s", text_of(ctx, reference).c_str());
  return 1;
}

int cmd_save_get_time(EngineContext& ctx) {
  const int slot = vm_pop(ctx);
  // All output places are popped before the slot is checked, so the stack is consumed the same way
  // whether or not the slot exists.
  const int32_t hour = vm_pop(ctx), minute = vm_pop(ctx), second = vm_pop(ctx);
  std::tm tm{};
  if (!slot_date(ctx, slot, &tm)) return 1;
  vm_store_output(ctx, hour, tm.tm_hour);
  vm_store_output(ctx, minute, tm.tm_min);
  vm_store_output(ctx, second, tm.tm_sec);
  return 1;
}

int cmd_save_get_date(EngineContext& ctx) {
  const int slot = vm_pop(ctx);
  const int32_t year = vm_pop(ctx), month = vm_pop(ctx), day = vm_pop(ctx), weekday = vm_pop(ctx);
  std::tm tm{};
  if (!slot_date(ctx, slot, &tm)) return 1;
  // std::tm counts years from 1900, months from 0 and weekdays from 0 (Sunday); the first two are
  // shifted to calendar numbers.
  vm_store_output(ctx, year, tm.tm_year + 1900);
  vm_store_output(ctx, month, tm.tm_mon + 1);
  vm_store_output(ctx, day, tm.tm_mday);
  vm_store_output(ctx, weekday, tm.tm_wday);
  return 1;
}

int cmd_save_set_thumbnail_size(EngineContext& ctx) {
  const int width = vm_pop(ctx), height = vm_pop(ctx);
  vm_print(10, "save_set_thumbnail_size  %d, %d", width, height);
  if (!thumbnail_resize(ctx, width, height)) vm_print(0, "save_set_thumbnail_size error %d, %d", width, height);
  return 1;
}

// Clipping example: a picture 100 pixels wide and a thumbnail 80 wide placed at x = 50 write
// columns 50 to 99; the last 30 thumbnail columns are dropped.
int cmd_thumbnail_set(EngineContext& ctx) {
  const int layer = vm_pop(ctx), slot = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx);
  vm_print(10, "thumbnail_set  %d, %d, %d, %d", layer, slot, x, y);
  if (!check_layer(layer)) return 1;
  std::vector<uint8_t> bytes;
  format::SlotSummary s{};
  if (!slot_file(ctx, slot, &bytes, &s)) return 1;
  bool made = false;
  KivSprite* sprite = layer_picture(ctx, layer, s.width, s.height, x, y, &made);
  if (!sprite) return 1;
  int w = 0, h = 0;
  uint32_t* pixels = KivSpriteLock(sprite, &w, &h);
  if (pixels) {
    // Made for it, the sprite takes the thumbnail at its origin; a picture
    // already there takes it at (x, y), clipped.
    const int left = made ? 0 : x, top = made ? 0 : y;
    const uint8_t* source = bytes.data() + format::kSlotThumbnailOffset;
    for (int row = 0; row < s.height; ++row) {
      const int ty = top + row;
      if (ty < 0 || ty >= h) continue;
      for (int col = 0; col < s.width; ++col) {
        const int tx = left + col;
        if (tx < 0 || tx >= w) continue;
        // The thumbnail is read as packed 4-byte pixels, row by row, at s.width per row from
        // kSlotThumbnailOffset in the file.
        pixels[static_cast<size_t>(ty) * w + tx] = load_u32(source + 4 * (static_cast<size_t>(row) * s.width + col));
      }
    }
    KivSpriteUnlock(sprite);
  }
  // A newly made sprite was already adopted by the layer; an existing picture needs the queued op
  // to show what was drawn into it.
  if (!made) queue_op(ctx, kLayerCommand | 22, layer, sprite);
  return 1;
}

int cmd_save_get_title(EngineContext& ctx) {
  const int layer = vm_pop(ctx), slot = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx);
  vm_print(10, "save_get_title  %d, %d, %d, %d", layer, slot, x, y);
  std::vector<uint8_t> bytes;
  format::SlotSummary s{};
  if (!slot_file(ctx, slot, &bytes, &s)) return 1;
  // The reference is the file's: resolved (bounds-checked) against the
  // text table of the game running now.
  draw_save_text(ctx, layer, text_of(ctx, s.title).c_str(), x, y, true);
  return 1;
}

int cmd_save_set_font_size(EngineContext& ctx) {
  region(ctx).font_size = vm_pop(ctx);
  vm_print(10, "save_set_font_size %d", region(ctx).font_size);
  return 1;
}

int cmd_is_save(EngineContext& ctx) {
  const int slot = vm_pop(ctx);
  int32_t found = 0;
  // The continue slot asks whether any slot file exists, stopping at the first found. Any other
  // out-of-range slot gives 0.
  if (slot == kContinueSlot) {
    for (int n = 0; n < kSaveSlotCount && !found; ++n) found = access(slot_path(ctx, n).c_str(), F_OK) == 0;
  } else if (slot_in_range(slot)) {
    found = access(slot_path(ctx, slot).c_str(), F_OK) == 0;
  }
  vm_print(10, "[%d] is_save %d", found, slot);
  return output(ctx, found);
}

int cmd_save_get_usermemory(EngineContext& ctx) {
  const int slot = vm_pop(ctx), n = vm_pop(ctx);
  std::vector<uint8_t> bytes;
  format::SlotSummary s{};
  if (!slot_file(ctx, slot, &bytes, &s)) return output(ctx, 0);
  // The cell is found by the thumbnail size the file holds.
  const size_t at = format::slot_user_memory_offset(s, n);
  return output(ctx, at ? static_cast<int32_t>(load_u32(bytes.data() + at)) : 0);
}

int cmd_save_point(EngineContext& ctx) {
  const auto n = static_cast<uint32_t>(vm_pop(ctx));
  vm_print(10, "save_point %d", static_cast<int32_t>(n));
  if (n == kPreviousPoint)
    save_copy_to_previous(ctx);
  else
    save_point(ctx, ctx.vm.counter);
  return 1;
}

int cmd_save_thumbnail_mosaic_set(EngineContext& ctx) {
  region(ctx).mosaic = vm_pop(ctx);
  vm_print(10, "save_thumbnail_mosaic_set %d", region(ctx).mosaic);
  return 1;
}

int cmd_save_get_time_text(EngineContext& ctx) {
  const int layer = vm_pop(ctx), slot = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx), style = vm_pop(ctx);
  vm_print(10, "save_get_time_text  %d, %d, %d, %d, %d", layer, slot, x, y, style);
  std::tm tm{};
  if (!slot_date(ctx, slot, &tm)) return 1;
  char text[64];
  // Example for 09:05:07: style 2 gives "09:05", style 0 or any unknown style gives "09:05:07",
  // and styles 1 and 3 put the unit words after the numbers.
  switch (style) {
    case 1:
      std::snprintf(text, sizeof text, "%02d%s%02d%s%02d%s", tm.tm_hour, kHour, tm.tm_min, kMinute, tm.tm_sec,
                    kSecond);
      break;
    case 2:
      std::snprintf(text, sizeof text, "%02d:%02d", tm.tm_hour, tm.tm_min);
      break;
    case 3:
      std::snprintf(text, sizeof text, "%02d%s%02d%s", tm.tm_hour, kHour, tm.tm_min, kMinute);
      break;
    default:
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
      break;
  }
  draw_save_text(ctx, layer, text, x, y);
  return 1;
}

int cmd_save_get_date_text(EngineContext& ctx) {
  const int layer = vm_pop(ctx), slot = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx), style = vm_pop(ctx);
  vm_print(10, "save_get_date_text  %d, %d, %d, %d, %d", layer, slot, x, y, style);
  std::tm tm{};
  if (!slot_date(ctx, slot, &tm)) return 1;
  char text[64];
  if (style == 1)
    std::snprintf(text, sizeof text, "%02d/%02d/%02d (%s)", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  kWeekdays[tm.tm_wday % 7]);
  else
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  draw_save_text(ctx, layer, text, x, y);
  return 1;
}

int cmd_save_set_text_rect(EngineContext& ctx) {
  const int width = vm_pop(ctx), height = vm_pop(ctx);
  vm_print(10, "save_set_text_rect  %d, %d", width, height);
  // An out-of-range size leaves the previous rectangle in place.
  if (width < 1 || height < 1 || width > 4096 || height > 4096) {
    vm_print(0, "save_set_text_rect error %d, %d", width, height);
    return 1;
  }
  region(ctx).text_width = width;
  region(ctx).text_height = height;
  return 1;
}

int cmd_get_save_text(EngineContext& ctx) {
  const int layer = vm_pop(ctx), slot = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx);
  vm_print(10, "get_save_text  %d, %d, %d, %d", layer, slot, x, y);
  if (!check_layer(layer)) return 1;
  std::vector<uint8_t> bytes;
  format::SlotSummary s{};
  if (!slot_file(ctx, slot, &bytes, &s)) return 1;
  const SaveRegion& r = region(ctx);
  // Applied before the colour and size are read below, so the layout uses the region's font.
  const SaveFont font(r);
  bool made = false;
  KivSprite* sprite = layer_picture(ctx, layer, r.text_width, r.text_height, x, y, &made);
  if (!sprite) return 1;
  int w = 0, h = 0;
  uint32_t* pixels = KivSpriteLock(sprite, &w, &h);
  if (!pixels) return 1;
  int colour = 0, second = 0;
  KivFontGetColor(&colour, &second);
  const int font_size = KivFontGetFontSize();
  const LayoutInput in{r.text_width,
                       r.text_height,
                       font_size > 0 ? font_size : 24,
                       0,
                       made ? 0 : x,
                       made ? 0 : y,
                       static_cast<uint32_t>(colour),
                       static_cast<uint32_t>(second),
                       nullptr,
                       nullptr};
  text_layout(s.summary, in, pixels, w, h);
  KivSpriteUnlock(sprite);
  if (!made) queue_op(ctx, kLayerCommand | 22, layer, sprite);
  return 1;
}

int cmd_get_new_savefile(EngineContext& ctx) {
  // -1 after the newest slot was deleted.
  vm_print(10, "[%d] get_new_savefile", ctx.system.newest_slot);
  return output(ctx, ctx.system.newest_slot);
}

int cmd_save_set_text(EngineContext& ctx) {
  const std::string text = text_of(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  char expanded[kSummarySize];
  // The expansion is bounded by kSummarySize, the size of the summary the slot carries.
  text_expand(ctx, text.c_str(), expanded, sizeof expanded);
  save_set_summary(ctx, expanded);
  vm_print(10, "save_set_text %s", expanded);
  return 1;
}

int cmd_thumbnail_renew(EngineContext& ctx) {
  vm_print(10, "thumbnail_renew");
  // load_thumbnail clears capture, so a loaded picture is not replaced by a screen capture until
  // load_thumbnail is given kCaptureAgain.
  if (region(ctx).buffers && region(ctx).capture) thumbnail_capture(ctx);
  return 1;
}

int cmd_save_set_font_type(EngineContext& ctx) {
  region(ctx).font_type = vm_pop(ctx);
  vm_print(10, "save_set_font_type %d", region(ctx).font_type);
  return 1;
}

int cmd_set_load_after_process(EngineContext& ctx) {
  const int32_t label = vm_pop(ctx);
  // Label 0, -1 and a label Point.dat does not have all mean none (a code
  // offset of 0 would call the start of the script after every load).
  const uint32_t address = label == -1 ? 0 : vm_label_address(ctx, static_cast<uint32_t>(label));
  region(ctx).load_after = address == 0 ? kNoLoadAfter : address;
  vm_print(10, "set_load_after_process %d", label);
  return 1;
}

int cmd_system_save(EngineContext& ctx) {
  vm_print(10, "system_save");
  system_data_save(ctx);
  // The access list is saved only when one exists.
  if (ctx.access.list) access_list_save(ctx);
  return 1;
}

int cmd_save_set_font_effect(EngineContext& ctx) {
  region(ctx).font_effect = vm_pop(ctx);
  vm_print(10, "save_set_font_effect %d", region(ctx).font_effect);
  return 1;
}

int cmd_save_set_font_color(EngineContext& ctx) {
  SaveRegion& r = region(ctx);
  // Two values are popped, first colour then second; font_colour_set makes SaveFont apply them.
  r.font_colour[0] = static_cast<uint32_t>(vm_pop(ctx));
  r.font_colour[1] = static_cast<uint32_t>(vm_pop(ctx));
  r.font_colour_set = 1;
  vm_print(10, "save_set_font_color 0x%06X, 0x%06X", r.font_colour[0], r.font_colour[1]);
  return 1;
}

int cmd_delete_file(EngineContext& ctx) {
  const int slot = vm_pop(ctx);
  vm_print(10, "delete_file %s", slot_file_name(slot).c_str());
  if (!slot_in_range(slot)) return output(ctx, 0);
  const bool deleted = unlink(slot_path(ctx, slot).c_str()) == 0;
  // The newest slot is forgotten only when its file was actually removed.
  if (deleted && ctx.system.newest_slot == slot) ctx.system.newest_slot = -1;
  return output(ctx, deleted ? 1 : 0);
}

int cmd_move_file(EngineContext& ctx) {
  const int from = vm_pop(ctx), to = vm_pop(ctx);
  vm_print(10, "move_file %s, %s", slot_file_name(from).c_str(), slot_file_name(to).c_str());
  if (!slot_in_range(from) || !slot_in_range(to)) return output(ctx, 0);
  return output(ctx, move_slot_files(ctx, from, to) ? 1 : 0);
}

int cmd_copy_file(EngineContext& ctx) {
  // The destination is popped before the source. Copying a slot onto itself is refused, and the
  // newest slot follows the copy.
  const int to = vm_pop(ctx), from = vm_pop(ctx);
  vm_print(10, "copy_file %s, %s", slot_file_name(to).c_str(), slot_file_name(from).c_str());
  if (!slot_in_range(from) || !slot_in_range(to) || from == to) return output(ctx, 0);
  if (!copy_slot_file(ctx, to, from)) return output(ctx, 0);
  if (ctx.system.newest_slot == from) ctx.system.newest_slot = to;
  return output(ctx, 1);
}

// Loads the named image, scales it to the region's thumbnail size (with a mosaic if the region or
// the system asks), and zeroes the thumbnail when anything fails. Capture is switched off only
// when buffers exist.
int cmd_load_thumbnail(EngineContext& ctx) {
  const auto image = static_cast<uint32_t>(vm_pop(ctx));
  SaveRegion& r = region(ctx);
  if (image == kCaptureAgain) {
    r.capture = 1;
    vm_print(10, "load_thumbnail %s", "");
    return 1;
  }
  char name[kFileNameSize] = {};
  resolve_file_reference(ctx, name, image, true);
  name[kFileNameSize - 1] = 0;
  vm_print(10, "load_thumbnail %s", name);
  if (!r.buffers) return 1;
  r.capture = 0;
  std::vector<uint32_t>& thumbnail = r.buffers->thumbnail;
  KivSprite* sprite = load_image_by_name(ctx, name, r.thumbnail_width, r.thumbnail_height, 0, false);
  int w = 0, h = 0;
  const uint32_t* pixels = sprite ? KivSpriteLock(sprite, &w, &h) : nullptr;
  KivSpriteInfo info{};
  if (sprite) KivSpriteGetInfo(sprite, &info);
  // The sprite's info size is used when it fits inside the locked size; otherwise the locked width
  // and height are used.
  const int iw = info.width > 0 && info.width <= w ? info.width : w;
  const int ih = info.height > 0 && info.height <= h ? info.height : h;
  bool made = false;
  if (pixels && iw > 0 && ih > 0) {
    // Tightly packed rows for the scaler.
    std::vector<uint32_t> source(static_cast<size_t>(iw) * ih);
    for (int y = 0; y < ih; ++y)
      std::memcpy(&source[static_cast<size_t>(y) * iw], pixels + static_cast<size_t>(y) * w, 4u * iw);
    made = r.mosaic || ctx.system.mosaic_all_thumbnails
               ? KivThumbnailCreateMosaicEx(thumbnail.data(), r.thumbnail_width, r.thumbnail_height, source.data(),
                                            iw, ih, kMosaicBlock) != 0
               : KivThumbnailCreateEx(thumbnail.data(), r.thumbnail_width, r.thumbnail_height, source.data(), iw,
                                      ih) != 0;
  }
  if (pixels) KivSpriteUnlock(sprite);
  // The loaded sprite serves only as a source and is released here.
  if (sprite) KivSpriteRelease(layers_render_list(ctx), sprite);
  if (!made) std::fill(thumbnail.begin(), thumbnail.end(), 0u);
  return 1;
}

int cmd_save_lock(EngineContext& ctx) {
  const int slot = vm_pop(ctx);
  const auto value = static_cast<uint32_t>(vm_pop(ctx));
  vm_print(10, "save_lock %d, %d", slot, static_cast<int32_t>(value));
  if (!slot_in_range(slot) || !write_slot_lock(slot_path(ctx, slot), value))
    vm_print(10, "save_lock not open SaveFileNo(%d)", slot);
  return 1;
}

// The lock is the first four bytes of the slot file. A missing file, an out-of-range slot or a
// short read gives 0.
int cmd_is_save_lock(EngineContext& ctx) {
  const int slot = vm_pop(ctx);
  uint32_t value = 0;
  if (slot_in_range(slot)) {
    const int fd = open(slot_path(ctx, slot).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      uint8_t word[4];
      if (pread(fd, word, 4, 0) == 4) value = load_u32(word);
      close(fd);
    }
  }
  vm_print(10, "[%d] is_save_lock", static_cast<int32_t>(value));
  return output(ctx, static_cast<int32_t>(value));
}

int cmd_is_prev_data(EngineContext& ctx) {
  const int32_t present = region(ctx).previous_size != 0 ? 1 : 0;
  vm_print(10, "[%d] is_prev_data", present);
  return output(ctx, present);
}

int cmd_save_point_clear(EngineContext& ctx) {
  vm_print(10, "save_point_clear");
  SaveRegion& r = region(ctx);
  // With valid cleared, hist_save writes nothing until a new save point is recorded.
  r.valid = 0;
  r.previous_size = r.previous_packed = 0;
  return 1;
}

int cmd_save_point_lock(EngineContext& ctx) {
  region(ctx).point_lock = vm_pop(ctx);
  vm_print(10, "save_point_lock %d", region(ctx).point_lock);
  return 1;
}

int cmd_hist_save(EngineContext& ctx) {
  SaveRegion& r = region(ctx);
  char name[32];
  // Example: jump_file 12 names "hist0000012.dat".
  std::snprintf(name, sizeof name, "hist%07d.dat", ctx.backlog.jump_file);
  vm_print(10, "hist_save %s", name);
  if (!r.buffers || !r.valid) return 1;
  std::string path = ctx.data.save_folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  // The counter advances only on a completed write, so a failed write is retried under the same
  // name.
  if (write_slot_file(path, r.buffers->snapshot.data()) == FileWrite::kWritten) ++ctx.backlog.jump_file;
  return 1;
}

int cmd_set_allmosaicthumbnail(EngineContext& ctx) {
  ctx.system.mosaic_all_thumbnails = vm_pop(ctx);
  vm_print(10, "set_allmosaicthumbnail %d", ctx.system.mosaic_all_thumbnails);
  return 1;
}

}  // namespace rovel
