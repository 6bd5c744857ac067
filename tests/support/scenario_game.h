// A scenario program as a whole game: the assembled script and tables put
// into a game folder, and the system memory the game left in system.dat.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "format/image.h"
#include "support/game_run.h"

namespace rovel_test {

// Byte offset of system memory in system.dat: format word, system block,
// sound settings.
constexpr size_t kSystemMemoryOffset = 2 + 816 + 1008;

// Assembles `source` into the game folder (an assertion failure when it does
// not assemble).
// `gosub frames, N` waits N frames (one yield each); append it to a program
// that uses it.
inline const char* const kFramesProc = R"(
proc frames, n
        mov R9, n
wl:     gosub_yield *pause
        sub R9, 1
        mov R8, 0
        lt R8, R9
        jz wd, R8
        jmp wl
wd:
endp
pause:  ret
)";

inline void install_program(const Game& game, const std::string& source) {
  rovel::assembler::Program p;
  std::vector<rovel::assembler::Error> errors;
  ASSERT_TRUE(rovel::assembler::assemble(source, "game.rvs", &p, &errors))
      << (errors.empty() ? "" : errors[0].text());
  game.write("Script.src", p.script);
  game.write("data/File.dat", p.file_table);
  game.write("data/Text.dat", p.text_table);
  game.write("data/Mem.dat", p.mem_table);
  game.write("data/Point.dat", p.point_table);
}

// The system memory words of the game's system.dat: all 1024 of them, or
// fewer (none) when the file is short (missing).
inline std::vector<int32_t> system_memory(const Game& game) {
  const std::string data = read_file(game.save("system.dat"));
  std::vector<int32_t> words;
  for (size_t at = kSystemMemoryOffset; at + 4 <= data.size() && words.size() < 1024; at += 4)
    words.push_back(static_cast<int32_t>(u32_at(data, at)));
  return words;
}

// A frame the harness captured (PNG), as BGRA pixels.
inline bool read_png(const std::string& path, rovel::format::Picture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  *out = rovel::format::Picture(static_cast<int>(image.width), static_cast<int>(image.height));
  return png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
}

// A digest of a captured frame's colours inside (x0, y0)-(x1, y1), for
// comparing what random effects drew against a recorded expectation (the
// harness seeds the random numbers, so every run draws the same).
inline uint64_t picture_digest(const rovel::format::Picture& p, int x0 = 0, int y0 = 0, int x1 = -1,
                               int y1 = -1) {
  if (x1 < 0) x1 = p.width;
  if (y1 < 0) y1 = p.height;
  uint64_t h = 0xCBF29CE484222325ull;
  for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) {
      const uint32_t rgb = p.at(x, y) & 0xFFFFFFu;
      for (int shift : {0, 8, 16}) h = (h ^ ((rgb >> shift) & 0xFF)) * 0x100000001B3ull;
    }
  return h;
}

// What a debug-mode run wrote to its system log, the window that tells
// refusals (UTF-8): the lines after the library's two start lines, without
// the script's place ("[N]") in front of a line.
inline std::vector<std::string> system_log(const Game& game) {
  const std::string text = read_file(game.folder() + "/_KIV_DEBUG_REPORT_/system.txt");
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 2;
    if (line.size() > 1 && line[0] == '[') {
      const size_t close = line.find(']');
      if (close != std::string::npos && line.find_first_not_of("0123456789", 1) == close)
        line.erase(0, close + 1);
    }
    lines.push_back(line);
  }
  if (lines.size() < 2) return {};
  return std::vector<std::string>(lines.begin() + 2, lines.end());
}

}  // namespace rovel_test
