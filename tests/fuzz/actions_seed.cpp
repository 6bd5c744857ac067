// Writes a starting corpus for actions_fuzz: action blocks saved from
// tables that hold every step kind, in each run mode.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "context.h"
#include "layers/save.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: actions_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  // The context is allocated on the heap, and only its action table is filled in.
  auto ctx = std::make_unique<rovel::EngineContext>();
  rovel::ActionTable& t = ctx->layers.actions;
  int n = 0;
  // Each run mode from kActionModeRun to kActionModeLoop yields two seed files.
  for (int mode = rovel::kActionModeRun; mode <= rovel::kActionModeLoop; ++mode) {
    // Resetting the table keeps actions from the previous mode out of this mode's block.
    t = {};
    t.active = mode;
    t.clear_marks[mode] = 1;
    for (int a = 0; a < 2; ++a) {
      // Uses action slots 0 and 3, so the saved table has an unused gap between them.
      rovel::Action& action = t.actions[a * 3];
      action.running = 1;
      action.mode = mode;
      // In loop mode the first action has duration 3 and the second -1. Every other mode uses 500.
      action.duration = mode == rovel::kActionModeLoop ? (a ? -1 : 3) : 500;
      action.start = 1000;
      for (int kind = 0; kind < rovel::kActionKindCount; ++kind) {
        // kind % kActionLineCount spreads the kinds over the lines. step_count++ appends each step
        // after those already on that line.
        rovel::ActionLine& line = action.lines[kind % rovel::kActionLineCount];
        rovel::ActionStep& st = line.steps[line.step_count++];
        st.kind = kind;
        st.duration = 50 + 30 * kind;
        // SE steps target 3 and wait steps -1. Every other kind alternates between kLayerSlotBase
        // and the slot after it.
        st.target = kind == rovel::kActionSe     ? 3
                    : kind == rovel::kActionWait ? -1
                                                 : rovel::kLayerSlotBase + kind % 2;
        // The values stay within -20..20. For example, kind 1 with p=2 gives (7+26)%41-20 = 13.
        for (int p = 0; p < rovel::kActionParameterCount; ++p) st.p[p] = (kind * 7 + p * 13) % 41 - 20;
        st.p[8] = kind % 4;  // a circle's easing
      }
    }
    rovel::ByteWriter out;
    rovel::actions_save(*ctx, out);
    // The same saved block is written twice, once followed by a zero byte and once by a one byte.
    for (char last : {'\0', '\1'}) {
      std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary)
          << out.data() << last;
    }
  }
  return 0;
}
