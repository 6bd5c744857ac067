// The button input block: what starts it (a committed scene, sound waits),
// how long it lasts on the frame clock, and what lifts it.
#include <gtest/gtest.h>

#include "interaction/interaction.h"
#include "sound/sound.h"
#include "support/sound_recorder.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::SoundRecorder;
using rovel_test::VmHarness;

class InputBlock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  void SetUp() override {
    for (const char* name : {"S.wav", "V.ogg"}) sound_.add_file(name);
    sound_.now = 1000;
  }
  bool load(const std::string& source) {
    if (!vm_.load(source, !started_)) return false;
    if (!started_) {
      rovel::sound_settings_defaults(vm_.ctx());
      rovel::sound_initialise(vm_.ctx());
      started_ = true;
    }
    return true;
  }
  bool blocked() { return rovel::input_blocked(vm_.ctx()); }

  SoundRecorder sound_;
  VmHarness vm_;
  bool started_ = false;
};

TEST_F(InputBlock, RunBlocksButtonsForATenthOfASecondUnlessSkipping) {
  ASSERT_TRUE(load("        run 0, 0, 0\n        end\n"));
  EXPECT_FALSE(blocked());
  vm_.run(1);
  EXPECT_TRUE(blocked());
  sound_.now += 99;
  EXPECT_TRUE(blocked());
  sound_.now += 1;
  EXPECT_FALSE(blocked());
  // Once seen to end, a block stays ended, even if the clock reads an
  // earlier time again (as a wrapped or reset clock may).
  sound_.now -= 50;
  EXPECT_FALSE(blocked()) << "an ended block stays ended";

  // Skip mode commits without an effect, and without a block.
  vm_.ctx().system.skip_unread = 1;
  ASSERT_TRUE(load("        skip_set 1\n        run 0, 0, 0\n        end\n"));
  vm_.run();
  EXPECT_EQ(1, vm_.count("run  skip"));
  EXPECT_FALSE(blocked());
}

TEST_F(InputBlock, SoundWaitsBlockUntilTheyEndAndAResetLiftsIt) {
  ASSERT_TRUE(load(R"(
        se_load @S, 1, 0
        se_play 1, 2, 0
        mov U[0], 1
)"));
  vm_.run(1);
  vm_.run(1);
  EXPECT_EQ(0, vm_.user(0));
  EXPECT_TRUE(blocked());
  sound_.now += 60000;
  EXPECT_TRUE(blocked()) << "a wait's block has no time limit";
  sound_.end(sound_.handle_of("S.wav"));
  vm_.run(1);
  EXPECT_EQ(1, vm_.user(0));
  EXPECT_FALSE(blocked());

  ASSERT_TRUE(load("        voice_play 0, @V, 2, 0\n        end\n"));
  vm_.run(1);
  EXPECT_TRUE(blocked());
  rovel::sound_reset(vm_.ctx());
  EXPECT_FALSE(blocked());
}

}  // namespace
