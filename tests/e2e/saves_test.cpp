// Save slots in the real game: a scenario saves, changes the scene, loads
// and is captured; damaged slots are loaded and refused while the game goes
// on; and the game is killed while it saves over a slot again and again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/image.h"
#include "format/savefile.h"
#include "support/whole_game.h"

namespace {

using rovel::format::Picture;
using rovel_test::Game;
using rovel_test::Result;

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class SaveGame : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    image("RED", 100, 100, kRed);
    image("BLUE", 120, 80, kBlue);
    image("GREEN", 200, 200, kGreen);
    game().write("data/MUSIC.wav", rovel::audio::wav_bytes(rovel::audio::dc(4000, 20)));
    game().write("data/OTHER.wav", rovel::audio::wav_bytes(rovel::audio::dc(2000, 20)));
  }

  // Installs the script and runs it until frame `quit`, capturing the frames
  // named; the system memory it left is read back.
  void run(const std::string& script, const std::vector<int>& captures, int quit,
           const std::map<std::string, std::string>& env = {}) {
    WholeGame::run(script + "\n" + rovel_test::kFramesProc, captures, quit, "", {.env = env});
  }
};

class Saves : public SaveGame, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SaveGame::SetUp();
    switches_ = rovel_test::device_switches(GetParam());
  }
};

// The message command is the save point: the slot resumes at it, with the
// layers, the message window, the music and the user memory of that moment,
// however much changed between the save and the load.
const char8_t* const kRoundTrip = u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        sp_set_ex @RED, 3, 100, 100, 0
        sp_set_ex @BLUE, 40, 300, 200, 0
        run 0, 0, 0
        bgm_play 0, @MUSIC, 1, 0, 0, 0, 0
        mov U[5], 77
        get_bgm_filename 0 -> R1
        mov S[5], R1
        text_wa none, "なまえ", "あいうえお"
        add S[1], 1                ; passes: 1, then 2 after the load
        mov S[2], U[5]
        get_bgm_filename 0 -> R1
        mov S[4], R1
        mov R1, S[1]
        eq R1, 1
        jz second, R1
        gosub frames, 30           ; capture A
        save 3, 1
        get_new_savefile -> R1
        mov S[6], R1
        sp_cls 3
        sp_set_ex @GREEN, 40, 0, 0, 0
        sp_set_ex @RED, 7, 500, 50, 0
        mov U[5], 5
        bgm_play 0, @OTHER, 1, 0, 0, 0, 0
        text_wa none, none, "かきくけこさしすせそ"
        run 0, 0, 0
        gosub frames, 30           ; capture B
        load 3
        mov S[9], 99               ; a load that worked never comes back here
second: gosub frames, 30           ; capture C
        mov S[3], 1
forever: gosub frames, 100000
)";

TEST_P(Saves, LoadBringsBackTheSceneOfTheSave) {
  run(U(kRoundTrip), {20, 55, 90}, 110);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(s(1), 2) << err_;  // the message ran again after the load
  EXPECT_EQ(s(3), 1);
  EXPECT_EQ(s(9), 0);
  EXPECT_EQ(s(2), 77);        // user memory as saved
  EXPECT_EQ(s(4), s(5));      // the music as saved
  EXPECT_EQ(s(6), 3);         // the newest slot
  EXPECT_GT(differing(20, 55), 1000);  // the scene did change in between
  EXPECT_EQ(differing(20, 90), 0);     // and came back whole
  EXPECT_EQ(at(90, 150, 150), kRed);
  EXPECT_EQ(at(90, 350, 220), kBlue);

  // The slot's summary: the message text, the default thumbnail and the
  // counter of the message command.
  const std::string slot = rovel_test::read_file(game().save("save003.dat"));
  rovel::format::SlotSummary summary{};
  ASSERT_TRUE(rovel::format::read_slot_summary(reinterpret_cast<const uint8_t*>(slot.data()), slot.size(),
                                               &summary));
  EXPECT_EQ(summary.width, 128);
  EXPECT_EQ(summary.height, 72);
  EXPECT_EQ(summary.lock, 0u);
  EXPECT_EQ(summary.capture, 1);
  EXPECT_STREQ(summary.summary, "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8");  // あいうえお
  // The thumbnail is the screen at the save point, shrunk: red where the
  // red picture was (100..199 of 1280 -> columns 10..19 of 128).
  const auto thumb = [&](int x, int y) {
    return rovel_test::u32_at(slot, rovel::format::kSlotThumbnailOffset + 4 * (static_cast<size_t>(y) * 128 + x)) |
           0xFF000000u;
  };
  EXPECT_EQ(thumb(15, 15), kRed);
  EXPECT_EQ(thumb(2, 2), 0xFF000000u);
}

