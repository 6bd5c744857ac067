// Whatever state the commands leave, the game loads what it saves: random
// runs of the commands that make or change pictures, the message window,
// effects, sounds, actions and movie sprites (arguments within what each
// takes), then a save point, a save, a load and a save at the same point
// again. The load is taken and the two slots hold the same bytes, but for
// the thumbnail, which is a picture of the moving screen. Each case has a
// fixed seed; a failing one prints its seed and its commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/image.h"
#include "format/savefile.h"
#include "support/colour_clips.h"
#include "support/scenario_game.h"
#include "support/whole_game.h"

namespace {

using rovel::format::Picture;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// One command with arguments drawn from what it takes.
class Commands {
 public:
  explicit Commands(uint32_t seed) : random_(seed) {}

  std::string next() {
    switch (pick(20)) {
      case 0:
      case 1:
        return "sp_set_ex @" + one({"RED", "BLUE", "HALVES"}) + ", " + layer() + ", " +
               one({"0", "50", "300", "900"}) + ", " + one({"0", "40", "400"}) + ", 0";
      case 2:
        return "sp_set_alpha " + layer() + ", " + one({"0", "64", "128", "255"});
      case 3:
        return "sp_set_scale " + layer() + ", " + one({"50", "100", "150", "200"});
      case 4:
        return "sp_set_rotate " + layer() + ", " + one({"0", "45"}) + ", " + one({"0", "90"}) + ", " +
               one({"0", "30", "180"});
      case 5:
        return "set_filter " + layer() + ", " + std::to_string(pick(15));
      case 6:
        return "sp_set_color " + layer() + ", " + one({"0xFFFFFF", "0x808080", "0xFF0000"});
      case 7: {
        // Half of the copies are from the layer itself (a strip scrolled).
        const std::string to = layer(), from = pick(2) ? to : layer();
        return "sp_bitblt " + to + ", " + one({"0", "20", "50"}) + ", " + one({"0", "30"}) + ", " +
               one({"40", "100"}) + ", " + one({"20", "50"}) + ", " + from + ", " + one({"0", "60"}) + ", " +
               one({"0", "10"}) + ", " + std::to_string(pick(4));
      }
      case 8: {
        const int parent = pick(kLayers), child = (parent + 1 + pick(kLayers - 1)) % kLayers;
        return "sp_set_child " + std::to_string(parent) + ", " + std::to_string(child) + ", " +
               one({"0", "20"}) + ", " + one({"0", "30"}) + ", " + std::to_string(pick(4));
      }
      case 9:
        return "sp_cls " + layer();
      case 10:
        return "text_set_icon_mode " + one({"0", "1", "2", "5"});
      case 11:
        return "set_text_mode " + one({"0", "1"});
      case 12:
        return "text_window_set_alpha " + one({"0", "128", "255"}) + ", " + one({"0", "1"});
      case 13:
        // (An endless shake is left out: the offset of the moment is what
        // the pictures show then, and a loaded game shakes on from others.)
        return one({"snow @FLAKE, 0, 500, 100", "sakura @PETAL, 0, 0, 100", "shake 0, 10, 200, 2"});
      case 14:
        return one({"raster ", "fx_raster_start "}) + layer() + ", 10, 0, " + one({"300", "1000"});
      case 15:
        return "bgm_play 0, @MUSIC, 1, 0, 0, 0, 0";
      case 16:
        return "se_play_ex " + std::to_string(pick(8)) + ", @TONE, 1, 0, 0";
      case 17:
        // An action the script waits out (a scene skip ends it at once):
        // one still running would be at another moment of its course when
        // the loaded game saves again, and a command given while it runs
        // would find it running in play and ended in a skip.
        return "action_straight " + std::to_string(pick(4)) + ", " + layer() + ", " + one({"100", "-50"}) +
               ", " + one({"0", "30"}) + ", 0, " + one({"100", "200"}) + "\n        action_sync_run 0, 200";
      case 18:
        return "msp_set @LOOP, " + layer() + ", " + one({"0", "200"}) + ", 0, 0, 1, 0, 1000";
      default:
        return "sp_set_ex @RED, " + layer() + ", 10, 10, 0";
    }
  }

 private:
  static constexpr int kLayers = 8;
  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  std::string layer() { return std::to_string(pick(kLayers)); }
  std::string one(std::initializer_list<const char*> choices) {
    return *(choices.begin() + pick(static_cast<int>(choices.size())));
  }
  std::mt19937 random_;
};

class SaveRoundTrip : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    ASSERT_TRUE(rovel_test::have_ffmpeg());
  }
  void make_files() {
    Picture halves(200, 100, 0xFFFF0000u);
    for (int y = 0; y < 100; ++y)
      for (int x = 100; x < 200; ++x) halves.at(x, y) = 0xFF0000FFu;
    image("HALVES", halves);
    image("RED", 300, 200, 0xFFFF0000u);
    image("BLUE", 120, 80, 0xFF0000FFu);
    image("FLAKE", 8, 8, 0xFFFFFFFFu);
    image("PETAL", 16, 16, 0xFFFF00FFu);
    game().write("data/MUSIC.wav", rovel::audio::wav_bytes(rovel::audio::dc(4000, 20)));
    game().write("data/TONE.wav", rovel::audio::wav_bytes(rovel::audio::tone(440, 1, 0.2)));
    ASSERT_TRUE(rovel_test::colour_clip(game().folder() + "/data/LOOP.mpg", {"lime", "blue"}, true));
  }
};

