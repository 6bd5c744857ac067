// Faults of the message window that once slipped through, each shown by a
// small scenario in the real game on the fixed frame clock (16 ms a frame):
// what was hurried that must not be, where a novel page breaks, colours the
// page lost, a script point the window kept after the script's were cleared,
// an icon shown out of its wait and the typing time of appended text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "format/image.h"
#include "support/display.h"
#include "support/scenario_game.h"

namespace {

using rovel::format::Picture;
using rovel_test::Game;

// Font 24, message area at (100, 500), eight full-width characters a line.
constexpr int kLeft = 100, kTop = 500, kLine = 26;
const char* const kOpenWindow = R"(
        text_init 24, 100, 500, 192, 150, 100, 460, 0
        text_set_speed 50
)";

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct Area {
  int left, top, right, bottom;  // screen pixels, right and bottom exclusive
};

// Columns [from, to) of line `n` of the ordinary message area.
Area message_line(int n, int from, int to) {
  return {kLeft + from, kTop + n * kLine, kLeft + to, kTop + (n + 1) * kLine};
}

// What one run left behind: the frames captured and the system memory.
struct Played {
  std::map<int, Picture> frames;
  std::vector<int32_t> memory;

  int32_t s(size_t k) const { return k < memory.size() ? memory[k] : 0; }
  uint32_t pixel(int frame, int x, int y) const {
    const auto f = frames.find(frame);
    if (f == frames.end() || x >= f->second.width || y >= f->second.height) return 0;
    return f->second.at(x, y) & 0xFFFFFFu;
  }
  // Pixels of an area that are not the black screen.
  int lit(int frame, Area a) const {
    int n = 0;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) n += pixel(frame, x, y) != 0;
    return n;
  }
  // The brightest pixel of an area: the full colour of the text drawn there.
  uint32_t brightest(int frame, Area a) const {
    uint32_t best = 0;
    int best_sum = -1;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) {
        const uint32_t p = pixel(frame, x, y);
        const int sum = static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
        if (sum > best_sum) best_sum = sum, best = p;
      }
    return best;
  }
};

class MessageWindowFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rovel_test::have_x_display()); }

  // A red 96 x 32 strip for the icons.
  static void write_icon(const Game& game) {
    std::string bytes, error;
    ASSERT_TRUE(
        rovel::format::tga_encode(Picture(96, 32, 0xFFFF0000u), rovel::format::TgaOptions{}, &bytes, &error))
        << error;
    game.write("data/ICON.tga", bytes);
  }

  // Runs `body` after the window is opened, with the input directives, and
  // captures the frames named; the game quits at frame `quit`.
  static Played play(const std::string& body, const std::vector<int>& captures, int quit,
                     const std::string& input = "") {
    Game game;
    write_icon(game);
    rovel_test::install_program(game, ".entry main\nmain:\n" + std::string(kOpenWindow) + body +
                                          "\nend_: wait -1, 0\n        jmp end_\n");
    std::string automation = "clock 16\n" + input;
    const auto shot = [&](int frame) { return game.root() + "/shot" + std::to_string(frame) + ".png"; };
    for (int frame : captures) automation += "at " + std::to_string(frame) + " capture " + shot(frame) + "\n";
    game.automation(automation + "quit " + std::to_string(quit) + "\n");
    Played out;
    const rovel_test::Result r = game.run({"/DIB"});
    EXPECT_EQ(r.code, 0) << r.err;
    for (int frame : captures) EXPECT_TRUE(rovel_test::read_png(shot(frame), &out.frames[frame])) << frame;
    out.memory = rovel_test::system_memory(game);
    return out;
  }
};

// text_w types at the text speed whatever the input: skip mode over a read
// message passes a text, but not a text_w.
TEST_F(MessageWindowFaults, TextWTypesOutEvenInSkipModeOverReadText) {
  const Played p = play(utf8(u8R"(
        .text SEEN, 0, "あいうえおかきく"
        text_wa none, none, SEEN
        set_skip_unread 1
        skip_set 1
        set_skip_unread 0
        text_w none, none, SEEN, 0
        skip_is -> R1
        mov S[0], R1
)"),
                        {8, 60}, 65);
  EXPECT_EQ(p.s(0), 1);  // skip mode stayed on over the read message
  // About 100 ms into the 500 ms of typing: the start is in, the end is not.
  EXPECT_GT(p.lit(8, message_line(0, 0, 24)), 0);
  EXPECT_EQ(p.lit(8, message_line(0, 150, 192)), 0);
  EXPECT_GT(p.lit(60, message_line(0, 150, 192)), 10);
}

