#include "video/mpeg_stream.h"

#include <algorithm>
#include <cstring>

namespace kiv::video {
namespace {

// Room for the largest PES packet (6 + 65535 bytes) with reads to spare.
constexpr size_t kBufferSize = 128 * 1024;

constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kProgramEnd = 0xB9;

// A 33-bit time stamp: 4 bits of prefix, 3 + 15 + 15 bits between markers.
int64_t stamp_at(const uint8_t* q) {
  return (static_cast<int64_t>((q[0] >> 1) & 7) << 30) | (static_cast<int64_t>(q[1]) << 22) |
         (static_cast<int64_t>(q[2] >> 1) << 15) | (static_cast<int64_t>(q[3]) << 7) | (q[4] >> 1);
}

// The header of a PES packet of `size` bytes (its start code included):
// where its payload starts, and its stamps. False when the header does not
// fit the packet or is of neither form.
bool read_pes_header(const uint8_t* p, size_t size, PesPayload* out) {
  size_t i = 6;
  // MPEG-1: stuffing bytes, then an optional STD buffer size, then the
  // stamps' form in the high bits of the next byte.
  while (i < size && p[i] == 0xFF) ++i;
  if (i >= size) {
    out->data = p + size;
    out->size = 0;
    return true;
  }
  if ((p[i] & 0xC0) == 0x40) {
    i += 2;
    if (i >= size) return false;
  }
  if ((p[i] & 0xC0) == 0x80) {
    // MPEG-2: flags, then a header of its own length holding the stamps.
    if (i + 3 > size) return false;
    const uint8_t flags = p[i + 1];
    const size_t header = p[i + 2];
    const size_t fixed = i + 3;
    if (fixed + header > size) return false;
    if ((flags & 0x80) && header >= 5) out->pts = stamp_at(p + fixed);
    if ((flags & 0xC0) == 0xC0 && header >= 10) out->dts = stamp_at(p + fixed + 5);
    i = fixed + header;
  } else if ((p[i] & 0xE0) == 0x20) {
    const size_t stamps = (p[i] & 0x10) ? 10 : 5;
    if (i + stamps > size) return false;
    out->pts = stamp_at(p + i);
    if (stamps == 10) out->dts = stamp_at(p + i + 5);
    i += stamps;
  } else if (p[i] == 0x0F) {
    ++i;
  } else {
    return false;
  }
  out->data = p + i;
  out->size = size - i;
  return true;
}

}  // namespace

MpegStream::MpegStream(Read read, uint64_t file_size)
    : read_(std::move(read)), file_size_(file_size), buffer_(kBufferSize + kPayloadPadding, 0) {}

void MpegStream::seek(uint64_t position) {
  buffer_position_ = std::min(position, file_size_);
  at_ = have_ = 0;
  want_pack_ = position > 0;
}

bool MpegStream::ensure(size_t n) {
  if (available() >= n) return true;
  if (n > kBufferSize) return false;
  if (at_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + at_, available());
    buffer_position_ += at_;
    have_ -= at_;
    at_ = 0;
  }
  while (have_ < n) {
    const uint64_t from = buffer_position_ + have_;
    if (from >= file_size_) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize - have_, file_size_ - from));
    const size_t got = read_(from, buffer_.data() + have_, want);
    if (got == 0 || got > want) {
      file_size_ = from;  // unreadable from here on: the file ends here
      return false;
    }
    have_ += got;
  }
  return true;
}

void MpegStream::skip(uint64_t n) {
  if (n <= available()) {
    at_ += static_cast<size_t>(n);
    return;
  }
  const uint64_t to = buffer_position_ + at_ + n;
  buffer_position_ = std::min(to, file_size_);
  at_ = have_ = 0;
}

bool MpegStream::find_start_code() {
  for (;;) {
    while (available() >= 4) {
      const uint8_t* p = buffer_.data() + at_;
      // A 1 two bytes on is the only way a start code can begin here; a
      // byte above 1 there rules out three places at once.
      if (p[2] > 1) {
        at_ += 3;
      } else if (p[2] == 1 && p[1] == 0 && p[0] == 0) {
        return true;
      } else {
        ++at_;
      }
    }
    if (!ensure(4)) {
      skip(available());
      return false;
    }
  }
}

