// What the game saves, it must load: state the running game makes itself
// (and what a scene skip keeps of a looping movie sprite and of falling
// petals)
// (a layer that copies part of itself, any icon mode) goes through a save
// and a load; the routine after a load, the end of a scene skip under a
// save-point lock, the saved thumbnail and the load command's refusals
// behave as a player and a script expect; a load during an action leaves
// no false lines; and loops hold still with effects off.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "format/image.h"
#include "format/savefile.h"
#include "support/colour_clips.h"
#include "support/scenario_game.h"
#include "support/whole_game.h"

namespace {

using rovel::format::Picture;

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

const char* const kWindow = R"(
        text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
)";

class SaveFaults : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    switches_ = {"/DIB", "/DEBUG"};  // the system log tells the level-0 lines
    // 200 x 100: the left half red, the right half blue.
    Picture halves(200, 100, kRed);
    for (int y = 0; y < 100; ++y)
      for (int x = 100; x < 200; ++x) halves.at(x, y) = kBlue;
    image("HALVES", halves);
    image("RED", 1280, 720, kRed);
    image("BLUE", 1280, 720, kBlue);
  }

  void run(const std::string& body, const std::vector<int>& captures, int quit) {
    WholeGame::run(".entry main\nmain:" + std::string(kWindow) + body + "\nforever: gosub frames, 100000\n" +
                       rovel_test::kFramesProc,
                   captures, quit);
  }
  std::vector<std::string> log() const { return rovel_test::system_log(game()); }
};

// Layer 0 copies its right half's top over its left (no overlap), then
// shifts a wide strip of itself right by 50 pixels (rows that overlap are
// copied as they were); its icon mode is 2. The save point after it is
// saved, and the load is taken: the scene comes back as it was.
TEST_F(SaveFaults, ALayerThatCopiesPartOfItselfSavesAndLoads) {
  run(U(u8R"(
        sp_set_ex @HALVES, 0, 0, 0, 0
        sp_bitblt 0, 0, 0, 100, 50, 0, 100, 0, 0
        sp_bitblt 0, 50, 50, 150, 50, 0, 0, 50, 1
        run 0, 0, 0
        text_set_icon_mode 2
        text_wa none, none, "いち"
        add S[1], 1                  ; passes: 1, then 2 after a load
        mov R1, S[1]
        eq R1, 1
        jz second, R1
        gosub frames, 10             ; capture 15
        save 3, 0
        sp_cls 0
        run 0, 0, 0
        mov U[1], 9
        mov R2, 5
        load 3 -> R2
        mov S[2], 1                  ; only a refused load comes here
        mov S[3], R2
second: mov S[4], U[1]
)"),
      {15, 60}, 70);
  EXPECT_EQ(s(1), 2) << "the load was not taken\n" << err_;
  EXPECT_EQ(s(2), 0);
  EXPECT_EQ(s(4), 0);
  // The top left holds the copied blue; below, the strip moved right by 50
  // from a red start: red up to 149, blue from 150.
  for (int frame : {15, 60}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(at(frame, 50, 25), kBlue);
    EXPECT_EQ(at(frame, 150, 25), kBlue);
    EXPECT_EQ(at(frame, 20, 75), kRed);   // left of the strip, untouched
    EXPECT_EQ(at(frame, 120, 75), kRed);  // from x 70 of the original
    EXPECT_EQ(at(frame, 160, 75), kBlue); // from x 110
  }
  EXPECT_EQ(differing(15, 60, {0, 0, 200, 100}), 0);
  for (const std::string& line : log()) ADD_FAILURE() << "level-0 line: " << line;
}

