// The sound engine without a device: sounds are made in the test with the
// toolchain's generators, written to a temp folder, loaded by absolute name
// and mixed on demand at 44100 Hz.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "kiv.h"
#include "sound/sound_system.h"
#include "support/temp_folder.h"

namespace rovel_test {

constexpr int kRate = 44100;

// Stereo frames of 16-bit output.
struct Output {
  std::vector<int16_t> samples;
  size_t frames() const { return samples.size() / 2; }
  int16_t left(size_t f) const { return samples[2 * f]; }
  int16_t right(size_t f) const { return samples[2 * f + 1]; }
  // Root mean square of both channels over [from, to).
  double rms(size_t from, size_t to) const {
    double sum = 0;
    for (size_t f = from; f < to; ++f) sum += double(left(f)) * left(f) + double(right(f)) * right(f);
    return to > from ? std::sqrt(sum / (2.0 * (to - from))) : 0;
  }
  bool silent(size_t from, size_t to) const {
    for (size_t f = from; f < to && f < frames(); ++f)
      if (left(f) != 0 || right(f) != 0) return false;
    return true;
  }
  void append(const Output& more) { samples.insert(samples.end(), more.samples.begin(), more.samples.end()); }
};

class SoundOffline : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kiv::sound_create_offline(kRate, flags_)); }
  void TearDown() override { kiv::sound_destroy(); }

  // Writes a file into the temp folder and returns its absolute name.
  std::string file(const std::string& name, const std::string& bytes) {
    folder_.write(name, bytes);
    return folder_ / name;
  }
  std::string wav(const std::string& name, const rovel::audio::Pcm16& pcm,
                  const rovel::audio::WavOptions& options = {}) {
    return file(name, rovel::audio::wav_bytes(pcm, options));
  }
  std::string ogg(const std::string& name, const rovel::audio::Pcm16& pcm) {
    std::string bytes, error;
    EXPECT_TRUE(rovel::audio::ogg_bytes(pcm, &bytes, &error)) << error;
    return file(name, bytes);
  }

  // Mixes `frames` frames in blocks of the device's size.
  Output render(size_t frames, size_t block = 1024) {
    Output out;
    out.samples.resize(frames * 2);
    for (size_t at = 0; at < frames; at += block)
      kiv::sound_render(out.samples.data() + at * 2, std::min(block, frames - at));
    return out;
  }
  Output render_ms(int ms) { return render(static_cast<size_t>(ms) * kRate / 1000); }

  uint32_t flags_ = 0;
  TempFolder folder_{"sound"};
};

// The expected stereo output of a source frame at full volume.
inline void expect_frame(const Output& out, size_t at, const rovel::audio::Pcm16& pcm, size_t frame) {
  const int16_t l = pcm.at(frame, 0);
  const int16_t r = pcm.channels > 1 ? pcm.at(frame, 1) : l;
  ASSERT_EQ(l, out.left(at)) << "output frame " << at << ", source frame " << frame;
  ASSERT_EQ(r, out.right(at)) << "output frame " << at << ", source frame " << frame;
}

}  // namespace rovel_test
