// Writes a starting corpus for picture_fuzz: small PNG, JPEG and BMP files
// behind the two bytes that set the size limits.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "format/image.h"
#include "render/picture_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  rovel::format::Picture p(13, 7);
  for (size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = static_cast<uint32_t>(i * 2654435761u) | 0x80000000u;
  std::vector<std::string> files;
  std::vector<uint8_t> bytes;
  if (!kiv::png_encode(p.pixels.data(), p.width, p.height, p.width, &bytes)) return 1;
  files.emplace_back(bytes.begin(), bytes.end());
  if (!kiv::jpeg_encode(p.pixels.data(), p.width, p.height, p.width, &bytes)) return 1;
  files.emplace_back(bytes.begin(), bytes.end());
  for (int bpp : {8, 24, 32}) {
    std::string bmp, error;
    rovel::format::Picture opaque = p;
    for (uint32_t& v : opaque.pixels) v |= 0xFF000000u;
    if (!rovel::format::bmp_encode(bpp == 32 ? p : opaque, bpp, bpp == 24, &bmp, &error)) {
      std::fprintf(stderr, "picture_fuzz_seed: %s\n", error.c_str());
      return 1;
    }
    files.push_back(bmp);
  }
  int n = 0;
  for (const std::string& file : files) {
    // Limits that take the picture, and limits that refuse it.
    for (const char* limits : {"\x04\x02", "\x02\x02"})
      std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary)
          << std::string(limits, 2) << file;
  }
  return 0;
}