// A refused load says so in its result register, and the game goes on as
// it was: a slot that is missing, one past the range, and continue.dat,
// which the slot commands read but a load never takes.
TEST_F(SaveFaults, ARefusedLoadGivesZeroAndTheGameGoesOn) {
  // The first run saves slot 3, which the test then copies to continue.dat;
  // the second (system memory says which) tries the loads.
  const std::string program = U(u8R"(
        text_wa none, none, "いち"
        add S[1], 1                  ; once per run; again after a load
        mov R1, S[9]
        jz first, R1
        mov R2, 5
        load 7 -> R2
        mov S[2], R2
        mov R2, 5
        load -1 -> R2
        mov S[3], R2
        mov R2, 5
        load 1001 -> R2
        mov S[4], R2
        mov S[5], 1
        jmp forever
first:  save 3, 0
        mov S[9], 1
)");
  run(program, {}, 10);
  const std::string slot = rovel_test::read_file(game().save("save003.dat"));
  ASSERT_FALSE(slot.empty()) << err_;
  std::ofstream(game().save("continue.dat"), std::ios::binary) << slot;
  run(program, {}, 20);
  EXPECT_EQ(s(1), 2) << "a load was taken\n" << err_;
  EXPECT_EQ(s(2), 0);
  EXPECT_EQ(s(3), 0);
  EXPECT_EQ(s(4), 0);
  EXPECT_EQ(s(5), 1);
}

// The routine after a load: label 0 and a label the game does not have mean
// none; neither calls the start of the script after the load.
TEST_F(SaveFaults, NoLoadAfterRoutineForLabelZeroOrAnUnknownLabel) {
  for (const char* label : {"0", "9999"}) {
    SCOPED_TRACE(label);
    fresh_game();
    run(std::string("        add S[1], 1                ; passes through the start\n"
                    "        set_load_after_process ") +
            label + U(u8R"(
        text_wa none, none, "いち"
        add S[2], 1
        mov R1, S[2]
        eq R1, 1
        jz done, R1
        save 3, 0
        load 3
done:   mov S[3], 1
)"),
        {}, 30);
    EXPECT_EQ(s(1), 1) << "the start of the script ran again\n" << err_;
    EXPECT_EQ(s(2), 2) << "the load was not taken";
    EXPECT_EQ(s(3), 1);
  }
}

// A scene skip under a save-point lock ends where it stopped: the game does
// not go back to the last point from before the lock.
TEST_F(SaveFaults, ASceneSkipUnderALockEndsWhereItStopped) {
  run(U(u8R"(
        add S[1], 1
        text_wa none, none, "いち"
        save_point_lock 1
        mov U[1], 5
        scene_skip 0
        text_wa none, none, "に"
        mov S[2], U[1]
        add S[3], 1
)"),
      {}, 40);
  EXPECT_EQ(s(1), 1) << "the game went back to the first message\n" << err_;
  EXPECT_EQ(s(2), 5);
  EXPECT_EQ(s(3), 1);
}

// A save keeps the thumbnail its save point took when the thumbnail size
// changed since, even to one of the same number of bytes (96 x 96 and
// 128 x 72): the slot's picture is the red screen of the save point.
TEST_F(SaveFaults, ASaveKeepsItsPointsThumbnailAfterTheSizeChanged) {
  run(U(u8R"(
        sp_set_ex @RED, 1, 0, 0, 0
        run 0, 0, 0
        gosub frames, 2
        text_wa none, none, "いち"
        sp_set_ex @BLUE, 1, 0, 0, 0
        run 0, 0, 0
        gosub frames, 2
        save_set_thumbnail_size 96, 96
        save 3, 0
)"),
      {}, 20);
  const std::string slot = rovel_test::read_file(game().save("save003.dat"));
  rovel::format::SlotSummary summary{};
  ASSERT_TRUE(rovel::format::read_slot_summary(reinterpret_cast<const uint8_t*>(slot.data()), slot.size(),
                                               &summary))
      << err_;
  ASSERT_EQ(summary.width, 128);
  ASSERT_EQ(summary.height, 72);
  for (const auto& [x, y] : {std::pair{5, 5}, {64, 36}, {120, 70}})
    EXPECT_EQ(rovel_test::u32_at(slot, rovel::format::kSlotThumbnailOffset + 4 * (static_cast<size_t>(y) * 128 + x)) |
                  0xFF000000u,
              kRed)
        << x << ", " << y;
}

