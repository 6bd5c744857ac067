#include "format/savefile.h"

#include <cstring>

namespace rovel::format {
namespace {

uint32_t word_at(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool thumbnail_size_valid(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxThumbnailSide && height <= kMaxThumbnailSide &&
         static_cast<size_t>(width) * static_cast<size_t>(height) * 4 <= kMaxThumbnailBytes;
}

bool read_slot_summary(const uint8_t* data, size_t size, SlotSummary* out) {
  if (!data || size < kSlotThumbnailOffset || size > kSnapshotCapacity) return false;
  SlotSummary s{};
  s.lock = word_at(data + kSlotLockOffset);
  s.title = word_at(data + kSlotTitleOffset);
  std::memcpy(s.summary, data + kSlotSummaryOffset, kSlotSummarySize);
  s.summary[kSlotSummarySize - 1] = 0;
  s.mosaic = static_cast<int32_t>(word_at(data + kSlotMosaicOffset));
  s.counter = word_at(data + kSlotCounterOffset);
  s.load_after = static_cast<int32_t>(word_at(data + kSlotLoadAfterOffset));
  s.width = static_cast<int32_t>(word_at(data + kSlotWidthOffset));
  s.height = static_cast<int32_t>(word_at(data + kSlotHeightOffset));
  s.thumbnail_size = word_at(data + kSlotThumbnailSizeOffset);
  s.capture = static_cast<int32_t>(word_at(data + kSlotCaptureOffset));
  if (!thumbnail_size_valid(s.width, s.height)) return false;
  if (s.thumbnail_size != static_cast<uint32_t>(s.width) * static_cast<uint32_t>(s.height) * 4) return false;
  if (size - kSlotThumbnailOffset < s.thumbnail_size + kSlotUserMemorySize) return false;
  *out = s;
  return true;
}

size_t slot_user_memory_offset(const SlotSummary& s, int n) {
  if (n < 0 || n >= static_cast<int>(kSlotUserMemorySize / 4)) return 0;
  return kSlotThumbnailOffset + s.thumbnail_size + 4 * static_cast<size_t>(n);
}

size_t pack_words(const uint8_t* in, size_t size, uint8_t* out, size_t capacity) {
  if (size % 4 != 0) return 0;
  const size_t words = size / 4;
  size_t pos = 0;
  size_t i = 0;
  while (i < words) {
    if (pos >= capacity) return 0;
    const size_t flag_at = pos++;
    uint8_t flags = 0;
    for (int k = 0; k < 8 && i < words; ++k) {
      const uint32_t w = word_at(in + 4 * i);
      size_t repeats = 0;
      while (repeats < 255 && i + 1 + repeats < words && word_at(in + 4 * (i + 1 + repeats)) == w) ++repeats;
      if (capacity - pos < 4 + (repeats ? 1u : 0u)) return 0;
      std::memcpy(out + pos, in + 4 * i, 4);
      pos += 4;
      if (repeats) {
        flags = static_cast<uint8_t>(flags | 1u << k);
        out[pos++] = static_cast<uint8_t>(repeats);
      }
      i += 1 + repeats;
    }
    out[flag_at] = flags;
  }
  return pos;
}

bool unpack_words(const uint8_t* in, size_t packed, uint8_t* out, size_t size) {
  if (size % 4 != 0) return false;
  size_t pos = 0;
  size_t done = 0;
  while (done < size) {
    if (pos >= packed) return false;
    const uint8_t flags = in[pos++];
    for (int k = 0; k < 8 && done < size; ++k) {
      if (packed - pos < 4) return false;
      const uint8_t* word = in + pos;
      pos += 4;
      size_t copies = 1;
      if (flags & 1u << k) {
        if (pos >= packed) return false;
        copies += in[pos++];
      }
      if (copies * 4 > size - done) return false;
      for (size_t c = 0; c < copies; ++c, done += 4) std::memcpy(out + done, word, 4);
    }
  }
  return pos == packed;
}

}  // namespace rovel::format