// A choice open at the save: every layer 0-63 holds a picture, some
// filtered, faded, scaled and turned, a button group shows its buttons, and
// the list waits for its decision. The script thread saves while it waits,
// changes the scene, and loads: the list is built again over the same scene.
const char8_t* const kChoiceRoundTrip = u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        mov U[0], 0
fill:   mov R1, U[0]
        mod R1, 16
        mul R1, 75
        mov R2, U[0]
        div R2, 16
        mul R2, 110
        sp_set_ex @RED, U[0], R1, R2, 0
        add U[0], 1
        mov R1, U[0]
        lt R1, 64
        jz filled, R1
        jmp fill
filled: set_filter 5, 1
        sp_set_alpha 6, 128
        sp_set_scale 7, 50
        sp_set_ex @GREEN, 30, 700, 300, 0
        btn_init 0, none, none
        btn_set 0, 0, @BLUE, &chose, 0, 0, 1
        btn_set_pos 0, 0, 1000, 600
        run 0, 0, 0
        create_thread &watch
        select_init @BASE, 0xFFFFFF, 0xFFFF00, 0
        select 1
        select_item "いち", &chose, 500, 200, 3, 0
        select_item "に", &chose, 500, 300, 3, 0
        end_select
chose:  mov S[9], 1
forever: gosub frames, 100000
watch:  add S[1], 1                    ; once a frame
        mov R100, S[1]
        eq R100, 30
        jz w_change, R100
        save 4, 0
w_change: mov R100, S[1]
        eq R100, 40
        jz w_load, R100
        sp_cls -1
        btn_uninit 0
        run 0, 0, 0
w_load: mov R100, S[1]
        eq R100, 60
        jz w_end, R100
        load 4
w_end:  ret
)";

TEST_P(Saves, AChoiceOpenAtTheSaveIsBuiltAgainOverTheSameScene) {
  image("BASE", 300, 240, 0xFF404040);  // three 300x80 rows
  run(U(kChoiceRoundTrip), {25, 50, 100}, 110);
  EXPECT_EQ(s(9), 0) << err_;            // nothing was decided
  EXPECT_GT(s(1), 95);                   // the thread ran on after the load
  EXPECT_GT(differing(25, 50), 10000);   // the change showed
  EXPECT_EQ(differing(25, 100), 0);      // the load brought all of it back
  EXPECT_EQ(at(100, 1010, 610), kBlue);  // the button
  EXPECT_EQ(at(100, 505, 205), 0xFF404040u);  // the list's first item
  EXPECT_EQ(at(100, 505, 305), 0xFF404040u);
}

INSTANTIATE_TEST_SUITE_P(Devices, Saves, ::testing::Values("/DIB", "/DX"), [](const auto& info) {
  return std::string(info.param) == "/DX" ? std::string("OpenGL") : std::string("Software");
});


