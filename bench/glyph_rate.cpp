// Text drawing speed: glyphs per second with a cold glyph cache (every glyph
// rasterised or scaled again) and a warm one, for a 40-character Japanese
// line, a 120-character message and 2000 mixed characters, through face 0
// (FreeType) and through a bitmap font scaled from 24 to 32 pixels. Text is
// drawn with the outline effect into a 1280 x 720 buffer, as the message
// window does.
//
//   glyph_rate [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "font/font.h"
#include "fontgen/fontgen.h"
#include "kiv.h"

namespace {

using Clock = std::chrono::steady_clock;

// Code page 932 literals (the project's execution character set).
const char kLine40[] =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめ";
const char kMixed[] =
    "「今日はいい天気ですね。」Ａさんは窓の外を見て、10時の電車に乗った。Rovel 2.0 "
    "のテスト、漢字とかなとカナ。";

int characters(const char* s) {
  int n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p, ++n)
    if (((*p >= 0x81 && *p <= 0x9F) || *p >= 0xE0) && p[1]) ++p;
  return n;
}

// The first `count` characters of `source`, repeated as needed, with a line
// break every `per_line` characters.
std::string text_of(const char* source, int count, int per_line) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
  for (int n = 0; n < count; ++n) {
    if (!*p) p = reinterpret_cast<const unsigned char*>(source);
    if (n > 0 && n % per_line == 0) out += '\n';
    out += static_cast<char>(*p);
    if (((*p >= 0x81 && *p <= 0x9F) || *p >= 0xE0) && p[1]) out += static_cast<char>(*++p);
    ++p;
  }
  return out;
}

std::vector<uint32_t> g_screen(1280 * 720);

// The median of `rounds` draws: the machine may be busy with other work.
double draw_seconds(const std::string& text, bool cold, int rounds) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    if (cold) kiv::font_cache_clear();
    const auto t0 = Clock::now();
    KivFontDrawText(g_screen.data(), text.c_str(), 16, 16, 1280, 720);
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double measure_seconds(const std::string& text, int rounds) {
  int size[2];
  const auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r) KivFontGetSize(text.c_str(), size);
  return std::chrono::duration<double>(Clock::now() - t0).count() / rounds;
}

void report(const char* what, const std::string& text, int rounds) {
  const int glyphs = characters(text.c_str()) - static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  const double cold = draw_seconds(text, true, rounds), warm = draw_seconds(text, false, rounds);
  std::printf("%-34s %5d glyphs  cold %8.3f ms %10.0f glyphs/s   warm %8.3f ms %10.0f glyphs/s\n", what,
              glyphs, cold * 1e3, glyphs / cold, warm * 1e3, glyphs / warm);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  kiv::memory_pool_create();
  kiv::files_create();
  kiv::font_create();

  const std::string line40 = text_of(kLine40, 40, 1000);
  const std::string message120 = text_of(kMixed, 120, 40);
  const std::string mixed2000 = text_of(kMixed, 2000, 50);
  std::printf(
      "glyph_rate: KivFontDrawText with effect 1 (outline) into 1280x720, size 24, median of %d rounds\n",
      rounds);

  // Face 0: opening the face is paid once, on the first text of a run.
  KivFontSetType(0);
  KivFontSetFontSize(24);
  KivFontSetEffect(1);
  KivFontSetColor(0xFFFFFF, 0x000000);
  auto t0 = Clock::now();
  KivFontDrawText(g_screen.data(), line40.c_str(), 16, 16, 1280, 720);
  std::printf("face 0 first line (opens the face): %.3f ms\n",
              std::chrono::duration<double>(Clock::now() - t0).count() * 1e3);
  KivFontBegin();  // as callers drawing many strings do
  report("face 0, 40-character line", line40, rounds);
  report("face 0, 120-character message", message120, rounds);
  report("face 0, 2000 mixed characters", mixed2000, std::max(1, rounds / 10));
  draw_seconds(message120, false, 1);
  std::printf("face 0, KivFontGetSize of the 120-character message, warm: %.4f ms\n",
              measure_seconds(message120, rounds * 10) * 1e3);
  KivFontEnd();

  // The bitmap font: rendered from the same face at 24, drawn at 32 so that
  // every glyph goes through the scaler.
  char folder[] = "/tmp/glyph_rate_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::vector<uint16_t> codes;
  std::string error, dat;
  if (!rovel::fontgen::codes_of_text(
          std::string(reinterpret_cast<const char*>(
              u8"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめ"
              u8"「今日はいい天気ですね。」Ａさんは窓の外を見て、10時の電車に乗った。Rovel 2.0 "
              u8"のテスト、漢字とかなとカナ。")),
          &codes, &error) ||
      !rovel::fontgen::render_bitmap_font("IPAGothic", 24, codes, &dat, &error)) {
    std::fprintf(stderr, "glyph_rate: %s\n", error.c_str());
    return 1;
  }
  std::ofstream(std::string(folder) + "/BENCH.DAT", std::ios::binary) << dat;
  KivSystemPathSet(folder);
  if (KivFontLoad("bench.dat") != 1 || KivFontSetType(4) != 1) {
    std::fprintf(stderr, "glyph_rate: the bitmap font did not load\n");
    return 1;
  }
  KivFontSetFontSize(32);
  KivFontBegin();
  report("bitmap font 24 -> 32, 40 characters", line40, rounds);
  report("bitmap font 24 -> 32, 120 characters", message120, rounds);
  KivFontEnd();
  KivFontSetFontSize(24);
  KivFontBegin();
  report("bitmap font at 24, 120 characters", message120, rounds);
  KivFontEnd();

  kiv::font_destroy();
  kiv::files_destroy();
  std::filesystem::remove_all(folder);
  return 0;
}
