// Sound files from PCM: RIFF WAVE (with optional extra chunks, to exercise
// readers) and Ogg Vorbis through libvorbisenc.
#pragma once

#include <cstdint>
#include <string>

#include "audio/synth.h"

namespace rovel::audio {

struct WavOptions {
  int bits = 16;                // 8 or 16; 8-bit samples are the top byte, offset by 128
  uint16_t format_tag = 1;      // 1 PCM; anything else is written as given (for refusal tests)
  uint32_t fmt_size = 16;       // 16, or 18 with a zero cbSize
  bool list_before_data = false;  // a "LIST" chunk (odd length, padded) between fmt and data
  bool fact_chunk = false;      // a 4-byte "fact" chunk before data
  int64_t data_size = -1;       // the stored data size; -1: the true one
};

// The whole file. The canonical layout (defaults) puts data at offset 44.
std::string wav_bytes(const Pcm16& pcm, const WavOptions& options = {});

// Encodes with variable bit rate at `quality` (-0.1 .. 1.0). The stream
// serial is fixed, so the same PCM always gives the same file.
bool ogg_bytes(const Pcm16& pcm, std::string* out, std::string* error, float quality = 0.4f,
               int serial = 0x52564C31);

}  // namespace rovel::audio