// The slot commands on files the test can see: existence, user memory read
// from the file, the lock word, swaps, copies and deletes, and where the
// newest slot goes with them.
const char8_t* const kSlotCommands = u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        mov U[0], 11
        text_wa none, none, "いち"
        save 1, 1
        mov U[0], 22
        text_wa none, none, "に"
        save 2, 0
        is_save 1 -> R1
        mov S[10], R1
        is_save 7 -> R1
        mov S[11], R1
        is_save -1 -> R1
        mov S[12], R1
        save_get_usermemory 2, 0 -> R1
        mov S[13], R1
        save_get_usermemory 2, 1024 -> R1
        mov S[14], R1
        save_lock 2, 5
        is_save_lock 2 -> R1
        mov S[15], R1
        move_file 1, 2 -> R1           ; swap: slot 1 has 22 now, slot 2 has 11
        mov S[16], R1
        save_get_usermemory 1, 0 -> R1
        mov S[17], R1
        get_new_savefile -> R1         ; the newest (1) followed its file to 2
        mov S[18], R1
        move_file 1, 5 -> R1           ; 5 is missing: 1's file becomes 5, result 0
        mov S[19], R1
        is_save 1 -> R1
        mov S[20], R1
        save_get_usermemory 5, 0 -> R1
        mov S[21], R1
        copy_file 6, 2 -> R1
        mov S[22], R1
        save_get_usermemory 6, 0 -> R1
        mov S[23], R1
        get_new_savefile -> R1         ; 2 was the newest: the copy is now
        mov S[24], R1
        delete_file 6 -> R1
        mov S[25], R1
        get_new_savefile -> R1
        mov S[26], R1
        delete_file 6 -> R1            ; nothing left to delete
        mov S[27], R1
        save 1000, 0                   ; refused: no slot 1000, none for continue
        save -1, 0
        save_point_clear
        save 8, 0                      ; no snapshot: nothing written
        save_get_date 5, 30, 31, 32, 33
        save_get_time 5, 34, 35, 36
        mov S[30], T[30]
        mov S[31], T[31]
        mov S[32], T[32]
        mov S[33], T[33]
        mov S[34], T[34]
        mov S[35], T[35]
        mov S[36], T[36]
        save_get_date 9, 40, 41, 42, 43   ; no slot 9: nothing stored
        mov S[40], T[40]
        mov S[1], 1
forever: gosub frames, 100000
)";

TEST_F(SaveGame, SlotCommandsWorkOnTheFilesAndKeepTheNewestSlotWithItsFile) {
  // A swap file left by a swap that was cut short holds a slot's data: the
  // next swap keeps it under a name of its own.
  mkdir((game().folder() + "/save").c_str(), 0700);
  game().write("save/save_tmp.dat", "an interrupted swap");
  run(U(kSlotCommands), {}, 40, {{"TZ", "UTC"}});
  EXPECT_EQ(rovel_test::read_file(game().save("save_tmp.001.dat")), "an interrupted swap");
  ASSERT_EQ(s(1), 1) << err_;
  EXPECT_EQ(s(10), 1);
  EXPECT_EQ(s(11), 0);
  EXPECT_EQ(s(12), 1);
  EXPECT_EQ(s(13), 22);
  EXPECT_EQ(s(14), 0);  // past the user memory
  EXPECT_EQ(s(15), 5);
  EXPECT_EQ(s(16), 1);
  EXPECT_EQ(s(17), 22);
  EXPECT_EQ(s(18), 2);
  EXPECT_EQ(s(19), 0);
  EXPECT_EQ(s(20), 0);
  EXPECT_EQ(s(21), 22);
  EXPECT_EQ(s(22), 1);
  EXPECT_EQ(s(23), 11);
  EXPECT_EQ(s(24), 6);
  EXPECT_EQ(s(25), 1);
  EXPECT_EQ(s(26), -1);
  EXPECT_EQ(s(27), 0);
  EXPECT_EQ(s(40), 0);
  for (const char* name : {"save1000.dat", "continue.dat", "save008.dat", "save001.dat", "save006.dat",
                           "save_tmp.dat"})
    EXPECT_NE(access(game().save(name).c_str(), F_OK), 0) << name;
  // The lock word is in the file, and went with its data: 2 -> 1 -> 5.
  const std::string slot5 = rovel_test::read_file(game().save("save005.dat"));
  const std::string slot2 = rovel_test::read_file(game().save("save002.dat"));
  ASSERT_GE(slot5.size(), 4u);
  ASSERT_GE(slot2.size(), 4u);
  EXPECT_EQ(rovel_test::u32_at(slot5, 0), 5u);
  EXPECT_EQ(rovel_test::u32_at(slot2, 0), 0u);
  // The date and time are the file's, in local time (UTC here).
  struct stat st {};
  ASSERT_EQ(stat(game().save("save005.dat").c_str(), &st), 0);
  std::tm tm{};
  const time_t t = st.st_mtim.tv_sec;
  gmtime_r(&t, &tm);
  EXPECT_EQ(s(30), tm.tm_year + 1900);
  EXPECT_EQ(s(31), tm.tm_mon + 1);
  EXPECT_EQ(s(32), tm.tm_mday);
  EXPECT_EQ(s(33), tm.tm_wday);
  EXPECT_EQ(s(34), tm.tm_hour);
  EXPECT_EQ(s(35), tm.tm_min);
  EXPECT_EQ(s(36), tm.tm_sec);
}

