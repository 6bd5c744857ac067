// The text entry: one line of typed text drawn over the game, fed by SDL's
// text input so that the desktop's input method composes Japanese in it.
//
// Threads: the window thread receives the typed text (SDL_TEXTINPUT), the
// composition (SDL_TEXTEDITING) and the editing keys and changes the entry
// under its mutex; the script thread opens, places, reads, sets and closes
// it, and once a frame (KivTextEntryRun) paints what changed into the
// entry's sprite on the active render list, so the font is only ever used
// from the thread that draws every other text.
//
// Text is kept in code page 932, as the game keeps every text. A commit
// holding a character that code page 932 cannot hold is refused whole, and
// characters beyond the byte limit are dropped, whole characters only.
#include <SDL.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/core.h"
#include "core/state.h"
#include "input/input.h"
#include "kiv.h"
#include "render/device.h"
#include "render/render.h"

namespace kiv {

std::recursive_mutex& font_mutex();

namespace {

constexpr int kEntryPriority = -0x100000;  // in front of every game sprite
constexpr uint32_t kBoxColour = 0xE0181830;
constexpr uint32_t kFrameColour = 0xFFB0B0D0;
constexpr uint32_t kTextColour = 0xFFFFFFFF;
constexpr uint32_t kCompositionColour = 0xFFFFE080;
constexpr int kMaxLimit = 1024;

struct Entry {
  std::mutex mutex;
  bool open = false;
  int mode = 0;
  int limit = 0;
  int state = 0;
  std::string text;         // code page 932
  std::string composition;  // UTF-8, as the input method sends it
  std::string caption;      // code page 932
  KivRect placed{};         // window pixels from the output rectangle's corner
  KivRect last_placed{};    // kept after closing, for the run report
  int last_font_height = 0;
  int font_height = 16;
  bool dirty = false;
  int refused = 0;
  // Script thread only.
  KivRenderList* list = nullptr;
  KivSprite* sprite = nullptr;
  KivRect shown{};
};

Entry g_entry;
std::mutex g_iconv_mutex;

bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The longest prefix of `text` no longer than `limit` bytes that ends on a
// whole character.
size_t whole_prefix(const std::string& text, size_t limit) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t step = is_lead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
    if (at + step > limit) break;
    at += step;
  }
  return at;
}

// One UTF-8 character to code page 932; false when it has no place there.
bool to_cp932(const char* utf8, size_t size, std::string* out) {
  std::lock_guard<std::mutex> lock(g_iconv_mutex);
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[8];
  char* in = const_cast<char*>(utf8);
  size_t in_left = size;
  char* dst = buffer;
  size_t out_left = sizeof buffer;
  if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1) || in_left != 0) return false;
  if (iconv(cd, nullptr, nullptr, &dst, &out_left) == static_cast<size_t>(-1)) return false;
  out->append(buffer, static_cast<size_t>(dst - buffer));
  return true;
}

size_t utf8_length(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 0;
}

// The whole UTF-8 text in code page 932; false at the first character that
// does not convert (or a broken sequence). Control characters are dropped.
bool convert(const char* utf8, std::string* out) {
  const size_t size = std::strlen(utf8);
  for (size_t at = 0; at < size;) {
    const size_t n = utf8_length(static_cast<unsigned char>(utf8[at]));
    if (n == 0 || at + n > size) return false;
    if (n == 1 && static_cast<unsigned char>(utf8[at]) < 0x20) {
      ++at;
      continue;
    }
    if (!to_cp932(utf8 + at, n, out)) return false;
    at += n;
  }
  return true;
}

void beep_locked() {
  // No system bell to ring on every desktop: the beep is a trace line.
  debug_out("text entry: beep");
  log_line("text entry: beep");
}