bool MpegStream::next(PesPayload* out) {
  while (find_start_code()) {
    const uint8_t code = buffer_[at_ + 3];
    if (code == kPackStart) {
      // MPEG-2 packs: 14 bytes and up to 7 of stuffing; MPEG-1 packs: 12.
      if (!ensure(5)) break;
      const uint8_t form = buffer_[at_ + 4];
      size_t size = 0;
      if ((form & 0xC0) == 0x40) {
        if (!ensure(14)) break;
        size = 14 + (buffer_[at_ + 13] & 7);
      } else if ((form & 0xF0) == 0x20) {
        size = 12;
      } else {
        at_ += 3;  // not a pack after all
        continue;
      }
      want_pack_ = false;
      skip(size);
      continue;
    }
    // Seeking lands on a pack: a start code before it may be in the middle
    // of a packet's payload.
    if (want_pack_ || code < kProgramEnd) {
      at_ += 3;
      continue;
    }
    if (code == kProgramEnd) {
      // Anything after it is read on: streams are sometimes joined.
      at_ += 4;
      continue;
    }
    // Everything from the system header on carries its length.
    if (!ensure(6)) break;
    const size_t size = 6 + ((static_cast<size_t>(buffer_[at_ + 4]) << 8) | buffer_[at_ + 5]);
    if (!is_video_stream(code) && !is_audio_stream(code)) {
      skip(size);
      continue;
    }
    const uint64_t position = buffer_position_ + at_;
    // A packet cut short by the end of the file gives what it has.
    const size_t whole = ensure(size) ? size : available();
    PesPayload payload;
    payload.stream_id = code;
    payload.position = position;
    const bool ok = read_pes_header(buffer_.data() + at_, whole, &payload);
    at_ += whole;
    if (!ok) continue;
    *out = payload;
    return true;
  }
  skip(available());
  return false;
}

namespace {

// `n` bits at bit `at` of `p`, most significant first.
uint32_t bits(const uint8_t* p, size_t at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k, ++at) v = (v << 1) | ((p[at / 8] >> (7 - at % 8)) & 1);
  return v;
}

// The next start code's position at or after `from`, or `size`.
size_t start_code_from(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 3 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  return size;
}

}  // namespace

bool read_video_header(const uint8_t* data, size_t size, VideoHeader* out) {
  size_t at = start_code_from(data, size, 0);
  while (at < size && data[at + 3] != 0xB3) at = start_code_from(data, size, at + 1);
  if (at + 12 > size) return false;
  const uint8_t* h = data + at + 4;
  VideoHeader v;
  v.width = static_cast<int>(bits(h, 0, 12));
  v.height = static_cast<int>(bits(h, 12, 12));
  static constexpr int kRates[16][2] = {{0, 1},  {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                        {50, 1}, {60000, 1001}, {60, 1}, {0, 1},  {0, 1},        {0, 1},
                                        {0, 1},  {0, 1},        {0, 1},  {0, 1}};
  const uint32_t rate = bits(h, 28, 4);
  v.rate_num = kRates[rate][0];
  v.rate_den = kRates[rate][1];
  // The quantiser matrices (never two zero bytes in a row) end at the next
  // start code: a sequence extension there makes the stream MPEG-2.
  const size_t following = start_code_from(data, size, at + 12);
  if (following + 4 > size) return false;
  if (data[following + 3] == 0xB5) {
    if (following + 10 > size) return false;
    const uint8_t* e = data + following + 4;
    if (bits(e, 0, 4) == 1) {
      v.mpeg2 = true;
      v.width |= static_cast<int>(bits(e, 15, 2)) << 12;
      v.height |= static_cast<int>(bits(e, 17, 2)) << 12;
      v.rate_num *= static_cast<int>(bits(e, 41, 2)) + 1;
      v.rate_den *= static_cast<int>(bits(e, 43, 5)) + 1;
    }
  }
  *out = v;
  return true;
}

bool read_audio_header(const uint8_t* data, size_t size, AudioHeader* out) {
  for (size_t i = 0; i + 4 <= size; ++i) {
    const uint8_t* h = data + i;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) continue;
    const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer_bits = (h[1] >> 1) & 3;
    const int rate_index = (h[2] >> 2) & 3;
    if (version == 1 || layer_bits == 0 || (h[2] >> 4) == 15 || rate_index == 3) continue;
    static constexpr int kRates[3] = {44100, 48000, 32000};
    AudioHeader a;
    a.layer = 4 - layer_bits;
    a.sample_rate = kRates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    a.samples = a.layer == 1 ? 384 : a.layer == 2 || version == 3 ? 1152 : 576;
    *out = a;
    return true;
  }
  return false;
}

bool starts_group(const uint8_t* data, size_t size) {
  for (size_t at = start_code_from(data, size, 0); at < size; at = start_code_from(data, size, at + 3)) {
    const uint8_t code = data[at + 3];
    if (code == 0xB3 || code == 0xB8) return true;
    if (code == 0x00) return false;
  }
  return false;
}

}  // namespace kiv::video
