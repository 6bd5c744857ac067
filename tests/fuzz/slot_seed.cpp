// Writes a starting corpus for slot_fuzz: a slot as the engine writes it,
// and the same slot cut short and with the sizes its summary holds changed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "format/savefile.h"

std::string slot_fuzz_seed_slot();

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: slot_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string slot = slot_fuzz_seed_slot();
  rovel::format::SlotSummary summary{};
  if (!rovel::format::read_slot_summary(reinterpret_cast<const uint8_t*>(slot.data()), slot.size(), &summary)) {
    std::fprintf(stderr, "slot_fuzz_seed: the engine's slot does not read back\n");
    return 1;
  }
  const auto put = [&](const char* name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  };
  put("slot", slot);
  put("cut", slot.substr(0, slot.size() - 7));
  std::string wide = slot;
  const uint32_t width = 5;
  std::memcpy(wide.data() + rovel::format::kSlotWidthOffset, &width, 4);
  put("wide", wide);
  return 0;
}