void commit_locked(const char* utf8) {
  Entry& e = g_entry;
  e.composition.clear();
  e.dirty = true;
  std::string typed;
  if (!convert(utf8, &typed)) {
    ++e.refused;
    beep_locked();
    debug_out("text entry: refused text that code page 932 cannot hold");
    log_line("text entry: refused text that code page 932 cannot hold");
    return;
  }
  const size_t room = e.text.size() < static_cast<size_t>(e.limit) ? e.limit - e.text.size() : 0;
  const size_t taken = whole_prefix(typed, room);
  if (taken < typed.size()) beep_locked();
  e.text.append(typed, 0, taken);
}

void erase_last_locked() {
  Entry& e = g_entry;
  size_t at = 0, last = 0;
  while (at < e.text.size()) {
    last = at;
    at += is_lead(static_cast<unsigned char>(e.text[at])) && at + 1 < e.text.size() ? 2 : 1;
  }
  e.text.resize(last);
  e.dirty = true;
}

// Window thread: where the input method shows its candidates.
void place_input_method(KivRect r) {
  if (!g_state || !g_state->window) return;
  KivRect out{};
  int ww = 0, wh = 0;
  if (RenderDevice* d = render_device()) d->output(&out, &ww, &wh);
  SDL_Rect rect{r.left + out.left, r.top + out.top, r.right - r.left, r.bottom - r.top};
  SDL_SetTextInputRect(&rect);
}

void release_sprite() {
  Entry& e = g_entry;
  if (e.sprite) {
    render_lock_acquire();
    KivSpriteRelease(e.list, e.sprite);
    render_lock_release();
  }
  e.sprite = nullptr;
  e.list = nullptr;
}

// Script thread: the entry's rectangle in screen pixels. The placement came
// from the window's size as the script reads it (KivGetWindowSize), which
// on a display with an output scale is not the drawable's pixels.
KivRect screen_rect(const KivRect& placed) {
  RenderDevice* d = render_device();
  if (!d) return placed;
  int w = 0, h = 0;
  if (!KivGetWindowSize(&w, &h)) {
    KivRect out{};
    d->output(&out, nullptr, nullptr);
    w = out.right - out.left;
    h = out.bottom - out.top;
  }
  return text_entry_screen_rect(placed, w, h, d->screen_width(), d->screen_height());
}

void paint(const std::string& text, const std::string& composition, const std::string& caption, KivRect placed,
           int font_height) {
  Entry& e = g_entry;
  const KivRect r = screen_rect(placed);
  const int w = std::max(1, r.right - r.left), h = std::max(1, r.bottom - r.top);
  KivRenderList* list = KivRenderGetActive();
  if (e.sprite && (list != e.list || w != e.shown.right - e.shown.left || h != e.shown.bottom - e.shown.top))
    release_sprite();
  if (!list) return;
  render_lock_acquire();
  if (!e.sprite) {
    e.sprite = KivSpriteCreate(list, w, h, kEntryPriority);
    e.list = list;
  }
  if (!e.sprite) {
    render_lock_release();
    return;
  }
  e.shown = r;
  KivSpritePaint(e.sprite, nullptr, kFrameColour);
  const KivRect inner{1, 1, w - 1, h - 1};
  KivSpritePaint(e.sprite, &inner, kBoxColour);
  {
    std::lock_guard<std::recursive_mutex> font(font_mutex());
    int text_colour = 0, effect_colour = 0;
    KivFontGetColor(&text_colour, &effect_colour);
    const int effect = KivFontGetEffect();
    KivFontSetEffect(0);
    const int size = std::max(8, std::min(font_height * h / std::max(1, placed.bottom - placed.top), h));
    char block[32];
    std::snprintf(block, sizeof block, "<size=%d>", size);
    int y = std::max(0, (h - size) / 2);
    if (!caption.empty()) {
      KivFontSetColor(kTextColour, 0xFF000000);
      KivSpriteCreateTextEx(e.sprite, (block + caption).c_str(), 4, 2, 0xFFFFFFFF);
      y = std::min(h - size, 2 + size + 4);
    }
    KivFontSetColor(kTextColour, 0xFF000000);
    KivSpriteCreateTextEx(e.sprite, (block + text).c_str(), 4, y, 0xFFFFFFFF);
    if (!composition.empty()) {
      // The composition shows after the text, in its own colour.
      int measured[2] = {0, 0};
      KivFontBegin();
      const int previous = KivFontGetFontSize();
      KivFontSetFontSize(size);
      if (!text.empty()) KivFontGetSize(text.c_str(), measured);
      KivFontSetFontSize(previous);
      KivFontEnd();
      std::string shown;
      // Characters of the composition that code page 932 lacks are left out.
      for (size_t at = 0; at < composition.size();) {
        const size_t n = std::max<size_t>(1, utf8_length(static_cast<unsigned char>(composition[at])));
        if (at + n <= composition.size()) to_cp932(composition.data() + at, n, &shown);
        at += n;
      }
      KivFontSetColor(kCompositionColour, 0xFF000000);
      if (!shown.empty()) KivSpriteCreateTextEx(e.sprite, (block + shown).c_str(), 4 + measured[0], y, 0xFFFFFFFF);
    }
    KivFontSetColor(static_cast<uint32_t>(text_colour), static_cast<uint32_t>(effect_colour));
    KivFontSetEffect(effect);
  }
  KivSpriteSetPos(e.sprite, static_cast<float>(r.left), static_cast<float>(r.top), 0.0f);
  KivSpriteViewCtrl(e.sprite, 1);
  render_lock_release();
}

}  // namespace

