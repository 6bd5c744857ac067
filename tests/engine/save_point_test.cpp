// A save point is only taken when the loader would take it back: whatever
// state a command leaves, a snapshot that fails the loader's check is no
// save point, its level-0 line names the block, and `save` then writes
// nothing and says why instead of reporting a slot that never loads.
#include <gtest/gtest.h>

#include <string>

#include "saves/saves.h"
#include "vm/script.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::VmHarness;

class SavePoint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  void SetUp() override {
    ASSERT_TRUE(vm_.load("        nop\n        nop\n"));
    ASSERT_TRUE(rovel::saves_initialise(ctx()));
    ctx().saves.capture = 0;  // no screen to take a thumbnail of
  }
  void TearDown() override { rovel::saves_release(ctx()); }
  rovel::EngineContext& ctx() { return vm_.ctx(); }
  bool printed_level0(const std::string& start) const {
    for (const auto& p : vm_.printed())
      if (p.key == 0 && p.text.rfind(start, 0) == 0) return true;
    return false;
  }
  VmHarness vm_;
};

TEST_F(SavePoint, ASnapshotTheLoaderRefusesIsNoSavePoint) {
  rovel::save_point(ctx(), rovel::kScriptCodeBase);
  ASSERT_EQ(ctx().saves.valid, 1) << "a fresh game's snapshot";
  // A message window in a mode the loader does not know (no command leaves
  // one now; the rule is for the next that would).
  ctx().text.initialised = 1;
  ctx().text.mode = 7;
  ctx().text.font_size = 24;
  ctx().text.width = ctx().text.height = 100;
  rovel::save_point(ctx(), rovel::kScriptCodeBase);
  EXPECT_EQ(ctx().saves.valid, 0);
  EXPECT_TRUE(printed_level0("save point error [text block at ")) << "the line names the block";
  EXPECT_FALSE(rovel::save_write_slot(ctx(), 3, true));
  EXPECT_TRUE(printed_level0("save error : the save point was refused [3]"));
  EXPECT_NE(ctx().system.newest_slot, 3);
  // The next good point is a save point again.
  ctx().text.mode = 0;
  rovel::save_point(ctx(), rovel::kScriptCodeBase);
  EXPECT_EQ(ctx().saves.valid, 1);
}

}  // namespace