// What a save menu draws of a slot: the date with its weekday, the time,
// the title and the thumbnail; the lock keeps the file's date. Each drawing
// is compared with the same text drawn by sp_text on the same place.
const char8_t* const kMenuTexts = u8R"rvs(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        mov R1, S[1]
        jz first, R1
        save_lock 5, 1
        save_get_date_text 10, 5, 100, 100, 1
        save_get_time_text 11, 5, 100, 160, 1
        save_get_title 12, 5, 100, 220
        thumbnail_set 13, 5, 600, 100
        run 0, 0, 0
        gosub frames, 10                ; capture 12
        sp_cls 10
        sp_cls 11
        sp_cls 12
        sp_text 10, "2026/12/13 (日)", 100, 100, 0
        sp_text 11, "12時34分56秒", 100, 160, 0
        sp_text 12, "だいいちわ", 100, 220, 0
        run 0, 0, 0
        gosub frames, 10                ; capture 25
        mov S[2], 1
        jmp forever
first:  save_set_title "だいいちわ"
        sp_set_ex @RED, 3, 0, 0, 0
        run 0, 0, 0
        gosub frames, 5
        text_wa none, none, "あいう"
        save 5, 1
        mov S[1], 1
forever: gosub frames, 100000
)rvs";

TEST_F(SaveGame, MenuTextsShowTheSlotsDateWeekdayTimeTitleAndThumbnail) {
  // The first run saves the slot, the second draws it.
  run(U(kMenuTexts), {}, 30);
  ASSERT_TRUE(access(game().save("save005.dat").c_str(), F_OK) == 0) << err_;
  // A Sunday, 2026-12-13 12:34:56 UTC.
  const struct timespec when[2] = {{1797165296, 0}, {1797165296, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, game().save("save005.dat").c_str(), when, 0), 0);
  run(U(kMenuTexts), {12, 25}, 40, {{"TZ", "UTC"}});
  ASSERT_EQ(s(2), 1) << err_;
  // The drawings equal the texts (the thumbnail is left on screen in both).
  EXPECT_EQ(differing(12, 25), 0);
  // Some text was drawn at all.
  int lit = 0;
  for (int y = 100; y < 250; ++y)
    for (int x = 100; x < 500; ++x) lit += (at(12, x, y) & 0xFFFFFF) != 0;
  EXPECT_GT(lit, 200);
  // The thumbnail: red at the top left, where the red picture was.
  EXPECT_EQ(at(12, 601, 101), kRed);
  EXPECT_EQ(at(12, 600 + 120, 100 + 60), 0xFF000000u);
  // The lock changed the word in the file and kept its date.
  struct stat st {};
  ASSERT_EQ(stat(game().save("save005.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1797165296);
  EXPECT_EQ(rovel_test::u32_at(rovel_test::read_file(game().save("save005.dat")), 0), 1u);
}

// The previous data: save_point 1000 keeps the snapshot of the message
// before; load 1000 goes back to it and runs the load-after routine.
const char8_t* const kPrevious = u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        set_load_after_process &after
        mov U[1], 1
        text_wa none, none, "まえ"
        add S[10], 1                   ; 1, then 2 after load 1000
        mov S[11], U[1]
        save_point 1000
        is_prev_data -> R1
        mov S[12], R1
        mov U[1], 2
        text_wa none, none, "あと"
        mov R1, S[10]
        eq R1, 1
        jz done, R1
        load 1000
        mov S[9], 99
done:   is_prev_data -> R1
        mov S[13], R1
        save_point_clear
        is_prev_data -> R1
        mov S[14], R1
        load 1000                      ; nothing to go back to: refused
        mov S[1], 1
forever: gosub frames, 100000
after:  add S[20], 1
        ret
)";

TEST_F(SaveGame, PreviousDataGoesBackToTheEarlierMessage) {
  run(U(kPrevious), {}, 40);
  ASSERT_EQ(s(1), 1) << err_;
  EXPECT_EQ(s(10), 2);
  EXPECT_EQ(s(11), 1);
  EXPECT_EQ(s(12), 1);
  EXPECT_EQ(s(9), 0);
  EXPECT_EQ(s(13), 1);  // the second pass made it again
  EXPECT_EQ(s(14), 0);
  EXPECT_EQ(s(20), 1);  // the load-after routine, once, after the load
}


// Damaged slots: each load is refused after the whole file was checked, and
// the game goes on as it was, with its picture on screen.
const char8_t* const kDamaged = u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        sp_set_ex @RED, 3, 100, 100, 0
        run 0, 0, 0
        mov R1, S[1]
        jz first, R1
        mov U[7], 1
tryall: mov R2, U[7]
        load R2
        add S[10], 1                   ; every refused load comes back here
        add U[7], 1
        mov R3, U[7]
        le R3, LAST
        jz done, R3
        jmp tryall
done:   gosub frames, 5                ; capture 40
        mov S[2], 1
        jmp forever
first:  mov U[0], 1234
        text_wa none, none, "あいう"
        save 0, 1
        mov S[1], 1
forever: gosub frames, 100000
)";

TEST_F(SaveGame, DamagedSlotsAreRefusedAndTheGameGoesOn) {
  // Slots 1-16 are damaged copies of slot 0, slot 17 is missing; the script
  // must not change between the runs (a changed script drops the saves).
  std::string script = U(kDamaged);
  script.replace(script.find("LAST"), 4, "17");
  run(script, {}, 20);
  const std::string good = rovel_test::read_file(game().save("save000.dat"));
  rovel::format::SlotSummary summary{};
  ASSERT_TRUE(
      rovel::format::read_slot_summary(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &summary))
      << err_;
  const auto with_word = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  std::mt19937 random(7);
  std::string noise(good.size(), '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const size_t user_memory = rovel::format::kSlotThumbnailOffset + summary.thumbnail_size;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"cut in the summary", good.substr(0, 10)},
      {"cut in the thumbnail", good.substr(0, rovel::format::kSlotThumbnailOffset + 100)},
      {"cut in the user memory", good.substr(0, user_memory + 100)},
      {"cut half-way", good.substr(0, good.size() / 2)},
      {"cut in the last block", good.substr(0, good.size() - 3)},
      {"four bytes too many", good + std::string(4, '\0')},
      {"over a megabyte", good + std::string(rovel::format::kSnapshotCapacity + 1 - good.size(), '\0')},
      {"thumbnail size not w*h*4", with_word(rovel::format::kSlotThumbnailSizeOffset, summary.thumbnail_size + 4)},
      {"thumbnail larger than the file", with_word(rovel::format::kSlotWidthOffset, 1000)},
      {"huge thumbnail", with_word(rovel::format::kSlotHeightOffset, 0x40000000)},
      {"counter outside the code", with_word(rovel::format::kSlotCounterOffset, 0x7FFFFF00)},
      {"load-after outside the code", with_word(rovel::format::kSlotLoadAfterOffset, 0x7FFFFF00)},
      {"huge frame count", with_word(good.size() - 4, 0xFFFFFFFFu)},
      {"memory stack count", with_word(user_memory + 4096, 33)},
      {"random bytes", noise},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "save%03zu.dat", i + 1);
    std::ofstream(game().save(name), std::ios::binary) << cases[i].second;
  }
  ASSERT_EQ(cases.size(), 16u);
  run(script, {40}, 60);
  EXPECT_EQ(s(2), 1) << err_;
  EXPECT_EQ(s(10), static_cast<int>(cases.size()) + 1) << err_;
  EXPECT_EQ(at(40, 150, 150), kRed);
}

