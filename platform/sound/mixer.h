// The mixer: voices over shared sample data or a stream's ring, mixed into
// 16-bit stereo at the output rate. It is a plain function over the voices
// it is given; the caller holds whatever lock guards them. Nothing here
// knows about devices, files or threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kiv::sound {

// A fully decoded sound: interleaved 16-bit samples, one or two channels.
// Shared by a sound and its copies.
struct Pcm {
  int channels = 2;
  int rate = 44100;
  std::vector<int16_t> samples;
  uint64_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};

constexpr uint64_t kNoEnd = ~uint64_t{0};

// A stream's ring: two seconds of the source's own format. Frames are
// counted from the start of the current play; frame n lives at n % capacity.
struct Ring {
  int channels = 2;
  int rate = 44100;
  uint64_t capacity = 0;      // frames
  uint64_t written = 0;       // frames appended since the play started
  uint64_t end = kNoEnd;      // the frame after the last one, once the data has ended
  std::vector<int16_t> samples;

  void reset(int channel_count, int sample_rate);
  void clear() {
    written = 0;
    end = kNoEnd;
  }
  // Appends frames; the caller keeps within the free space.
  void append(const int16_t* frames, uint64_t count);
};

enum class FadeAction : uint8_t { kNone, kStop, kPause };

struct Voice {
  std::shared_ptr<const Pcm> pcm;  // static sounds
  Ring* ring = nullptr;            // streams
  bool playing = false;            // started and not stopped or ended
  bool paused = false;             // held where it is
  bool loop = false;               // static sounds: wrap at the end
  bool ended = false;              // set when the data ran out
  uint64_t pos = 0;                // frames, 32.32 fixed point
  uint32_t frequency = 0;          // playback rate in Hz; 0 is the data's own
  // Gains from volume and pan; changes glide over a few frames.
  float target_l = 0, target_r = 0;
  float gain_l = 0, gain_r = 0;
  // Fade: the factor goes from `fade_from` to `fade_to` over `fade_frames`
  // output frames; mode 1 fading in, 2 fading out, 0 none (factor `fade_to`).
  int fade_mode = 0;
  float fade_from = 1, fade_to = 1;
  uint64_t fade_frames = 0, fade_done = 0;
  FadeAction fade_action = FadeAction::kNone;

  bool active() const { return playing && !paused; }
  float fade_factor() const;
  // Starts a fade of `frames` output frames from the current factor; 0
  // frames completes it at once.
  void start_fade(int mode, float to, uint64_t frames, FadeAction action);
  // Applies the end of the running fade.
  void finish_fade();
};

// Scratch space reused between calls, so that mixing allocates nothing.
struct MixScratch {
  std::vector<float> accumulator;
};

// Adds every active voice into `out` (frames x 2 samples, left then right),
// which is overwritten. Voices advance; a voice whose data runs out stops
// with `ended` set; a fade that completes applies its action.
void mix(Voice* const* voices, size_t count, int16_t* out, size_t frames, int out_rate,
         MixScratch* scratch);

// Hundredths of a decibel from a linear volume of 0..10000; at most 0, and
// -10000 (silence) for 0 or less.
int level_from_volume(int64_t volume);
// The amplitude of a level; -10000 and below is silence.
float amplitude_from_level(int level);

}  // namespace kiv::sound
