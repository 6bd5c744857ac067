/*
 * Decodes RIFF WAVE and Ogg Vorbis data into 16-bit samples with one or two channels. wav_parse
 * walks the chunks through a ReadAt callback, so one parser serves in-memory bytes (decode_static)
 * and a descriptor at an archive offset (open_wav_stream). OggSource runs libvorbisfile over an
 * owned byte vector through its own callbacks and folds wider layouts down to stereo. FileSource
 * preads PCM frames at its position and converts them with wav_convert. decode_static decodes a
 * whole file at once under a size cap, while streams get a Source to seek and read piecemeal.
 */
#include "sound/decode.h"

#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kiv::sound {
namespace {

// A static sound holds at most this many samples (about 1.5 hours of
// stereo): larger sizes are damaged headers, not sounds.
constexpr uint64_t kMaxStaticSamples = uint64_t{1} << 28;

// Little-endian, as every RIFF field is stored; the caller must have the bytes in range.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Loops until `size` bytes arrive, retrying EINTR and stopping at end of file or on error. A short
// count is the only sign of failure, so callers compare it with what they asked for. pread leaves
// the descriptor's own offset untouched.
size_t pread_all(int fd, uint64_t offset, void* buffer, size_t size) {
  auto* dst = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, dst + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// ---- Ogg Vorbis over memory ----

class OggSource final : public Source {
 public:
  explicit OggSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  ~OggSource() override {
    if (open_) ov_clear(&file_);
  }

  // Must succeed before any other member is used. The object itself is the datasource, and no
  // close callback is needed because the vector dies with it.
  bool open(std::string* why) {
    // A seek callback makes the stream seekable, which ov_pcm_total and ov_pcm_seek rely on.
    const ov_callbacks callbacks = {read_cb, seek_cb, nullptr, tell_cb};
    if (ov_open_callbacks(this, &file_, nullptr, 0, callbacks) != 0) {
      *why = "Ogg File Open Error";
      return false;
    }
    // Set before the format checks, so the destructor clears the decoder even when they reject the
    // file.
    open_ = true;
    const vorbis_info* info = ov_info(&file_, -1);
    const ogg_int64_t total = ov_pcm_total(&file_, -1);
    if (!info || info->channels < 1 || info->rate < kMinRate || info->rate > kMaxRate || total < 0) {
      *why = "Ogg File Open Error";
      return false;
    }
    source_channels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    frames_ = static_cast<uint64_t>(total);
    return true;
  }

  // More than two source channels come out as stereo (see read).
  int channels() const override { return source_channels_ > 1 ? 2 : 1; }
  int rate() const override { return rate_; }
  uint64_t frames() const override { return frames_; }
  // A frame at or past the end only flags at_end_, so read returns 0 without calling the decoder.
  bool seek(uint64_t frame) override {
    if (frame >= frames_) {
      at_end_ = true;
      return true;
    }
    at_end_ = false;
    return ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) == 0;
  }

  // Decodes at most 4096 frames per ov_read call, and ov_read may return fewer. One or two
  // channels decode straight into `out`; wider layouts go through wide_ and keep only left and
  // right. Reading stops at the end, on an error or on a format change.
  uint64_t read(int16_t* out, uint64_t count) override {
    if (at_end_) return 0;
    const int out_channels = channels();
    uint64_t done = 0;
    while (done < count) {
      // ov_read gives whole frames of the source's channels.
      const uint64_t want = std::min<uint64_t>(count - done, 4096);
      // For example, 4096 stereo frames take 4096 * 2 * 2 = 16384 bytes, which ov_read fills as
      // little-endian signed 16-bit words.
      const size_t bytes = want * static_cast<size_t>(source_channels_) * 2;
      char* target = reinterpret_cast<char*>(out + done * out_channels);
      if (source_channels_ > 2) {
        wide_.resize(bytes / 2);
        target = reinterpret_cast<char*>(wide_.data());
      }
      int link = 0;
      const long got = ov_read(&file_, target, static_cast<int>(bytes), 0, 2, 1, &link);
      if (got == OV_HOLE) continue;  // a gap in damaged data: keep going
      if (got <= 0) break;
      // A chained stream that changes its format ends here.
      const vorbis_info* info = ov_info(&file_, link);
      if (!info || info->channels != source_channels_ || info->rate != rate_) break;
      // For example, 8192 bytes of stereo make 8192 / 4 = 2048 frames.
      const uint64_t frames = static_cast<uint64_t>(got) / (static_cast<uint64_t>(source_channels_) * 2);
      if (source_channels_ > 2) {
        // Vorbis orders L, C, R, ... except for four channels (FL FR RL RR).
        const int right = source_channels_ == 4 ? 1 : 2;
        for (uint64_t f = 0; f < frames; ++f) {
          out[(done + f) * 2] = wide_[f * source_channels_];
          out[(done + f) * 2 + 1] = wide_[f * source_channels_ + right];
        }
      }
      done += frames;
    }
    return done;
  }

 private:
  // Copies whole items only. Zero at the end of the bytes reads as end of file to the decoder;
  // with size 1, count 4096 and 100 bytes left, it returns 100.
  static size_t read_cb(void* ptr, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<OggSource*>(self_ptr);
    if (size == 0) return 0;
    const size_t left = self->bytes_.size() - self->position_;
    const size_t n = std::min(count, left / size);
    std::memcpy(ptr, self->bytes_.data() + self->position_, n * size);
    self->position_ += n * size;
    return n;
  }
  // Positions from 0 up to and including the byte count are accepted; anything outside returns -1
  // without moving.
  static int seek_cb(void* self_ptr, ogg_int64_t offset, int whence) {
    auto* self = static_cast<OggSource*>(self_ptr);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(self->position_);
    if (whence == SEEK_END) base = static_cast<ogg_int64_t>(self->bytes_.size());
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(self->bytes_.size())) return -1;
    self->position_ = static_cast<size_t>(target);
    return 0;
  }
  static long tell_cb(void* self_ptr) { return static_cast<long>(static_cast<OggSource*>(self_ptr)->position_); }

  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  OggVorbis_File file_{};
  bool open_ = false;
  bool at_end_ = false;
  int source_channels_ = 0;
  int rate_ = 0;
  uint64_t frames_ = 0;
  std::vector<int16_t> wide_;
};

