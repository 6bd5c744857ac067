/*
 * Renders synthetic test sounds into 16-bit PCM from short text items such as "tone:440:1.5".
 * parse_item splits an item at colons, checks each field's range and fills a SynthItem.
 * render_item turns the item into a mono buffer, copies it onto every channel and appends it to
 * the Pcm16, so items rendered one after another play in sequence. Most kinds fade in and out over
 * a few milliseconds through edge_gain, while silence, dc and the index pattern are written
 * without fades.
 */
#include "audio/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rovel::audio {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEdgeSeconds = 0.005;

// Empty fields are kept and at least one part is always returned, so "tone::1" gives three parts
// and f[0] always exists in parse_item.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

// The whole text must form the number: "1.5s" and "" fail, as do infinities and NaN.
bool number(const std::string& text, double min, double max, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v) || v < min || v > max) return false;
  *out = v;
  return true;
}

int16_t to_sample(double v) {
  // Rounds to nearest and clamps, so 40000.0 becomes 32767 instead of wrapping.
  return static_cast<int16_t>(std::clamp(std::lrint(v), -32768L, 32767L));
}

size_t frame_count(double seconds, int rate) { return static_cast<size_t>(std::llround(seconds * rate)); }

// Linear edges at both ends, at most half the length each.
double edge_gain(size_t n, size_t frames, int rate) {
  // At 44100 Hz the edge is 220.5 frames, so the gain climbs from 0 at the first frame to about
  // 0.5 at frame 110, and falls back to 0 at the last frame. Short items use half their length per
  // edge, and with less than one frame of edge there is no fade at all.
  const double edge = std::min(kEdgeSeconds * rate, frames / 2.0);
  if (edge < 1) return 1;
  const double from_start = n / edge;
  const double from_end = (frames - 1 - n) / edge;
  return std::min({1.0, from_start, from_end});
}

double wave_at(Wave wave, double phase) {  // phase in turns
  // Only the fractional part matters, so the phase may grow without bound. The triangle gives -1,
  // 0, 1, 0 at p = 0, 0.25, 0.5, 0.75.
  const double p = phase - std::floor(phase);
  switch (wave) {
    case Wave::kSine:
      return std::sin(2 * kPi * p);
    case Wave::kSquare:
      return p < 0.5 ? 1 : -1;
    case Wave::kSaw:
      return 2 * p - 1;
    case Wave::kTriangle:
      return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
  }
  return 0;
}

void append_mono(const std::vector<double>& mono, Pcm16* out) {
  for (double v : mono) {
    const int16_t s = to_sample(v);
    // Output is interleaved: each mono value is repeated once per channel.
    for (int c = 0; c < out->channels; ++c) out->samples.push_back(s);
  }
}

