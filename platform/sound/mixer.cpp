/*
 * Mixes voices into 16-bit stereo. Each active voice reads from either a fully decoded buffer or a
 * stream's ring, through StaticSource or RingSource. It steps through the data with a 32.32
 * fixed-point position and interpolates linearly between neighbouring frames, so any source rate
 * plays at the output rate. Each frame is scaled by gliding gains and a fade factor and summed in
 * a float accumulator, which is then rounded and clamped once. Ring and Voice helpers keep the
 * stream writes and the fade state that mixing advances, and two functions convert between linear
 * volume and hundredths of a decibel.
 */
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv::sound {
namespace {

// Gain changes glide over this many frames (about 3 ms) instead of jumping.
constexpr size_t kGlideFrames = 128;
// Turns the low 32 bits of the position into a fraction of a frame in 0..1, the weight of the
// second frame in the interpolation.
constexpr float kFraction = 1.0f / 4294967296.0f;

// Reads a fully decoded buffer. At the last frame the next frame for interpolation is frame 0 for
// a looping sound; otherwise the last frame repeats.
struct StaticSource {
  const int16_t* data;
  int channels;
  uint64_t frames;
  bool loop;

  // Frames i and j to interpolate between, or false when the voice is done.
  bool frame_pair(Voice& v, uint64_t* i, uint64_t* j) {
    uint64_t at = v.pos >> 32;
    if (at >= frames) {
      if (!loop || frames == 0) {
        v.playing = false;
        v.ended = true;
        return false;
      }
      // Keeps the fractional part: with 1000 frames and a position of 1000.25 frames, the voice
      // continues at 0.25.
      v.pos %= frames << 32;
      at = v.pos >> 32;
    }
    *i = at;
    *j = at + 1 < frames ? at + 1 : (loop ? 0 : at);
    return true;
  }
  void sample(uint64_t i, uint64_t j, float frac, float* l, float* r) const {
    const int16_t* a = data + i * channels;
    const int16_t* b = data + j * channels;
    *l = a[0] + (b[0] - a[0]) * frac;
    *r = channels > 1 ? a[1] + (b[1] - a[1]) * frac : *l;
  }
};

struct RingSource {
  const Ring* ring;

  // Frames are counted from the start of the play and mapped into the ring by modulo. Reaching
  // `end` stops the voice. A missing next frame returns false without setting `ended`, so
  // mix_voice breaks and the position stays put until the ring is refilled.
  bool frame_pair(Voice& v, uint64_t* i, uint64_t* j) {
    const uint64_t at = v.pos >> 32;
    if (at >= ring->end) {
      v.playing = false;
      v.ended = true;
      return false;
    }
    // The frame after is needed too, unless this is the last one; without
    // it the stream has run dry for now and holds its place.
    if (at + 1 >= ring->written && at + 1 < ring->end) return false;
    *i = at % ring->capacity;
    *j = at + 1 < ring->end ? (at + 1) % ring->capacity : *i;
    return true;
  }
  void sample(uint64_t i, uint64_t j, float frac, float* l, float* r) const {
    const int channels = ring->channels;
    const int16_t* a = ring->samples.data() + i * channels;
    const int16_t* b = ring->samples.data() + j * channels;
    *l = a[0] + (b[0] - a[0]) * frac;
    *r = channels > 1 ? a[1] + (b[1] - a[1]) * frac : *l;
  }
};

template <typename Source>
void mix_voice(Voice& v, Source src, float* acc, size_t frames, uint64_t step) {
  // Gains glide only when a target changed, over at most 128 frames. For example, a gain going
  // from 0 to 1 in a 512-frame buffer rises by 1/128 per frame and then holds at the target.
  const size_t glide = (v.gain_l != v.target_l || v.gain_r != v.target_r) ? std::min(frames, kGlideFrames) : 0;
  const float dl = glide ? (v.target_l - v.gain_l) / static_cast<float>(glide) : 0;
  const float dr = glide ? (v.target_r - v.gain_r) / static_cast<float>(glide) : 0;
  float gl = v.gain_l, gr = v.gain_r;
  for (size_t k = 0; k < frames; ++k) {
    if (k < glide) {
      gl += dl;
      gr += dr;
    } else {
      gl = v.target_l;
      gr = v.target_r;
    }
    uint64_t i = 0, j = 0;
    // Breaking here leaves this voice silent for the rest of the buffer.
    if (!src.frame_pair(v, &i, &j)) break;
    float factor = v.fade_to;
    if (v.fade_mode != 0) {
      // The factor is taken before fade_done advances, so the last faded frame plays just short of
      // fade_to.
      factor = v.fade_factor();
      if (++v.fade_done >= v.fade_frames) {
        v.finish_fade();
        // A stop or pause fade ends this voice's output at this frame.
        if (!v.active()) break;
      }
    }
    float l, r;
    src.sample(i, j, static_cast<float>(v.pos & 0xFFFFFFFFu) * kFraction, &l, &r);
    acc[2 * k] += l * gl * factor;
    acc[2 * k + 1] += r * gr * factor;
    v.pos += step;
  }
  // Gains land on the target even when the loop broke early, so the next call starts without a
  // glide.
  v.gain_l = v.target_l;
  v.gain_r = v.target_r;
}

}  // namespace

void Ring::reset(int channel_count, int sample_rate) {
  channels = channel_count;
  rate = sample_rate;
  // Two seconds of frames, for example 88200 frames at 44100 Hz.
  capacity = static_cast<uint64_t>(sample_rate) * 2;
  samples.assign(capacity * static_cast<uint64_t>(channels), 0);
  clear();
}

void Ring::append(const int16_t* frames, uint64_t count) {
  // Copies in runs that end at the ring's end. With a capacity of 88200, 88000 frames written and
  // 500 to append, 200 go to the tail and 300 to the start.
  for (uint64_t n = 0; n < count;) {
    const uint64_t at = (written + n) % capacity;
    const uint64_t run = std::min(count - n, capacity - at);
    std::memcpy(samples.data() + at * channels, frames + n * channels, run * channels * sizeof(int16_t));
    n += run;
  }
  written += count;
}

float Voice::fade_factor() const {
  if (fade_mode == 0 || fade_frames == 0) return fade_to;
  // Linear in the share of output frames done, computed in double because the counts are 64-bit.
  const float t = static_cast<float>(static_cast<double>(fade_done) / static_cast<double>(fade_frames));
  return fade_from + (fade_to - fade_from) * t;
}

void Voice::start_fade(int mode, float to, uint64_t frames, FadeAction action) {
  // Starting from the current factor lets a fade that interrupts another continue without a jump.
  fade_from = fade_factor();
  fade_to = to;
  fade_mode = mode;
  fade_frames = frames;
  fade_done = 0;
  fade_action = action;
  if (frames == 0) finish_fade();
}

void Voice::finish_fade() {
  fade_mode = 0;
  fade_done = fade_frames;
  switch (fade_action) {
    case FadeAction::kStop:
      playing = false;
      fade_to = 1;  // the next play starts at full volume
      break;
    case FadeAction::kPause:
      paused = true;
      fade_to = 1;
      break;
    case FadeAction::kNone:
      break;
  }
  fade_action = FadeAction::kNone;
}

void mix(Voice* const* voices, size_t count, int16_t* out, size_t frames, int out_rate,
         MixScratch* scratch) {
  std::vector<float>& acc = scratch->accumulator;
  // Float sums let voices add past the 16-bit range before the single clamp below.
  acc.assign(frames * 2, 0.0f);
  for (size_t n = 0; n < count; ++n) {
    Voice& v = *voices[n];
    if (!v.active()) continue;
    if (v.pcm) {
      // A set frequency overrides the data's rate. The step is source frames per output frame in
      // 32.32: 22050 Hz into 44100 gives 2^31, half a frame.
      const uint32_t rate = v.frequency ? v.frequency : static_cast<uint32_t>(v.pcm->rate);
      const uint64_t step = (static_cast<uint64_t>(rate) << 32) / static_cast<uint64_t>(out_rate);
      mix_voice(v, StaticSource{v.pcm->samples.data(), v.pcm->channels, v.pcm->frames(), v.loop}, acc.data(),
                frames, step);
    } else if (v.ring && v.ring->capacity) {
      const uint64_t step = (static_cast<uint64_t>(v.ring->rate) << 32) / static_cast<uint64_t>(out_rate);
      mix_voice(v, RingSource{v.ring}, acc.data(), frames, step);
    }
  }
  // lrint rounds, then the clamp saturates: two full-scale voices summing to 65534 come out as
  // 32767.
  for (size_t k = 0; k < frames * 2; ++k) {
    const long s = std::lrint(acc[k]);
    out[k] = static_cast<int16_t>(std::clamp(s, -32768L, 32767L));
  }
}

int level_from_volume(int64_t volume) {
  // Volume 5000 gives 2000 * log10(0.5), about -602.06, truncated to -602. Volumes above 10000
  // clamp to 0.
  if (volume <= 0) return -10000;
  const double level = 2000.0 * std::log10(static_cast<double>(volume) / 10000.0);
  return static_cast<int>(std::clamp(std::trunc(level), -10000.0, 0.0));
}

float amplitude_from_level(int level) {
  if (level <= -10000) return 0.0f;
  if (level >= 0) return 1.0f;
  // The inverse conversion: -2000 gives 10^-1, an amplitude of 0.1.
  return static_cast<float>(std::pow(10.0, level / 2000.0));
}

}  // namespace kiv::sound
