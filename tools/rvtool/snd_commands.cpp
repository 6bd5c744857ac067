// rvtool snd: the synthesiser (WAV or Ogg Vorbis out) and the sound
// inspector, which reads files with the runtime's own decoders.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "commands.h"
#include "common.h"
#include "sound/decode.h"

namespace rvtool {
namespace {

namespace au = rovel::audio;

// Runs the two `snd` subcommands. `synth` first parses every option and item specification. It
// then renders the items in command-line order into one shared PCM buffer, encodes that buffer as
// WAV or Ogg Vorbis, and writes the result atomically. `info` reads a whole file and detects Ogg
// by its four-byte magic, treating anything else as WAV. It asks the runtime decoder for channels,
// rate and frame count, prints them as tab-separated key/value lines, and converts each `--at`
// time to a frame position.
bool ends_with(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    // Only `text` is folded to lower case, so `tail` must already be lower case; "OUT.OGG" matches
    // ".ogg", but a tail of ".OGG" would match nothing.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// The whole string must be consumed, so "1.5" parses but "1.5s", "", "inf", "nan" and "-1" are all
// rejected; `--quality` reuses this for its non-negative finite check.
bool parse_seconds(const std::string& text, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0) return false;
  *out = v;
  return true;
}

int synth(const std::vector<std::string>& args) {
  if (args.empty()) return usage("snd synth needs OUT and at least one item");
  const std::string out_path = args[0];
  // The extension picks Ogg and `--ogg` can also force it, but no option switches a ".ogg" name
  // back to WAV.
  bool ogg = ends_with(out_path, ".ogg");
  au::Pcm16 pcm;
  au::WavOptions wav;
  double quality = 0.4;
  int64_t serial = 0x52564C31;
  std::vector<au::SynthItem> items;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The value is consumed with `++i` only when one exists, so it is never reread as an item; if
    // the option is last, `i` stays put and the caller reports usage.
    auto value = [&](int64_t min, int64_t max, int64_t* out) {
      return i + 1 < args.size() && parse_integer(args[++i], min, max, out);
    };
    int64_t n = 0;
    if (a == "--ogg") {
      ogg = true;
    } else if (a == "--rate") {
      if (!value(8000, 192000, &n)) return usage("--rate takes 8000..192000");
      pcm.rate = static_cast<int>(n);
    } else if (a == "--channels") {
      if (!value(1, 2, &n)) return usage("--channels takes 1 or 2");
      pcm.channels = static_cast<int>(n);
    } else if (a == "--bits") {
      // The range check alone would admit 9..15, so the explicit test narrows it to exactly 8 or
      // 16.
      if (!value(8, 16, &n) || (n != 8 && n != 16)) return usage("--bits takes 8 or 16");
      wav.bits = static_cast<int>(n);
    } else if (a == "--serial") {
      if (!value(0, 0x7FFFFFFF, &serial)) return usage("--serial takes 0..2147483647");
    } else if (a == "--quality") {
      // Upper bound checked here; `parse_seconds` already rejected negatives, so the accepted
      // range is 0..1 with 0.4 as default.
      if (i + 1 >= args.size() || !parse_seconds(args[++i], &quality) || quality > 1)
        return usage("--quality takes 0..1");
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage("unknown option '" + a + "'");
    } else {
      au::SynthItem item;
      std::string error;
      if (!au::parse_item(a, &item, &error)) return usage(error);
      items.push_back(item);
    }
  }
  if (items.empty()) return usage("snd synth needs at least one item");
  // Rendering starts only after every argument is parsed, so a `--rate` or `--channels` given
  // after the items still applies to all of them.
  for (const au::SynthItem& item : items) au::render_item(item, &pcm);
  std::string bytes, error;
  if (ogg) {
    if (!au::ogg_bytes(pcm, &bytes, &error, static_cast<float>(quality), static_cast<int>(serial)))
      return fail(error);
  } else {
    bytes = au::wav_bytes(pcm, wav);
  }
  // The file is written only once encoding succeeded, so a failed encode leaves no output.
  if (!write_file_atomic(out_path, bytes, &error)) return fail(error);
  return kExitOk;
}

int info(const std::vector<std::string>& args) {
  if (args.empty()) return usage("snd info needs FILE");
  std::vector<double> at;
  // Each argument after FILE must be a `--at SECONDS` pair; a stray word or a trailing `--at`
  // gives usage before the file is read.
  for (size_t i = 1; i < args.size(); ++i) {
    double t = 0;
    if (args[i] != "--at" || i + 1 >= args.size() || !parse_seconds(args[++i], &t))
      return usage("snd info takes FILE [--at SECONDS]...");
    at.push_back(t);
  }
  std::string data, error;
  if (!read_file(args[0], &data, &error)) return fail(error);
  std::vector<uint8_t> bytes(data.begin(), data.end());
  // `bits` keeps its 16 default for Ogg, but it is printed only for WAV.
  int channels = 0, rate = 0, bits = 16;
  uint64_t frames = 0;
  // On files shorter than four bytes, `compare` simply mismatches and the WAV parser reports the
  // error.
  const bool is_ogg = data.compare(0, 4, "OggS") == 0;
  std::string why;
  if (is_ogg) {
    auto source = kiv::sound::open_ogg(std::move(bytes), &why);
    if (!source) return fail("'" + args[0] + "': " + why);
    channels = source->channels();
    rate = source->rate();
    frames = source->frames();
  } else {
    // Serves the WAV parser from memory; reads are clamped to the buffer, e.g. size 100, offset
    // 96, n 10 copies 4 bytes, and an offset at or past the end returns 0.
    const kiv::sound::ReadAt read_at = [&bytes](uint64_t offset, void* buffer, size_t n) -> size_t {
      if (offset >= bytes.size()) return 0;
      const size_t count = std::min<uint64_t>(n, bytes.size() - offset);
      std::copy(bytes.begin() + static_cast<ptrdiff_t>(offset),
                bytes.begin() + static_cast<ptrdiff_t>(offset + count), static_cast<uint8_t*>(buffer));
      return count;
    };
    kiv::sound::WavFormat format;
    if (!kiv::sound::wav_parse(read_at, bytes.size(), &format, &why))
      return fail("'" + args[0] + "': " + why);
    channels = format.channels;
    rate = format.rate;
    bits = format.bits;
    frames = format.frames();
  }
  std::printf("format\t%s\n", is_ogg ? "ogg" : "wav");
  std::printf("channels\t%d\n", channels);
  std::printf("rate\t%d\n", rate);
  if (!is_ogg) std::printf("bits\t%d\n", bits);
  std::printf("frames\t%llu\n", static_cast<unsigned long long>(frames));
  // A zero rate prints 0 seconds rather than dividing by zero.
  std::printf("seconds\t%.6f\n", rate ? static_cast<double>(frames) / rate : 0.0);
  // Loop records count frames x 4 whatever the file's own format.
  std::printf("end\t%llu\n", static_cast<unsigned long long>(frames * 4));
  for (double t : at) {
    // Rounded to the nearest frame: 0.5 s at 44100 Hz is frame 22050, printed as 88200. A frame
    // equal to `frames` (the very end) is allowed.
    const auto frame = static_cast<uint64_t>(std::llround(t * rate));
    if (frame > frames) return fail("--at " + std::to_string(t) + " is past the end");
    std::printf("at %g\t%llu\n", t, static_cast<unsigned long long>(frame * 4));
  }
  return kExitOk;
}

}  // namespace

// Strips the subcommand word so `synth` and `info` see their own arguments from index 0.
int snd_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("snd needs synth or info");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "synth") return synth(rest);
  if (args[0] == "info") return info(rest);
  return usage("unknown snd command '" + args[0] + "'");
}

}  // namespace rvtool