// A two-pole resonator, the usual formant filter.
struct Resonator {
  double a0 = 0, b1 = 0, b2 = 0, y1 = 0, y2 = 0;
  // Places the poles at radius exp(-pi*bandwidth/rate) and angle 2*pi*freq/rate. Retuning leaves
  // y1 and y2 untouched, so the filter keeps ringing across a syllable change.
  void tune(double freq, double bandwidth, int rate) {
    const double r = std::exp(-kPi * bandwidth / rate);
    b1 = 2 * r * std::cos(2 * kPi * freq / rate);
    b2 = -r * r;
    a0 = 1 - r;
  }
  double step(double x) {
    const double y = a0 * x + b1 * y1 + b2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

std::vector<double> speech(const SynthItem& item, size_t frames, int rate) {
  static const double kVowels[5][3] = {
      {800, 1200, 2500}, {300, 2300, 3000}, {350, 1400, 2500}, {500, 1900, 2500}, {500, 800, 2500}};
  static const double kBandwidths[3] = {80, 100, 120};
  // Each syllable lasts 0.18 seconds, which is 7938 frames at 44100 Hz.
  const size_t syllable = std::max<size_t>(1, frame_count(0.18, rate));
  Resonator formants[3];
  std::vector<double> raw(frames);
  double phase = 0;
  double peak = 0;
  for (size_t n = 0; n < frames; ++n) {
    const size_t s = n / syllable;
    if (n % syllable == 0) {
      // The vowel index runs 1, 4, 2, 0, 3 and then repeats, so every five syllables use each
      // vowel once.
      const int vowel = static_cast<int>((s * 3 + 1) % 5);
      for (int f = 0; f < 3; ++f) formants[f].tune(kVowels[vowel][f], kBandwidths[f], rate);
    }
    // A falling intonation within each syllable and a short gap between them.
    const double within = static_cast<double>(n % syllable) / syllable;
    // Pitch falls from 1.1 to 0.9 times item.pitch across a syllable. Each pulse is high for the
    // first tenth of its period.
    const double pitch = item.pitch * (1.1 - 0.2 * within);
    phase += pitch / rate;
    const double pulse = phase - std::floor(phase) < 0.1 ? 1.0 : 0.0;
    double v = 0;
    for (Resonator& r : formants) v += r.step(pulse);
    // Fades in over the first tenth of the syllable, decays to 0.66, and is silent for the last 15
    // percent.
    const double envelope = within < 0.1 ? within / 0.1 : within > 0.85 ? 0 : 1.0 - 0.4 * within;
    raw[n] = v * envelope;
    peak = std::max(peak, std::fabs(raw[n]));
  }
  // Scales so the loudest raw sample becomes amp*32767; an all-zero buffer stays zero.
  const double scale = peak > 0 ? item.amp * 32767 / peak : 0;
  for (size_t n = 0; n < frames; ++n) raw[n] *= scale * edge_gain(n, frames, rate);
  return raw;
}

}  // namespace

// *out is written only when every field checks out. Seconds are required for every kind, while
// amplitude is optional wherever it appears.
bool parse_item(const std::string& text, SynthItem* out, std::string* error) {
  const std::vector<std::string> f = split(text, ':');
  SynthItem item;
  const std::string& kind = f[0];
  auto bad = [&](const std::string& why) {
    *error = "'" + text + "': " + why;
    return false;
  };
  auto seconds_at = [&](size_t i) { return i < f.size() && number(f[i], 0, 3600, &item.seconds); };
  auto amp_at = [&](size_t i) { return i >= f.size() || number(f[i], 0, 1, &item.amp); };
  if (kind == "tone" || kind == "square" || kind == "saw" || kind == "triangle") {
    item.kind = SynthItem::Kind::kTone;
    item.wave = kind == "tone" ? Wave::kSine : kind == "square" ? Wave::kSquare : kind == "saw" ? Wave::kSaw
                                                                                              : Wave::kTriangle;
    double freq = 0;
    if (f.size() < 3 || f.size() > 4) return bad(kind + " takes FREQ:SECONDS[:AMP]");
    if (!number(f[1], 0.001, 1e6, &freq)) return bad("frequency must be a positive number");
    item.freqs = {freq};
    if (!seconds_at(2)) return bad("seconds must be 0..3600");
    if (!amp_at(3)) return bad("amplitude must be 0..1");
  } else if (kind == "chord") {
    item.kind = SynthItem::Kind::kChord;
    if (f.size() < 3 || f.size() > 4) return bad("chord takes F1+F2+...:SECONDS[:AMP]");
    for (const std::string& part : split(f[1], '+')) {
      double freq = 0;
      if (!number(part, 0.001, 1e6, &freq)) return bad("frequencies must be positive numbers");
      item.freqs.push_back(freq);
    }
    if (!seconds_at(2)) return bad("seconds must be 0..3600");
    if (!amp_at(3)) return bad("amplitude must be 0..1");
  } else if (kind == "sweep") {
    item.kind = SynthItem::Kind::kSweep;
    double a = 0, b = 0;
    if (f.size() < 4 || f.size() > 5) return bad("sweep takes FROM:TO:SECONDS[:AMP]");
    if (!number(f[1], 0.001, 1e6, &a) || !number(f[2], 0.001, 1e6, &b))
      return bad("frequencies must be positive numbers");
    item.freqs = {a, b};
    if (!seconds_at(3)) return bad("seconds must be 0..3600");
    if (!amp_at(4)) return bad("amplitude must be 0..1");
  } else if (kind == "noise") {
    item.kind = SynthItem::Kind::kNoise;
    if (f.size() < 2 || f.size() > 4) return bad("noise takes SECONDS[:AMP[:SEED]]");
    if (!seconds_at(1)) return bad("seconds must be 0..3600");
    if (!amp_at(2)) return bad("amplitude must be 0..1");
    double seed = 1;
    // The seed is parsed as a double and truncated, so 7.9 becomes 7.
    if (f.size() > 3 && !number(f[3], 1, 4294967295.0, &seed)) return bad("seed must be 1..4294967295");
    item.seed = static_cast<uint32_t>(seed);
  } else if (kind == "speech") {
    item.kind = SynthItem::Kind::kSpeech;
    if (f.size() < 2 || f.size() > 4) return bad("speech takes SECONDS[:PITCH[:AMP]]");
    if (!seconds_at(1)) return bad("seconds must be 0..3600");
    if (f.size() > 2 && !number(f[2], 40, 1000, &item.pitch)) return bad("pitch must be 40..1000");
    if (!amp_at(3)) return bad("amplitude must be 0..1");
  } else if (kind == "silence") {
    item.kind = SynthItem::Kind::kSilence;
    if (f.size() != 2 || !seconds_at(1)) return bad("silence takes SECONDS (0..3600)");
  } else if (kind == "dc") {
    item.kind = SynthItem::Kind::kDc;
    double v = 0;
    if (f.size() != 3) return bad("dc takes VALUE:SECONDS");
    // After the range test, fractions such as 1.5 are rejected.
    if (!number(f[1], -32768, 32767, &v) || v != std::floor(v)) return bad("value must be an integer -32768..32767");
    item.value = static_cast<int>(v);
    if (!seconds_at(2)) return bad("seconds must be 0..3600");
  } else if (kind == "index") {
    item.kind = SynthItem::Kind::kIndex;
    if (f.size() != 2 || !seconds_at(1)) return bad("index takes SECONDS (0..3600)");
  } else {
    return bad("unknown item (tone square saw triangle chord sweep noise speech silence dc index)");
  }
  *out = item;
  return true;
}

void render_item(const SynthItem& item, Pcm16* out) {
  const int rate = out->rate;
  // The frame count rounds seconds*rate, so 0.5 s at 44100 Hz gives 22050 frames.
  const size_t frames = frame_count(item.seconds, rate);
  const double full = 32767 * item.amp;
  std::vector<double> mono(frames);
  switch (item.kind) {
    case SynthItem::Kind::kTone:
      for (size_t n = 0; n < frames; ++n)
        mono[n] = full * wave_at(item.wave, item.freqs[0] * n / rate) * edge_gain(n, frames, rate);
      break;
    case SynthItem::Kind::kChord: {
      // Each partial gets an equal share, which keeps the sum of all the sines within full.
      const double share = full / static_cast<double>(item.freqs.size());
      for (size_t n = 0; n < frames; ++n) {
        double v = 0;
        for (double f : item.freqs) v += std::sin(2 * kPi * f * n / rate);
        mono[n] = share * v * edge_gain(n, frames, rate);
      }
      break;
    }
    case SynthItem::Kind::kSweep: {
      double phase = 0;
      for (size_t n = 0; n < frames; ++n) {
        // t runs from 0 to 1 over the item. The phase is summed step by step, so the frequency
        // glides without jumps.
        const double t = frames > 1 ? static_cast<double>(n) / (frames - 1) : 0;
        phase += (item.freqs[0] + (item.freqs[1] - item.freqs[0]) * t) / rate;
        mono[n] = full * std::sin(2 * kPi * phase) * edge_gain(n, frames, rate);
      }
      break;
    }
    case SynthItem::Kind::kNoise: {
      // A seed of 0 becomes 1, because the xorshift steps keep a zero state at zero.
      uint32_t x = item.seed ? item.seed : 1;
      for (size_t n = 0; n < frames; ++n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Maps the 32-bit state onto -1..1. The exp(-5t) envelope leaves about 0.7 percent of the
        // level at the end.
        const double white = static_cast<double>(x) / 2147483648.0 - 1.0;
        const double t = frames ? static_cast<double>(n) / frames : 0;
        mono[n] = full * white * std::exp(-5 * t) * edge_gain(n, frames, rate);
      }
      break;
    }
    case SynthItem::Kind::kSpeech:
      mono = speech(item, frames, rate);
      break;
    case SynthItem::Kind::kSilence:
      break;
    case SynthItem::Kind::kDc:
      for (double& v : mono) v = item.value;
      break;
    case SynthItem::Kind::kIndex: {
      // Passing in the frame count already in out continues the counter across items. The samples
      // are appended as they are, and the function returns early.
      const Pcm16 p = index_pattern(frames, rate, out->channels, out->frames());
      out->samples.insert(out->samples.end(), p.samples.begin(), p.samples.end());
      return;
    }
  }
  append_mono(mono, out);
}

Pcm16 tone(double freq, double seconds, double amp, int rate, int channels) {
  Pcm16 p{rate, channels, {}};
  SynthItem item;
  item.kind = SynthItem::Kind::kTone;
  item.freqs = {freq};
  item.seconds = seconds;
  item.amp = amp;
  render_item(item, &p);
  return p;
}

Pcm16 dc(int value, double seconds, int rate, int channels) {
  Pcm16 p{rate, channels, {}};
  // The value is clamped once and repeated for every sample, with no fade.
  p.samples.assign(frame_count(seconds, rate) * channels, to_sample(value));
  return p;
}

Pcm16 index_pattern(size_t frames, int rate, int channels, size_t first) {
  Pcm16 p{rate, channels, {}};
  p.samples.reserve(frames * channels);
  for (size_t n = first; n < first + frames; ++n) {
    // The first channel carries the low 16 bits of the absolute frame index and the second carries
    // their complement, so frame 0x12345 gives 0x2345 and 0xDCBA. Any further channels repeat the
    // first, and the pattern wraps every 65536 frames.
    const auto left = static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF));
    p.samples.push_back(left);
    if (channels > 1) p.samples.push_back(static_cast<int16_t>(~left));
    for (int c = 2; c < channels; ++c) p.samples.push_back(left);
  }
  return p;
}

}  // namespace rovel::audio
