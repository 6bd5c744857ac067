// Our reader of MPEG-1 system streams and MPEG-2 program streams (the
// ".mpg" movies): pack and system headers, the PES packets of the audio
// and video streams with their time stamps, everything else skipped. It
// yields the packets' payloads for the codecs' parsers and decoders; it
// knows nothing of the codecs. Damaged bytes cost a resynchronisation on
// the next start code, never a read out of range: every length is checked
// against what the file still holds, and every step consumes bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kiv::video {

// A time stamp that is absent.
constexpr int64_t kNoStamp = INT64_MIN;
// Bytes that may be read past a payload's end (the codecs' parsers read a
// little ahead); they are of the buffer, not of the payload.
constexpr size_t kPayloadPadding = 64;

inline bool is_video_stream(int id) { return id >= 0xE0 && id <= 0xEF; }
inline bool is_audio_stream(int id) { return id >= 0xC0 && id <= 0xDF; }

// The payload of one PES packet of an audio or a video stream.
struct PesPayload {
  int stream_id = 0;
  int64_t pts = kNoStamp;  // 90 kHz, 33 bits
  int64_t dts = kNoStamp;
  uint64_t position = 0;          // of the packet's start code in the file
  const uint8_t* data = nullptr;  // valid until the reader's next call
  size_t size = 0;
};

class MpegStream {
 public:
  // Copies up to `size` bytes at `position` of the file into `out`; the
  // count copied (0 at the end or on an error).
  using Read = std::function<size_t(uint64_t position, uint8_t* out, size_t size)>;

  MpegStream(Read read, uint64_t file_size);

  // The next audio or video payload; false at the end of the file.
  bool next(PesPayload* out);
  // Goes on from `position`: from the top when it is 0, else from the
  // first pack header at or after it.
  void seek(uint64_t position);
  uint64_t file_size() const { return file_size_; }

 private:
  size_t available() const { return have_ - at_; }
  bool ensure(size_t n);   // at least n bytes from at_ in the buffer
  void skip(uint64_t n);   // n bytes on, whether buffered or not
  bool find_start_code();  // at_ on 00 00 01 xx; false at the end

  Read read_;
  uint64_t file_size_;
  std::vector<uint8_t> buffer_;
  uint64_t buffer_position_ = 0;  // of buffer_[0] in the file
  size_t at_ = 0, have_ = 0;
  bool want_pack_ = false;
};

// What a stream's first headers tell: the video sequence header (and the
// MPEG-2 sequence extension) and the first audio frame header.
struct VideoHeader {
  int width = 0, height = 0;
  bool mpeg2 = false;
  int rate_num = 0, rate_den = 1;  // pictures a second; 0 when unknown
};
struct AudioHeader {
  int layer = 0;  // 1, 2 or 3
  int sample_rate = 0;
  int samples = 0;  // in a frame
};

// From the start of a video stream's elementary bytes: false until they
// hold a whole sequence header (and what follows it up to the first
// picture or group, which tells MPEG-2 from MPEG-1).
bool read_video_header(const uint8_t* data, size_t size, VideoHeader* out);
// The first valid MPEG audio frame header in the bytes; false when none.
bool read_audio_header(const uint8_t* data, size_t size, AudioHeader* out);
// The bytes of a picture (as the video parser cuts them) begin a group of
// pictures or a sequence: decoding can start there.
bool starts_group(const uint8_t* data, size_t size);

}  // namespace kiv::video