// A load while an action moves a layer: the reset before it ends the
// action on its layer and only then lets the layers go, so no layer is
// reported missing.
TEST_F(SaveFaults, ALoadDuringAnActionReportsNoMissingLayer) {
  run(U(u8R"(
        sp_set_ex @HALVES, 4, 0, 0, 0
        run 0, 0, 0
        action_straight 0, 4, 300, 0, 0, 2000
        action_loop_run 0, -1
        text_wa none, none, "いち"
        add S[1], 1                  ; passes: 1, then 2 after a load
        mov R1, S[1]
        eq R1, 1
        jz done, R1
        gosub frames, 5
        save 3, 0
        gosub frames, 5
        load 3
done:   mov S[2], 1
)"),
      {}, 40);
  EXPECT_EQ(s(1), 2) << err_;
  EXPECT_EQ(s(2), 1);
  for (const std::string& line : log()) ADD_FAILURE() << "level-0 line: " << line;
}

// With effects off a loop does not move: the layer stays where its pass
// ends, frame after frame.
TEST_F(SaveFaults, LoopsHoldStillWithEffectsOff) {
  run(R"(
        set_effect_enable 0
        sp_set_ex @HALVES, 4, 0, 0, 0
        run 0, 0, 0
        action_straight 0, 4, 300, 0, 0, 1000
        action_loop_run 0, -1
)",
      {10, 30, 50}, 60);
  EXPECT_EQ(differing(10, 30), 0) << err_;
  EXPECT_EQ(differing(10, 50), 0);
  EXPECT_EQ(at(30, 350, 50), kRed);  // at the end of its pass, 300 to the right
}

// A looping movie sprite over a red screen, and falling petals, set while a
// scene skip runs: the skip keeps what they are, and when it stops at the
// unread message the movie plays and the petals fall, as when played. The
// movie commands find no fault with the layer during the skip.
TEST_F(SaveFaults, MovieSpritesAndPetalsMadeDuringASceneSkipShowWhenItStops) {
  ASSERT_TRUE(rovel_test::have_ffmpeg());
  ASSERT_TRUE(rovel_test::colour_clip(game().folder() + "/data/LOOP.mpg", {"lime", "blue"}, true));
  image("PETAL", 16, 16, 0xFFFF00FFu);
  run(U(u8R"(
        sp_set_ex @RED, 0, 0, 0, 0
        run 0, 0, 0
        text_wa none, none, "いち"
        scene_skip 0
        msp_set @LOOP, 5, 0, 0, 0, 1, 0, 2000
        msp_lock 5
        msp_unlock 5
        msp_stop 5
        msp_wait 5                   ; a stopped movie: no wait
        msp_play 5, 1
        sakura @PETAL, 0, 0, 100
        run 0, 0, 0
        text_wa none, none, "に"
        mov S[1], 1
)"),
      {30, 31, 90, 200}, 210);
  EXPECT_EQ(s(1), 1) << err_;
  // The movie plays over the red layer, lime in its first second and blue
  // in its second.
  const char seen[] = {rovel_test::colour_name(at(30, 80, 60)), rovel_test::colour_name(at(90, 80, 60))};
  EXPECT_EQ(seen[0], 'g') << "the movie sprite does not play after the skip";
  EXPECT_EQ(seen[1], 'b');
  EXPECT_EQ(at(90, 640, 400), kRed);
  int magenta = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) magenta += at(200, x, y) == 0xFFFF00FFu;
  EXPECT_GT(magenta, 0) << "no petal falls after the skip";
  EXPECT_GT(differing(30, 31), 0);
  for (const std::string& line : log()) ADD_FAILURE() << "level-0 line: " << line;
}

}  // namespace