// A disk that fills up during a save: the player is told, the old slot
// stays whole and the newest slot still names the last good save.
TEST_F(SaveGame, ASaveThatCannotBeWrittenKeepsTheOldSlot) {
  const std::string script = U(u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        add S[1], 1
        mov R1, S[1]
        mov U[0], R1
        text_wa none, none, "あいう"
        save 3, 1
        mov R1, S[1]
        eq R1, 1
        jz second, R1
        save 4, 1
second: get_new_savefile -> R1
        mov S[2], R1
forever: gosub frames, 100000
)");
  run(script, {}, 20);
  const std::string before = rovel_test::read_file(game().save("save003.dat"));
  ASSERT_GT(before.size(), 100000u) << err_;
  // A file-size limit the save outgrows (system.dat still fits).
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 60000;
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  rovel_test::install_program(game(), script + "\n" + rovel_test::kFramesProc);
  game().automation("clock 16\nquit 20\n");
  const pid_t pid = game().start({game().folder(), "/DIB"}, "no");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  const Result r = game().wait(pid);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(U(u8"セーブに失敗しました。")), std::string::npos) << r.err;
  EXPECT_EQ(rovel_test::read_file(game().save("save003.dat")), before);
  memory_ = rovel_test::system_memory(game());
  EXPECT_EQ(s(1), 2);
  EXPECT_EQ(s(2), 4);
}


