// Writes a starting corpus for tables_fuzz: one valid file of each kind the
// target reads, behind the byte that selects it.
#include <cstdio>
#include <fstream>
#include <string>

#include "format/tables.h"

namespace {

void put(const std::string& folder, const std::string& name, char which, const std::string& bytes) {
  std::ofstream(folder + "/" + name, std::ios::binary) << which << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tables_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  using namespace rovel::format;
  const std::string folder = argv[1];
  std::string out, error;
  // A writer that fails leaves the corpus short: say so and fail.
  const auto written = [&](bool ok) {
    if (!ok) std::fprintf(stderr, "tables_fuzz_seed: %s\n", error.c_str());
    return ok;
  };
  if (!written(write_file_table({"BG01", "CHAR_A", "SE_CLICK"}, true, &out, &error))) return 1;
  put(folder, "file", 0, out);
  if (!written(write_text_table({{0, "hello"}, {1, "world"}}, true, &out, nullptr, &error))) return 1;
  put(folder, "text", 1, out);
  put(folder, "point", 2, write_point_table({0, 8, 16}, true));
  GraphicPreset preset{};
  preset.name = "BG01";
  preset.flags = kPresetColour;
  if (!written(write_graphic_table({preset}, true, &out, &error))) return 1;
  put(folder, "graphic", 3, out);
  // system.dat: format word, blocks, then two small states.
  std::string system(2 + 816 + 1008 + 4096, '\0');
  system[0] = 15;
  system += std::string("\x02\0\0\0\x01\x02", 6) + std::string("\x01\0\0\0\x03", 5);
  put(folder, "system", 4, system);
  if (!written(write_access({{"BG01", 3}, {"EXTRA", 1}}, true, &out, &error))) return 1;
  put(folder, "access", 5, out);
  return 0;
}
