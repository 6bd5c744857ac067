// Writes the starting corpus of one image fuzz target (IMAGE_SEED_KIND).
#include <cstdio>
#include <fstream>
#include <string>

#include "image_seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s_fuzz_seed FOLDER\n", IMAGE_SEED_KIND);
    return 2;
  }
  const auto files = image_fuzz::seeds(IMAGE_SEED_KIND);
  for (size_t i = 0; i < files.size(); ++i)
    std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(i), std::ios::binary) << files[i];
  return files.empty() ? 1 : 0;
}