// The game is killed at random moments while it saves over one slot a
// hundred times; after every kill the slot is the old save or a new one,
// whole, and the last of them loads.
const char8_t* const kSaveLoop = u8R"(
.entry main
.identity 0x5A5E0001
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        is_save 9 -> R1
        jz saving, R1
        load 1
        mov S[5], 1                    ; the load was refused
        game_end
saving: text_wa none, none, "あいうえお"
        save 1, 1
again:  add U[0], 1
        save_point 0
        save 1, 0
        mov R1, U[0]
        lt R1, 100
        jz over, R1
        jmp again
over:   mov S[2], 1
        game_end
forever: gosub frames, 100000
)";

TEST_F(SaveGame, KilledWhileSavingTheSlotIsTheOldOrTheNewSaveWhole) {
  rovel_test::install_program(game(), U(kSaveLoop) + "\n" + rovel_test::kFramesProc);
  ASSERT_FALSE(HasFatalFailure());
  game().automation("clock 16\nquit 100000\n");
  const auto started = std::chrono::steady_clock::now();
  Result r = game().run({"/DIB"});
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string first = rovel_test::read_file(game().save("save001.dat"));
  ASSERT_GT(first.size(), 100000u);
  const size_t memory_at = rovel::format::kSlotThumbnailOffset + 128 * 72 * 4;
  ASSERT_EQ(rovel_test::u32_at(first, memory_at), 100u);

  std::mt19937 random(20261213);
  const auto total_ms = std::chrono::duration_cast<std::chrono::milliseconds>(whole).count();
  std::uniform_int_distribution<long> moment(0, std::max<long>(total_ms, 1));
  for (int kill_round = 0; kill_round < 10; ++kill_round) {
    const pid_t pid = game().start({game().folder(), "/DIB"}, "no");
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    kill(pid, SIGKILL);
    r = game().wait(pid);
    const std::string slot = rovel_test::read_file(game().save("save001.dat"));
    rovel::format::SlotSummary summary{};
    ASSERT_TRUE(rovel::format::read_slot_summary(reinterpret_cast<const uint8_t*>(slot.data()), slot.size(),
                                                 &summary))
        << "round " << kill_round << ": " << slot.size() << " bytes";
    ASSERT_EQ(slot.size(), first.size()) << "round " << kill_round;
    const uint32_t count = rovel_test::u32_at(slot, memory_at);
    ASSERT_LE(count, 100u) << "round " << kill_round;
    // Everything but the counter word is what every save of the loop holds.
    std::string masked = slot;
    std::memcpy(masked.data() + memory_at, first.data() + memory_at, 4);
    EXPECT_EQ(masked.compare(0, memory_at, first, 0, memory_at), 0) << "round " << kill_round;
  }
  // The last slot loads (a marker slot switches the script to loading).
  game().write("save/save009.dat", "marker");
  r = game().run({"/DIB"});
  ASSERT_EQ(r.code, 0) << r.err;
  memory_ = rovel_test::system_memory(game());
  EXPECT_EQ(s(5), 0) << r.err;
  EXPECT_EQ(s(2), 1) << r.err;
}