TEST_F(SaveRoundTrip, WhatTheGameSavesItLoadsAndSavesAgainTheSame) {
  constexpr int kCases = 16, kCommands = 20;
  for (uint32_t seed = 1; seed <= kCases; ++seed) {
    fresh_game();
    ASSERT_NO_FATAL_FAILURE(make_files());
    Commands commands(seed);
    std::string listing;
    for (int i = 0; i < kCommands; ++i) listing += "        " + commands.next() + "\n";
    run(".entry main\nmain:   text_init 24, 100, 500, 400, 150, 100, 460, 0\n        text_set_speed 0\n" +
            listing + U(u8R"(
        run 0, 0, 0
        gosub frames, 20
        text_wa none, none, "いち"
        add S[1], 1                  ; 1, then 2 after the load
        mov R1, S[1]
        eq R1, 1
        jz second, R1
        save 1, 0
        load 1
        mov S[2], 1                  ; only a refused load comes here
        jmp forever
second: save 2, 0
forever: gosub frames, 100000
)") + rovel_test::kFramesProc,
        {}, 150);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", commands:\n" + listing);
    EXPECT_EQ(s(1), 2) << "the load was not taken\n" << err_;
    EXPECT_EQ(s(2), 0);
    const std::string first = rovel_test::read_file(game().save("save001.dat"));
    const std::string again = rovel_test::read_file(game().save("save002.dat"));
    ASSERT_FALSE(first.empty()) << err_;
    ASSERT_EQ(first.size(), again.size());
    rovel::format::SlotSummary summary{};
    ASSERT_TRUE(rovel::format::read_slot_summary(reinterpret_cast<const uint8_t*>(first.data()), first.size(),
                                                 &summary));
    const size_t pictures = rovel::format::kSlotThumbnailOffset + summary.thumbnail_size;
    EXPECT_EQ(first.substr(0, rovel::format::kSlotThumbnailOffset),
              again.substr(0, rovel::format::kSlotThumbnailOffset));
    size_t differ = first.size();
    for (size_t i = pictures; i < first.size(); ++i)
      if (first[i] != again[i]) {
        differ = i;
        break;
      }
    EXPECT_EQ(differ, first.size()) << "the slots differ first at byte " << differ << " (blocks from " << pictures
                                    << ")";
  }
}

// A scene skip over the same commands leaves what playing them leaves: at
// the unread line after the last of them, where the skip stops, the game
// saves the same slot whether the scene was played or skipped.
TEST_F(SaveRoundTrip, ASceneSkipLeavesWhatPlayingTheSceneLeaves) {
  constexpr int kCases = 16, kCommands = 20;
  for (uint32_t seed = 101; seed < 101 + kCases; ++seed) {
    Commands commands(seed);
    std::string listing;
    for (int i = 0; i < kCommands; ++i) listing += "        " + commands.next() + "\n";
    std::string slots[2];
    for (int skipped = 0; skipped < 2; ++skipped) {
      fresh_game();
      ASSERT_NO_FATAL_FAILURE(make_files());
      run(".entry main\nmain:   text_init 24, 100, 500, 400, 150, 100, 460, 0\n        text_set_speed 0\n" +
              std::string(skipped ? "        scene_skip 0\n" : "") + listing + U(u8R"(
        run 0, 0, 0
        gosub frames, 20
        text_wa none, none, "に"
        save 1, 0
        mov S[1], 1
forever: gosub frames, 100000
)") + rovel_test::kFramesProc,
          {}, 150);
      EXPECT_EQ(s(1), 1) << err_;
      slots[skipped] = rovel_test::read_file(game().save("save001.dat"));
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", commands:\n" + listing);
    const std::string& played = slots[0];
    const std::string& skipped = slots[1];
    ASSERT_FALSE(played.empty());
    ASSERT_EQ(played.size(), skipped.size());
    rovel::format::SlotSummary summary{};
    ASSERT_TRUE(rovel::format::read_slot_summary(reinterpret_cast<const uint8_t*>(played.data()), played.size(),
                                                 &summary));
    const size_t pictures = rovel::format::kSlotThumbnailOffset + summary.thumbnail_size;
    size_t differ = played.size();
    for (size_t i = pictures; i < played.size(); ++i)
      if (played[i] != skipped[i]) {
        differ = i;
        break;
      }
    EXPECT_EQ(differ, played.size()) << "the slots differ first at byte " << differ << " (blocks from " << pictures
                                     << ")";
  }
}

}  // namespace