bool text_entry_window_event(const SDL_Event& ev) {
  Entry& e = g_entry;
  std::lock_guard<std::mutex> lock(e.mutex);
  if (!e.open) return false;
  switch (ev.type) {
    case SDL_TEXTINPUT:
      commit_locked(ev.text.text);
      return true;
    case SDL_TEXTEDITING:
      e.composition = ev.edit.text;
      e.dirty = true;
      return true;
    case SDL_KEYDOWN:
      // While the input method composes, its keys are its own.
      if (!e.composition.empty()) return true;
      switch (ev.key.keysym.sym) {
        case SDLK_BACKSPACE:
          erase_last_locked();
          return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          if (e.mode != 1) return false;
          if (e.state == 1) e.state = 2;
          return true;
        case SDLK_ESCAPE:
          if (e.mode != 1) return false;
          if (e.state == 1) e.state = 3;
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

bool text_entry_open() {
  std::lock_guard<std::mutex> lock(g_entry.mutex);
  return g_entry.open;
}

void text_entry_report(FILE* out) {
  std::lock_guard<std::mutex> lock(g_entry.mutex);
  const KivRect& r = g_entry.last_placed;
  std::fprintf(out, "text_entry_rect %d,%d,%d,%d,%d\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
               g_entry.last_font_height);
}

KivRect text_entry_screen_rect(const KivRect& placed, int window_width, int window_height, int sw, int sh) {
  if (window_width <= 0 || window_height <= 0) return placed;
  const auto sx = [&](int v) { return static_cast<int>(static_cast<int64_t>(v) * sw / window_width); };
  const auto sy = [&](int v) { return static_cast<int>(static_cast<int64_t>(v) * sh / window_height); };
  return {sx(placed.left), sy(placed.top), sx(placed.right), sy(placed.bottom)};
}

}  // namespace kiv

using kiv::g_entry;

extern "C" int KivTextEntryOpen(const char* text, int limit, int mode) {
  KivTextEntryClose();
  {
    std::lock_guard<std::mutex> lock(g_entry.mutex);
    g_entry.open = true;
    g_entry.mode = mode;
    g_entry.limit = std::clamp(limit, 0, kiv::kMaxLimit);
    g_entry.state = 1;
    g_entry.text = text ? text : "";
    g_entry.text.resize(kiv::whole_prefix(g_entry.text, static_cast<size_t>(g_entry.limit)));
    g_entry.composition.clear();
    g_entry.caption.clear();
    g_entry.refused = 0;
    g_entry.dirty = true;
  }
  kiv::send_to_window([] {
    if (kiv::g_state && kiv::g_state->window) SDL_StartTextInput();
    return 1;
  });
  return 1;
}

extern "C" void KivTextEntryClose(void) {
  bool was_open = false;
  {
    std::lock_guard<std::mutex> lock(g_entry.mutex);
    was_open = g_entry.open;
    g_entry.open = false;
    g_entry.state = 0;
    g_entry.text.clear();
    g_entry.composition.clear();
    g_entry.caption.clear();
  }
  kiv::release_sprite();
  if (was_open) {
    kiv::send_to_window([] {
      if (kiv::g_state && kiv::g_state->window) SDL_StopTextInput();
      return 1;
    });
  }
}

extern "C" int KivTextEntryPlace(int x, int y, int width, int height, int font_height) {
  KivRect r{x, y, x + std::max(1, width), y + std::max(1, height)};
  {
    std::lock_guard<std::mutex> lock(g_entry.mutex);
    if (!g_entry.open) return 0;
    g_entry.placed = g_entry.last_placed = r;
    g_entry.font_height = g_entry.last_font_height = std::max(1, font_height);
    g_entry.dirty = true;
  }
  kiv::send_to_window([r] {
    kiv::place_input_method(r);
    return 1;
  });
  return 1;
}

extern "C" int KivTextEntryGetText(char* out, int size) {
  std::lock_guard<std::mutex> lock(g_entry.mutex);
  if (!g_entry.open) return -1;
  const int n = static_cast<int>(g_entry.text.size());
  if (out && size > 0) {
    const size_t copied = kiv::whole_prefix(g_entry.text, static_cast<size_t>(size - 1));
    std::memcpy(out, g_entry.text.data(), copied);
    out[copied] = 0;
  }
  return n;
}

extern "C" int KivTextEntrySetText(const char* text) {
  std::lock_guard<std::mutex> lock(g_entry.mutex);
  if (!g_entry.open) return 0;
  g_entry.text = text ? text : "";
  g_entry.text.resize(kiv::whole_prefix(g_entry.text, static_cast<size_t>(g_entry.limit)));
  g_entry.composition.clear();
  g_entry.dirty = true;
  return 1;
}

extern "C" int KivTextEntrySetCaption(const char* text) {
  std::lock_guard<std::mutex> lock(g_entry.mutex);
  if (!g_entry.open) return 0;
  const std::string caption = text ? text : "";
  if (caption != g_entry.caption) {
    g_entry.caption = caption;
    g_entry.dirty = true;
  }
  return 1;
}

extern "C" int KivTextEntryRun(void) {
  std::string text, composition, caption;
  KivRect placed{};
  int font_height = 0, state = 0;
  {
    std::lock_guard<std::mutex> lock(g_entry.mutex);
    if (!g_entry.open) return 0;
    state = g_entry.state;
    // Enter is reported once; the entry stays open for the caller to close.
    if (state == 2) g_entry.state = 1;
    if (!g_entry.dirty && g_entry.sprite && g_entry.list == KivRenderGetActive()) return state;
    g_entry.dirty = false;
    text = g_entry.text;
    composition = g_entry.composition;
    caption = g_entry.caption;
    placed = g_entry.placed;
    font_height = g_entry.font_height;
  }
  kiv::paint(text, composition, caption, placed, font_height);
  return state;
}

extern "C" int KivTextEntryGetRefused(void) {
  std::lock_guard<std::mutex> lock(g_entry.mutex);
  return g_entry.refused;
}

extern "C" void KivBeep(void) {
  kiv::debug_out("beep");
  kiv::log_line("beep");
}

