/*
 * Writes PCM audio as a complete RIFF WAVE file or an Ogg Vorbis stream, each built in memory as a
 * string. put_u16 and put_u32 write the little-endian WAVE header fields, and append_page copies
 * each Ogg page's header and body in order. ogg_bytes follows the libvorbis encoding sequence: set
 * up, emit the three header packets, feed blocks of samples, then drain packets into pages until
 * the stream ends.
 */
#include "audio/sound_files.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cstring>
#include <vector>

namespace rovel::audio {
namespace {

void put_u16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_u32(std::string* s, uint32_t v) {
  put_u16(s, v & 0xFFFF);
  put_u16(s, v >> 16);
}

void append_page(const ogg_page& page, std::string* out) {
  out->append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
  out->append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

}  // namespace

std::string wav_bytes(const Pcm16& pcm, const WavOptions& options) {
  // Any bits value other than 8 is written as 16-bit samples, while the header still records
  // options.bits.
  const int bytes_per_sample = options.bits == 8 ? 1 : 2;
  std::string data;
  data.reserve(pcm.samples.size() * bytes_per_sample);
  for (int16_t s : pcm.samples) {
    if (bytes_per_sample == 1)
      data.push_back(static_cast<char>((static_cast<uint16_t>(s) >> 8) ^ 0x80));
    else
      put_u16(&data, static_cast<uint16_t>(s));
  }
  std::string chunks;
  chunks += "fmt ";
  put_u32(&chunks, options.fmt_size);
  put_u16(&chunks, options.format_tag);
  put_u16(&chunks, static_cast<uint32_t>(pcm.channels));
  put_u32(&chunks, static_cast<uint32_t>(pcm.rate));
  // Byte rate and block align follow from the sample size; 16-bit stereo at 44100 Hz gives 176400
  // and 4.
  put_u32(&chunks, static_cast<uint32_t>(pcm.rate * pcm.channels * bytes_per_sample));
  put_u16(&chunks, static_cast<uint32_t>(pcm.channels * bytes_per_sample));
  put_u16(&chunks, static_cast<uint32_t>(options.bits));
  // Pads the fmt body with zeros up to fmt_size, so a size of 18 adds a zero cbSize.
  for (uint32_t i = 16; i < options.fmt_size; ++i) chunks.push_back('\0');
  if (options.fact_chunk) {
    chunks += "fact";
    put_u32(&chunks, 4);
    put_u32(&chunks, static_cast<uint32_t>(pcm.frames()));
  }
  if (options.list_before_data) {
    const std::string info = "INFOISFT\x07\0\0\0rovel!\0";  // odd-sized: one pad byte follows
    chunks += "LIST";
    put_u32(&chunks, static_cast<uint32_t>(info.size()));
    chunks += info;
    chunks.push_back('\0');
  }
  chunks += "data";
  // A caller-given data size changes only this field; the RIFF size below is computed from the
  // real data.
  put_u32(&chunks, options.data_size >= 0 ? static_cast<uint32_t>(options.data_size)
                                          : static_cast<uint32_t>(data.size()));
  std::string out = "RIFF";
  put_u32(&out, static_cast<uint32_t>(4 + chunks.size() + data.size()));
  out += "WAVE";
  out += chunks;
  out += data;
  return out;
}

bool ogg_bytes(const Pcm16& pcm, std::string* out, std::string* error, float quality, int serial) {
  out->clear();
  // Returns before any libvorbis state is set up, so nothing needs clearing on this path.
  if (pcm.channels < 1 || pcm.channels > 8 || pcm.rate <= 0) {
    *error = "unsupported channel count or rate";
    return false;
  }
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, pcm.channels, pcm.rate, quality) != 0) {
    vorbis_info_clear(&vi);
    *error = "the Vorbis encoder refused the format";
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);

  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) append_page(page, out);

  const size_t frames = pcm.frames();
  constexpr size_t kBlock = 1024;
  size_t done = 0;
  bool eos = false;
  while (!eos) {
    // done never passes frames, so the subtraction cannot wrap. With empty PCM, n is 0 on the very
    // first pass.
    const size_t n = std::min(kBlock, frames - done);
    if (n == 0) {
      // Writing zero frames tells the encoder that input has ended, so it can finish the stream.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < pcm.channels; ++c) buffer[c][i] = pcm.at(done + i, c) / 32768.0f;
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (!eos && ogg_stream_pageout(&os, &page) != 0) {
          append_page(page, out);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
    if (n == 0 && !eos) {
      // Everything went in; whatever is left leaves as the last page.
      while (ogg_stream_flush(&os, &page) != 0) append_page(page, out);
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return true;
}

}  // namespace rovel::audio
