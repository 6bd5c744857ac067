// Writes a starting corpus for ani_fuzz: a few programs from the writer,
// each behind the byte that chooses how the target runs it.
#include <cstdio>
#include <fstream>
#include <string>

#include "format/ani.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ani_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  // These texts cover moves, looping labels with a child, circle, cell and rect steps, and eased
  // moves ending in wait -1.
  const char* const programs[] = {
      "move 100 0 0 300\nwait 300\nend_keep\n",
      "child 0 1\nlabel 0\nalpha -100 200\nwait 200\nalpha 100 200\nwait 200\njump 0\n"
      "label 1\nmove_sine 0 -3 0 100\nwait 100\nyield\njump 1\n",
      "scale 50 100\nrotate 0 0 90 100\nwait_random 10 50\nstep 30 40 5\ncircle 0 0 10 10 512 0 0 0 200\n"
      "circle_return 0 0 5 5 0 512 0 0 100\nwait 250\ncell 1 2\nrect 0 0 16 16\noffset 1 2 3\nsleep "
      "10\nend\n",
      "move_ease 2 10 10 0 100\nmove_accele 5 0 0 50\nmove_decele 0 5 0 50\nwait -1\n",
  };
  int n = 0;
  for (const char* text : programs) {
    std::string bytes, error;
    // A text the assembler refuses stops the run with status 1. Seeds already written are kept.
    if (!rovel::format::ani_assemble(text, &bytes, &error)) {
      std::fprintf(stderr, "ani_fuzz_seed: %s\n", error.c_str());
      return 1;
    }
    // The first byte is the target's mode. 1 starts with scene skip on, 6 makes the clock jump and
    // toggles the skip at frame 30, and 8 ends the runner through animation_end_slot.
    for (char mode : {0, 1, 6, 8}) {
      // n runs across all programs, so the four texts give seed0 to seed15.
      std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary) << mode << bytes;
    }
  }
  return 0;
}