// ---- PCM read from a file ----

class FileSource final : public Source {
 public:
  // Owns `fd` and closes it on destruction; format.data_offset is absolute within the file.
  FileSource(int fd, const WavFormat& format) : fd_(fd), format_(format) {}
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int channels() const override { return format_.channels; }
  int rate() const override { return format_.rate; }
  uint64_t frames() const override { return format_.frames(); }
  bool seek(uint64_t frame) override {
    position_ = std::min(frame, frames());
    return true;
  }
  // Clamps `count` to the frames left and keeps only whole frames of a short read. For example,
  // with block_align 4 and 3999 bytes read, 999 frames come back and the position advances by 999.
  uint64_t read(int16_t* out, uint64_t count) override {
    count = std::min(count, frames() - position_);
    if (count == 0) return 0;
    raw_.resize(count * format_.block_align);
    const size_t got =
        pread_all(fd_, format_.data_offset + position_ * format_.block_align, raw_.data(), raw_.size());
    const uint64_t frames = got / format_.block_align;
    wav_convert(raw_.data(), frames, format_, out);
    position_ += frames;
    return frames;
  }

 private:
  int fd_;
  WavFormat format_;
  uint64_t position_ = 0;
  std::vector<uint8_t> raw_;
};

}  // namespace

// Keeps the first "fmt " and the first "data" chunk and skips later duplicates. It stops once both
// are found or too few bytes remain for another chunk header.
bool wav_parse(const ReadAt& read_at, uint64_t file_size, WavFormat* out, std::string* why) {
  uint8_t header[12];
  if (file_size < 12 || read_at(0, header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    *why = "not a RIFF WAVE file";
    return false;
  }
  // The RIFF size may be wrong in either direction; the file decides.
  uint64_t offset = 12;
  bool have_format = false;
  bool have_data = false;
  uint16_t tag = 0;
  WavFormat f;
  while (offset + 8 <= file_size && !(have_format && have_data)) {
    uint8_t chunk[8];
    if (read_at(offset, chunk, 8) != 8) break;
    const uint64_t size = u32(chunk + 4);
    const uint64_t body = offset + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !have_format) {
      // The first 16 bytes hold the tag at 0, channels at 2, rate at 4, block_align at 12 and bits
      // at 14; the zero fill covers the extensible reread.
      uint8_t fmt[40] = {};
      if (size < 16 || read_at(body, fmt, 16) != 16) {
        *why = "format chunk too short";
        return false;
      }
      tag = u16(fmt);
      f.channels = u16(fmt + 2);
      // Clamped before the cast, so a huge rate stays positive and fails the range check below.
      f.rate = static_cast<int>(std::min<uint32_t>(u32(fmt + 4), 0x7FFFFFFF));
      f.block_align = u16(fmt + 12);
      f.bits = u16(fmt + 14);
      // WAVE_FORMAT_EXTENSIBLE is PCM when its sub-format says so.
      if (tag == 0xFFFE && size >= 40 && read_at(body, fmt, 40) == 40 && u16(fmt + 24) == 1) tag = 1;
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !have_data) {
      f.data_offset = body;
      // Clamped to the bytes left in the file. For example, body 44, file_size 1044 and a declared
      // 0xFFFFFFFF give 1000; the inner min gives 0 when the body starts past the end.
      f.data_size = std::min(size, file_size - std::min(file_size, body));
      have_data = true;
    }
    // Chunks are padded to even length, so a 7-byte chunk is followed by the next header at body +
    // 8.
    offset = body + size + (size & 1);
  }
  if (!have_format || !have_data) {
    *why = have_format ? "no data chunk" : "no format chunk";
    return false;
  }
  if (tag != 1 || (f.bits != 8 && f.bits != 16)) {
    *why = "not 8- or 16-bit PCM";
    return false;
  }
  // A stereo 16-bit file must have block_align 2 * 16 / 8 = 4.
  if (f.channels < 1 || f.channels > 2 || f.block_align != static_cast<uint32_t>(f.channels * f.bits / 8)) {
    *why = "unsupported channel layout";
    return false;
  }
  if (f.rate < kMinRate || f.rate > kMaxRate) {
    *why = "unsupported sample rate";
    return false;
  }
  // Drops a trailing partial frame: 1003 bytes at block_align 4 become 1000.
  f.data_size -= f.data_size % f.block_align;
  *out = f;
  return true;
}

