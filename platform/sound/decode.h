// Sound data from files: RIFF WAVE (8- or 16-bit PCM) and Ogg Vorbis, whole
// for static sounds or frame by frame for streams. Everything comes out as
// 16-bit samples with one or two channels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kiv.h"
#include "sound/mixer.h"

namespace kiv::sound {

// The playable rates, those of the traditional sound buffers.
constexpr int kMinRate = 100;
constexpr int kMaxRate = 200000;

struct WavFormat {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  uint32_t block_align = 0;
  uint64_t data_offset = 0;  // from the start of the file
  uint64_t data_size = 0;    // clamped to the file, whole frames
  uint64_t frames() const { return block_align ? data_size / block_align : 0; }
};

// Reads up to `size` bytes at `offset` of the file; returns the count read.
using ReadAt = std::function<size_t(uint64_t offset, void* buffer, size_t size)>;

// Walks the RIFF chunks of a file of `file_size` bytes for "fmt " and
// "data". Only 8- and 16-bit integer PCM with one or two channels at a
// playable rate is accepted; `why` names the refusal.
bool wav_parse(const ReadAt& read_at, uint64_t file_size, WavFormat* out, std::string* why);

// Converts `frames` frames of WAV data to 16-bit samples.
void wav_convert(const uint8_t* data, uint64_t frames, const WavFormat& format, int16_t* out);

// A decoder positioned anywhere in its data, for streams.
class Source {
 public:
  virtual ~Source() = default;
  virtual int channels() const = 0;  // 1 or 2
  virtual int rate() const = 0;
  virtual uint64_t frames() const = 0;
  virtual bool seek(uint64_t frame) = 0;
  // Reads up to `count` frames at the current position; 0 at the end of
  // the data or on a read error.
  virtual uint64_t read(int16_t* out, uint64_t count) = 0;
};

// Ogg Vorbis over an in-memory copy of the file. `why` gets the error-log
// line on failure.
std::unique_ptr<Source> open_ogg(std::vector<uint8_t> bytes, std::string* why);
// WAV data read from the file as it plays; the descriptor is the source's
// to close. `base` is where the file starts (an archive member's range).
std::unique_ptr<Source> open_wav_stream(int fd, uint64_t base, uint64_t size, std::string* why);
// Raw 16-bit stereo 44100 Hz samples at [offset, offset + size) of the file.
std::unique_ptr<Source> open_raw_stream(int fd, uint64_t offset, uint64_t size);

// Decodes a whole file (Ogg when `ogg`, else WAV) for a static sound.
bool decode_static(std::vector<uint8_t> bytes, bool ogg, Pcm* out, std::string* why);

// Reads the whole range of a looked-up file.
bool read_range(int fd, const KivFileRange& range, std::vector<uint8_t>* out);

}  // namespace kiv::sound
