// libFuzzer target: our reader of system and program streams alone, without
// the codecs, so that it goes much faster and deeper than movie_fuzz. The
// input is laid out as movie_fuzz's (the same seeds serve both): the first
// byte chooses where the reader seeks half way through; the rest is the
// file. Every payload must lie inside the file at the position it names,
// and the header readers run over what the streams carry.
#include <cstdint>
#include <cstring>
#include <vector>

#include "video/mpeg_stream.h"

namespace {

using kiv::video::MpegStream;
using kiv::video::PesPayload;

// Walks at most `limit` payloads; checks each against the file.
void walk(MpegStream& s, const uint8_t* file, size_t size, int limit, std::vector<uint8_t>* video) {
  PesPayload p;
  for (int n = 0; n < limit && s.next(&p); ++n) {
    if (p.position + 6 > size || file[p.position + 3] != p.stream_id ||
        !(kiv::video::is_video_stream(p.stream_id) || kiv::video::is_audio_stream(p.stream_id)))
      __builtin_trap();
    // The payload is a copy of bytes of the file after its packet's start.
    if (p.size > size - p.position - 6) __builtin_trap();
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < p.size; ++i) sink = sink ^ p.data[i];
    for (size_t i = 0; i < kiv::video::kPayloadPadding; ++i) sink = sink ^ p.data[p.size + i];
    if (kiv::video::is_video_stream(p.stream_id) && video->size() < 65536)
      video->insert(video->end(), p.data, p.data + p.size);
    kiv::video::AudioHeader a;
    if (kiv::video::is_audio_stream(p.stream_id) && kiv::video::read_audio_header(p.data, p.size, &a) &&
        (a.layer < 1 || a.layer > 3 || a.sample_rate <= 0 || a.samples <= 0))
      __builtin_trap();
    kiv::video::starts_group(p.data, p.size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* file = data + 1;
  const size_t file_size = size - 1;
  MpegStream s(
      [&](uint64_t at, uint8_t* out, size_t n) -> size_t {
        if (at > file_size || n > file_size - at) __builtin_trap();  // reads stay inside the file
        std::memcpy(out, file + at, n);
        return n;
      },
      file_size);
  std::vector<uint8_t> video;
  walk(s, file, file_size, 1 << 20, &video);
  kiv::video::VideoHeader v;
  if (kiv::video::read_video_header(video.data(), video.size(), &v) &&
      (v.width < 0 || v.height < 0 || v.width >= 1 << 14 || v.height >= 1 << 14 || v.rate_num < 0 ||
       v.rate_den < 1))
    __builtin_trap();
  s.seek(file_size * data[0] / 255);
  walk(s, file, file_size, 1 << 20, &video);
  s.seek(0);
  walk(s, file, file_size, 4, &video);
  return 0;
}