// 8-bit samples are unsigned around 128 and are scaled by 256, so 0 becomes -32768 and 255 becomes
// 32512. 16-bit samples are reread as signed. `out` must hold frames * channels samples.
void wav_convert(const uint8_t* data, uint64_t frames, const WavFormat& format, int16_t* out) {
  const uint64_t samples = frames * static_cast<uint64_t>(format.channels);
  if (format.bits == 8) {
    for (uint64_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>((data[i] - 128) * 256);
  } else {
    for (uint64_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(u16(data + 2 * i));
  }
}

std::unique_ptr<Source> open_ogg(std::vector<uint8_t> bytes, std::string* why) {
  auto source = std::make_unique<OggSource>(std::move(bytes));
  if (!source->open(why)) return nullptr;
  return source;
}

// The parse offsets are relative to `base` and `size` is the member's length. On failure `fd` is
// closed here; on success the source owns it. With base 1000 and data at 44, data_offset becomes
// 1044.
std::unique_ptr<Source> open_wav_stream(int fd, uint64_t base, uint64_t size, std::string* why) {
  const ReadAt read_at = [fd, base](uint64_t offset, void* buffer, size_t n) {
    return pread_all(fd, base + offset, buffer, n);
  };
  WavFormat format;
  if (!wav_parse(read_at, size, &format, why)) {
    ::close(fd);
    return nullptr;
  }
  format.data_offset += base;
  return std::make_unique<FileSource>(fd, format);
}

// Headerless, so `size` is trimmed to whole 4-byte frames (10 becomes 8); the source takes
// ownership of `fd`.
std::unique_ptr<Source> open_raw_stream(int fd, uint64_t offset, uint64_t size) {
  WavFormat format;
  format.channels = 2;
  format.rate = 44100;
  format.bits = 16;
  format.block_align = 4;
  format.data_offset = offset;
  format.data_size = size - size % 4;
  return std::make_unique<FileSource>(fd, format);
}

bool decode_static(std::vector<uint8_t> bytes, bool ogg, Pcm* out, std::string* why) {
  if (ogg) {
    auto source = open_ogg(std::move(bytes), why);
    if (!source) return false;
    // channels() is already the folded output count, so the buffer matches what read writes.
    const uint64_t samples = source->frames() * static_cast<uint64_t>(source->channels());
    if (samples > kMaxStaticSamples) {
      *why = "Create 2nd buffer Fail";
      return false;
    }
    out->channels = source->channels();
    out->rate = source->rate();
    out->samples.assign(samples, 0);
    // Sized from the decoder's own PCM length and never written past it; a
    // stream that decodes short keeps only what it gave.
    const uint64_t got = source->read(out->samples.data(), source->frames());
    out->samples.resize(got * static_cast<uint64_t>(out->channels));
    return true;
  }
  // Returns 0 past the end and otherwise no more than the bytes that remain.
  const ReadAt read_at = [&bytes](uint64_t offset, void* buffer, size_t n) -> size_t {
    if (offset >= bytes.size()) return 0;
    const size_t count = std::min<uint64_t>(n, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, count);
    return count;
  };
  WavFormat format;
  if (!wav_parse(read_at, bytes.size(), &format, why)) return false;
  const uint64_t samples = format.frames() * static_cast<uint64_t>(format.channels);
  if (samples > kMaxStaticSamples) {
    *why = "Create 2nd buffer Fail";
    return false;
  }
  out->channels = format.channels;
  out->rate = format.rate;
  out->samples.resize(samples);
  // In range, because wav_parse clamped data_size to the buffer and trimmed it to whole frames.
  wav_convert(bytes.data() + format.data_offset, format.frames(), format, out->samples.data());
  return true;
}

// An end before the start gives an empty range, and an empty range succeeds. True only when every
// byte was read.
bool read_range(int fd, const KivFileRange& range, std::vector<uint8_t>* out) {
  const uint64_t size = range.end >= range.start ? range.end - range.start : 0;
  out->resize(size);
  return pread_all(fd, range.start, out->data(), size) == size;
}

}  // namespace kiv::sound
