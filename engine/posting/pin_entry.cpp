// The PIN of the "oob" authorisation, typed in the game's text entry. The
// entry belongs to the script thread, so the authorisation thread only posts
// a request and waits; the script thread's frame step opens the entry,
// keeps it to digits, and hands the PIN (or the cancel) back.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "context.h"
#include "kiv.h"
#include "posting/posting.h"

namespace rovel {
namespace {

constexpr int kPinLimit = 16;  // digits; the service's PINs are far shorter
// The box in 1280 x 720 units, centred on the window.
constexpr int kDesignWidth = 1280;
constexpr int kDesignHeight = 720;
constexpr int kBoxWidth = 480;
constexpr int kBoxHeight = 96;
constexpr int kBoxFont = 28;

enum class PinState {
  kIdle,
  kAsked,      // the authorisation waits; the entry opens at the next frame
  kOpen,       // the player types
  kAnswered,   // outcome and pin are set
  kWithdrawn,  // the authorisation stopped waiting; the entry closes
};

struct PinExchange {
  std::mutex mutex;
  std::condition_variable changed;
  PinState state = PinState::kIdle;
  int outcome = -1;
  std::string pin;
  bool entry_open = false;  // the script thread's own
};

PinExchange& exchange() {
  static PinExchange e;
  return e;
}

void place_entry() {
  int width = 0, height = 0;
  KivGetWindowSize(&width, &height);
  if (width <= 0 || height <= 0) return;
  const double sx = static_cast<double>(width) / kDesignWidth,
               sy = static_cast<double>(height) / kDesignHeight;
  const int x = (kDesignWidth - kBoxWidth) / 2, y = (kDesignHeight - kBoxHeight) / 2;
  KivTextEntryPlace(static_cast<int>(x * sx), static_cast<int>(y * sy), static_cast<int>(kBoxWidth * sx),
                    static_cast<int>(kBoxHeight * sy), static_cast<int>(kBoxFont * sx));
}

void answer_locked(PinExchange& e, int outcome, const std::string& pin) {
  e.outcome = outcome;
  e.pin = pin;
  e.state = PinState::kAnswered;
  e.changed.notify_all();
}

void close_locked(PinExchange& e) {
  if (e.entry_open) KivTextEntryClose();
  e.entry_open = false;
}

}  // namespace

int posting_pin_from_entry(std::string* pin, int seconds, const std::atomic<bool>& cancel) {
  PinExchange& e = exchange();
  std::unique_lock<std::mutex> lock(e.mutex);
  e.state = PinState::kAsked;
  e.outcome = -1;
  e.pin.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 1));
  while (e.state != PinState::kAnswered) {
    if (cancel.load(std::memory_order_acquire) || std::chrono::steady_clock::now() >= deadline) {
      // Never opened: nothing to close. Open: the next frame closes it.
      e.state = e.state == PinState::kOpen ? PinState::kWithdrawn : PinState::kIdle;
      return -1;
    }
    e.changed.wait_for(lock, std::chrono::milliseconds(100));
  }
  e.state = PinState::kIdle;
  *pin = e.pin;
  return e.outcome;
}

void posting_frame_step(EngineContext& ctx) {
  PinExchange& e = exchange();
  std::lock_guard<std::mutex> lock(e.mutex);
  if (e.state == PinState::kIdle || e.state == PinState::kAnswered) return;
  // The name entry and the edit dialog use the one entry as well: the PIN
  // waits for them to close, and gives up if one took the entry over.
  const bool entry_taken = ctx.player_name.entry.state != 0 || ctx.utility.edit_open;
  if (e.state == PinState::kWithdrawn) {
    if (!entry_taken) close_locked(e);
    e.entry_open = false;
    e.state = PinState::kIdle;
    return;
  }
  if (e.state == PinState::kAsked) {
    if (entry_taken) return;
    if (!KivTextEntryOpen("", kPinLimit, 1)) {
      answer_locked(e, 0, "");
      return;
    }
    e.entry_open = true;
    e.state = PinState::kOpen;
    place_entry();
    KivTextEntrySetCaption("PIN");
  }
  if (entry_taken) {
    e.entry_open = false;
    answer_locked(e, -1, "");
    return;
  }
  char typed[kPinLimit * 2 + 2] = {};
  KivTextEntryGetText(typed, sizeof typed);
  const std::string text(typed, strnlen(typed, sizeof typed));
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9' && digits.size() < static_cast<size_t>(kPinLimit)) digits += c;
  if (digits != text) KivTextEntrySetText(digits.c_str());
  const int state = KivTextEntryRun();
  if (state == 2 && digits.empty()) {
    KivBeep();
  } else if (state == 2) {
    close_locked(e);
    answer_locked(e, 1, digits);
  } else if (state == 3 || state == 0) {
    close_locked(e);
    answer_locked(e, -1, "");
  }
}

}  // namespace rovel