// A page takes the next message while its height is at least the message's
// height + page y + cursor y + font size + 2. One-line messages are 28 px
// high; after the first (at page y 50) the cursor is at 78, so the second
// needs a page 28 + 50 + 78 + 26 = 182 px high.
TEST_F(MessageWindowFaults, NovelPageIsFullByPageYPlusCursorY) {
  struct Case {
    int page_height;
    bool stacked;  // the second message went under the first
  };
  for (const Case c : {Case{181, false}, Case{182, true}}) {
    SCOPED_TRACE(c.page_height);
    const Played p = play(utf8(u8R"(
        text_init_visualnovelmode 100, 50, 1000, )") +
                              std::to_string(c.page_height) + utf8(u8R"(
        set_text_mode 1
        text_wa none, none, "あ"
        wait 50, 0
        text_wa none, none, "い"
)"),
                          {20}, 25);
    EXPECT_GT(p.lit(20, {100, 50, 124, 76}), 10);  // a message on the top line
    if (c.stacked)
      EXPECT_GT(p.lit(20, {100, 76, 124, 102}), 10);
    else
      EXPECT_EQ(p.lit(20, {100, 76, 1100, 102}), 0);  // a new page: nothing under it
  }
}

// A dictionary word keeps its highlight on the page when the next message
// re-lays the page out, and when text_redraw draws the page again.
TEST_F(MessageWindowFaults, DictionaryWordsKeepTheirHighlightOnTheNovelPage) {
  const Played p = play(utf8(u8R"(
        text_init_visualnovelmode 100, 50, 1000, 600
        set_text_mode 1
        tips_set_color 0xFF0000, 0x000000
        text_wa none, none, "<d1>あ</d>い"
        wait 200, 0
        text_wa none, none, "う"
        wait 200, 0
        text_redraw
)"),
                        {6, 20, 34}, 40);
  const Area word{100, 50, 124, 76}, after{124, 50, 148, 76};
  for (int frame : {6, 20, 34}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(p.brightest(frame, word), 0xFF0000u);
    EXPECT_EQ(p.brightest(frame, after), 0xFFFFFFu);  // the word's end restores the colours
  }
  EXPECT_GT(p.lit(20, {100, 76, 124, 102}), 10);  // the second message under the first
}

// A handler that clears the script's points (wait_clear, or scene_skip)
// while the main script sits at a message's click wait lets the script go
// on; a wait_click -1 after that still waits for the click.
TEST_F(MessageWindowFaults, ScriptPointsClearedByAHandlerLeaveTheWindowHoldingNone) {
  for (const char* clearing : {"wait_clear", "scene_skip 0"}) {
    SCOPED_TRACE(clearing);
    // Alt+Enter posts message 0 (Alt held, so Enter is no click); the click
    // comes at frame 100.
    const Played p = play(utf8(u8R"(
        create_message &handler
        text none, none, "あいう", 0
        cancel_scene_skip
        wait_sync_begin
        wait_click -1
        wait_sync_get_time -> R1
        mov S[0], R1
        mov S[1], 1
        jmp end_
handler:
        add S[2], 1
        )") + clearing + R"(
        ret
)",
                          {}, 130,
                          "at 50 key down Alt\nat 51 key down Enter\nat 52 key up Enter\nat 54 key up Alt\n"
                          "at 100 mouse down left\nat 101 mouse up left\n");
    EXPECT_EQ(p.s(2), 1);  // the handler ran once
    EXPECT_EQ(p.s(1), 1);
    EXPECT_GE(p.s(0), (100 - 55) * 16);
    EXPECT_LE(p.s(0), (102 - 50) * 16);
  }
}

// The current icon shows only in the click wait: showing the window in skip
// mode with no message waiting leaves the skip icon hidden.
TEST_F(MessageWindowFaults, SkipIconStaysHiddenOutsideTheClickWait) {
  const Played p = play(R"(
        text_set_icon 1, @ICON, 600, 650
        text_set_rect 2, 32, 32, 32, 32
        set_skip_unread 1
        skip_set 1
        wait 100, 0
        _text_show 0
        is_text_visible -> R1
        mov S[0], R1
)",
                        {4, 16}, 20);
  EXPECT_EQ(p.s(0), 1);
  EXPECT_EQ(p.pixel(4, 610, 660), 0u);
  EXPECT_EQ(p.pixel(16, 610, 660), 0u);
}

// text_cat adds the whole advance of the appended text (its widths + 64).
// "あいう" has 72 + 64 = 136, "えお" 48 + 64 = 112: together 248, so the
// typing runs to (248 / 24) x 50 = 500 ms from the 250 ms already shown, and
// the auto delay is (248 / 24) x 30 + 500 = 800 ms: 1050 ms in all.
TEST_F(MessageWindowFaults, TextCatTypesAndWaitsForTheWholeAdvance) {
  const Played p = play(utf8(u8R"(
        auto_set_time 30
        auto_set 1
        text none, none, "あいう", 0
        wait_sync_begin
        text_cat none, none, "えお", 0
        wait_sync_get_time -> R1
        mov S[0], R1
)"),
                        {}, 150);
  EXPECT_GE(p.s(0), 1050);
  EXPECT_LE(p.s(0), 1050 + 3 * 16);
}

}  // namespace