// A scene skip over twenty read messages stops at the first unread one and
// shows the scene exactly as playing through shows it there: pictures
// placed, moved and faded in during the skip, and the message.
std::string scene_script() {
  std::string body = U(u8R"(
.entry main
.identity 0x5A5E0002
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        is_save 8 -> R1
        jz play, R1
        scene_skip 0
play:
)");
  for (int i = 1; i <= 20; ++i) {
    body += "        sp_set_ex @RED, 3, " + std::to_string(20 * i) + ", 100, 0\n";
    body += "        sp_set_ex @" + std::string(i % 2 ? "BLUE" : "GREEN") + ", 4, 300, " +
            std::to_string(150 + 5 * i) + ", 0\n";
    body += "        run 1, 200, 0\n";
    body += U(u8"        text_wa none, \"なまえ\", \"よんだ\"\n");
    body += "        wait 300, 1\n";
  }
  body += U(u8R"(
        is_save 8 -> R1
        is_save 9 -> R2
        or R1, R2
        jz first, R1
        sp_set_ex @RED, 5, 900, 300, 0
        run 0, 0, 0
        text_wa none, "なまえ", "まだよんでいない"
        mov S[3], 1
        wait 100000, 0
first:  game_end
forever: gosub frames, 100000
)");
  return body;
}

