// Writes a starting corpus for slot_fuzz: a slot as the engine writes it,
// the same slot cut short and with the sizes its summary holds changed, and
// two crafted slots that the check must refuse (it fails when it takes
// them).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "format/savefile.h"

std::string slot_fuzz_seed_slot(uint32_t thread_start = 0);
bool slot_fuzz_check(const std::string& slot);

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
  // Two crafted slots the check must refuse: a routine after the load whose
  // offset wraps past the end of the numbers into the code, and a running
  // script thread that starts past the end of the code (the target's
  // script is a megabyte long).
  std::string wraps = slot;
  const uint32_t after = 0xFFFFFFF4u;
  std::memcpy(wraps.data() + rovel::format::kSlotLoadAfterOffset, &after, 4);
  const std::string thread = slot_fuzz_seed_slot(0x200000);
  for (const auto& [name, bytes] : {std::pair<const char*, const std::string&>{"load_after_wraps", wraps},
                                    {"thread_outside", thread}}) {
    if (slot_fuzz_check(bytes)) {
      std::fprintf(stderr, "slot_fuzz_seed: the check takes the crafted slot %s\n", name);
      return 1;
    }
    put(name, bytes);
  }
  return 0;
}
