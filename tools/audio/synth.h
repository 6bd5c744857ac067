// A deterministic synthesiser for test and demo sounds: the same items give
// the same samples on every run, so generated files can be compared byte for
// byte and sounds made inside tests need no stored binaries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rovel::audio {

// Interleaved signed 16-bit samples.
struct Pcm16 {
  int rate = 44100;
  int channels = 2;
  std::vector<int16_t> samples;

  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  int16_t at(size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

enum class Wave { kSine, kSquare, kSaw, kTriangle };

// One piece of a sound; pieces play one after another.
struct SynthItem {
  enum class Kind { kTone, kChord, kSweep, kNoise, kSpeech, kSilence, kDc, kIndex };
  Kind kind = Kind::kSilence;
  Wave wave = Wave::kSine;
  std::vector<double> freqs;  // tone: 1; chord: several; sweep: from, to
  double seconds = 0;
  double amp = 0.5;      // of full scale
  int value = 0;         // dc: the sample value
  uint32_t seed = 1;     // noise
  double pitch = 180;    // speech: the voice's fundamental
};

// Parses one item of the command-line form (fields separated by ':'):
//   tone:FREQ:SECONDS[:AMP]        (also square, saw, triangle)
//   chord:F1+F2+...:SECONDS[:AMP]
//   sweep:FROM:TO:SECONDS[:AMP]
//   noise:SECONDS[:AMP[:SEED]]     a burst that decays
//   speech:SECONDS[:PITCH[:AMP]]   formant-filtered pulses, syllable by syllable
//   silence:SECONDS
//   dc:VALUE:SECONDS               every sample VALUE (-32768..32767)
//   index:SECONDS                  frame n: left n mod 65536 as int16, right
//                                  its complement; no two nearby frames alike
bool parse_item(const std::string& text, SynthItem* out, std::string* error);

// Appends the item's samples to `out` (whose rate and channels are used).
// Tones, chords, sweeps and speech get 5 ms edges so that they do not click.
void render_item(const SynthItem& item, Pcm16* out);

// Convenience generators for tests.
Pcm16 tone(double freq, double seconds, double amp = 0.5, int rate = 44100, int channels = 2);
Pcm16 dc(int value, double seconds, int rate = 44100, int channels = 2);
// `frames` frames of the index pattern, starting at frame `first`.
Pcm16 index_pattern(size_t frames, int rate = 44100, int channels = 2, size_t first = 0);

}  // namespace rovel::audio