TEST_F(SaveGame, SceneSkipStopsAtUnreadTextShowingTheSceneAsPlayedThrough) {
  const std::string script = scene_script();
  // Played through once up to the unread message: the twenty are read.
  ASSERT_NO_FATAL_FAILURE(run(script, {}, 100000));
  // Again with a scene skip from the start.
  game().write("save/save008.dat", "marker");
  ASSERT_NO_FATAL_FAILURE(run(script, {200}, 210));
  EXPECT_EQ(s(3), 1);

  // The same scene played through in a game of its own.
  Game played;
  rovel_test::write_image(played, "RED", Picture(100, 100, kRed));
  rovel_test::write_image(played, "BLUE", Picture(120, 80, kBlue));
  rovel_test::write_image(played, "GREEN", Picture(200, 200, kGreen));
  rovel_test::install_program(played, script + "\n" + rovel_test::kFramesProc);
  mkdir((played.folder() + "/save").c_str(), 0700);
  played.write("save/save009.dat", "marker");
  const std::string shot = played.root() + "/played.png";
  played.automation("clock 16\nat 1500 capture " + shot + "\nquit 1510\n");
  const Result r = played.run({"/DIB"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(rovel_test::read_png(shot, &shots_[1500])) << r.err;
  EXPECT_EQ(rovel_test::system_memory(played)[3], 1);

  EXPECT_EQ(differing(200, 1500), 0);
  EXPECT_EQ(at(200, 20 * 20 + 50, 150), kRed);   // where the twentieth move put it
  EXPECT_EQ(at(200, 350, 150 + 100 + 20), kGreen);
  EXPECT_EQ(at(200, 950, 350), kRed);
}


// Pictures placed by position codes and moved afterwards come back where
// they were moved to.
TEST_F(SaveGame, MovedPicturesComeBackWhereTheyWere) {
  run(U(u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        sp_set @RED, 10, 10, 2
        sp_set_pos_move 10, -280, 0, 0
        sp_set @BLUE, 11, 10, 2
        sp_set_pos_move 11, 280, 0, 0
        run 0, 0, 0
        text_wa none, none, "あいう"
        add S[1], 1
        mov R1, S[1]
        eq R1, 1
        jz second, R1
        gosub frames, 10               ; capture 8
        save 2, 0
        sp_cls 10
        sp_cls 11
        run 0, 0, 0
        load 2
second: gosub frames, 10               ; capture 30
        mov S[3], 1
forever: gosub frames, 100000
)"),
      {8, 30}, 40);
  EXPECT_EQ(s(1), 2) << err_;
  EXPECT_EQ(differing(8, 30), 0);
}


// Thumbnails: a picture set by load_thumbnail instead of the screen, a size
// of the game's own, and readers that go by the size the file holds.
TEST_F(SaveGame, ThumbnailsComeFromAPictureOrTheScreenAtTheirOwnSize) {
  run(U(u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        sp_set_ex @RED, 0, 0, 0, 0
        run 0, 0, 0
        gosub frames, 3
        save_set_thumbnail_size 4, 2
        load_thumbnail @GREEN          ; a picture instead of the screen
        mov U[3], 33
        text_wa none, none, "いち"
        save 1, 0
        load_thumbnail none            ; the screen again
        text_wa none, none, "に"
        save 2, 0
        save_set_thumbnail_size 128, 72
        save 3, 0                      ; the snapshot's 4 x 2 thumbnail stays
        save_get_usermemory 3, 3 -> R1 ; found by the file's own size
        mov S[3], R1
        save_set_thumbnail_size 0, 5   ; refused: the size stays
        text_wa none, none, "さん"
        save 4, 0
        mov S[1], 1
forever: gosub frames, 100000
)"),
      {}, 30);
  ASSERT_EQ(s(1), 1) << err_;
  EXPECT_EQ(s(3), 33);
  const auto thumbnail = [&](const char* name, int* w, int* h) {
    const std::string slot = rovel_test::read_file(game().save(name));
    rovel::format::SlotSummary summary{};
    if (!rovel::format::read_slot_summary(reinterpret_cast<const uint8_t*>(slot.data()), slot.size(), &summary))
      return std::vector<uint32_t>{};
    *w = summary.width;
    *h = summary.height;
    std::vector<uint32_t> pixels(static_cast<size_t>(summary.width) * summary.height);
    std::memcpy(pixels.data(), slot.data() + rovel::format::kSlotThumbnailOffset, pixels.size() * 4);
    return pixels;
  };
  int w = 0, h = 0;
  for (uint32_t p : thumbnail("save001.dat", &w, &h)) EXPECT_EQ(p | 0xFF000000u, kGreen);
  EXPECT_EQ(w * h, 8);
  const std::vector<uint32_t> screen = thumbnail("save002.dat", &w, &h);
  ASSERT_EQ(screen.size(), 8u);
  EXPECT_EQ(screen[0] | 0xFF000000u, kRed);  // the red picture at the top left
  EXPECT_EQ(screen[3] | 0xFF000000u, 0xFF000000u);
  EXPECT_EQ(thumbnail("save003.dat", &w, &h), screen);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(thumbnail("save004.dat", &w, &h).size(), 128u * 72u);
}
}  // namespace
