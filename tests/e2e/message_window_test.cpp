// The message window in the real game: messages typed out on the fixed
// frame clock (16 ms a frame), clicks scripted, frames captured from the
// software device and times left by the script in system memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/bitmap_font.h"
#include "format/image.h"
#include "support/whole_game.h"

namespace {

using rovel_test::Box;

// The window every scenario opens: font 24, message at (100, 500), wrap
// width 192 (eight full-width characters), height 150, name at (100, 460).
constexpr int kX = 100, kY = 500, kWrap = 192, kFont = 24;
constexpr int kNameX = 100, kNameY = 460;
const char* const kWindow = R"(
        text_init 24, 100, 500, 192, 150, 100, 460, RUBY
        text_set_speed 50
)";

// The scenario sources are UTF-8 (the assembler stores Shift-JIS).
std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class MessageWindow : public rovel_test::WholeGame {
 protected:
  // Runs `body` after the window is set up (ruby size `ruby`), with the
  // input directives, capturing the frames named; ends at frame `quit`.
  void run(const std::string& body, const std::vector<int>& captures, int quit, const std::string& input = "",
           int ruby = 0, const std::string& own_window = "") {
    std::string window = kWindow;
    window.replace(window.find("RUBY"), 4, std::to_string(ruby));
    if (!own_window.empty()) window = own_window;
    const std::string source =
        ".entry main\nmain:\n" + window + body + "\nend_: wait -1, 0\n        jmp end_\n";
    WholeGame::run(source, captures, quit, input, {.memory = false});
  }
  // Colours here are compared without their alpha: black is 0.
  uint32_t at(int frame, int x, int y) { return WholeGame::at(frame, x, y) & 0xFFFFFFu; }
};

// One line of the message area: line `n` (26 px lines without ruby),
// columns [c0, c1) of the wrap area.
Box line_box(int n, int c0, int c1, int line = kFont + 2) {
  return {kX + c0, kY + n * line, kX + c1, kY + (n + 1) * line};
}

// The name shows with its line only: an unnamed line clears it, a second
// unnamed line leaves it clear, and the next named line draws it the same
// again.
TEST_F(MessageWindow, NameComesAndGoesWithItsLine) {
  run(U(u8R"(
        text_set_speed 0
        text none, "なまえ", "あいう", 0
        text none, "", "えお", 0
        text none, "", "かき", 0
        text none, "なまえ", "くけ", 0
)"),
      {20, 40, 60, 80}, 90,
      "at 30 mouse down left\nat 31 mouse up left\nat 50 mouse down left\nat 51 mouse up left\n"
      "at 70 mouse down left\nat 71 mouse up left\n");
  const Box name{kNameX, kNameY, kNameX + 200, kY};
  EXPECT_GT(lit(20, name), 30);
  EXPECT_EQ(lit(40, name), 0);
  EXPECT_EQ(lit(60, name), 0);
  EXPECT_GT(lit(80, name), 30);
  EXPECT_EQ(differing(20, 80, name), 0);
  // Each line's own text is what the message area shows.
  EXPECT_NE(differing(40, 60, line_box(0, 0, 72)), 0);
}

TEST_F(MessageWindow, NamedMessageTypesOutWaitsForTheClickAndAdvances) {
  image("ICON", 96, 32, 0xFFFF0000u);  // three red cells
  // Eight full-width characters: advance 8 x 24 + 64 = 256, typing time
  // (256 / 24) x 50 = 500 ms. The script's first slice runs in frame 2; the
  // wait of 300 ms ends in frame 21 (the first at or past its time) and the
  // script goes on, with the sync and the message, in frame 22.
  run(U(u8R"(
        text_set_icon 0, @ICON, 600, 650
        text_set_rect 1, 32, 32, 32, 32
        wait 300, 0
        wait_sync_begin
        text none, "なまえ", "あいうえおかーー", 0
        wait_sync_get_time -> R1
        mov S[0], R1
        is_text_visible -> R1
        mov S[1], R1
)"),
      {36, 60, 100}, 110, "at 80 mouse down left\nat 81 mouse up left\n");
  // Half-way: the start of the line is in, its end is not.
  EXPECT_GT(lit(36, line_box(0, 0, 72)), 50);
  EXPECT_EQ(lit(36, line_box(0, 178, 192)), 0);
  EXPECT_EQ(at(36, 610, 660), 0u);  // no icon while typing
  // Typed out: the whole line, the name and the click-wait icon.
  EXPECT_GT(lit(60, line_box(0, 178, 192)), 5);
  EXPECT_GT(lit(60, {kNameX, kNameY, kNameX + 3 * kFont, kNameY + kFont + 2}), 30);
  EXPECT_EQ(at(60, 610, 660), 0xFF0000u);
  // The click at frame 80 ended the wait: the script ran on in frame 81 and
  // the icon went away; the text stays.
  EXPECT_EQ(s(0), (81 - 22) * 16);
  EXPECT_EQ(s(1), 1);
  EXPECT_EQ(at(100, 610, 660), 0u);
  EXPECT_GT(lit(100, line_box(0, 178, 192)), 5);
}

TEST_F(MessageWindow, KindsDecideTypingAndWaiting) {
  // Each message after a sync; the times say when the script went on. A
  // click at frame 100 ends text_a's wait.
  run(U(u8R"(
        wait_sync_begin
        text_w none, none, "あいうえおかきく", 0
        wait_sync_get_time -> R1
        mov S[0], R1
        wait 600, 0
        wait_sync_begin
        text_a none, none, "あいうえおかきく"
        wait_sync_get_time -> R1
        mov S[1], R1
        wait_sync_begin
        text_wa none, none, "あいうえおかきく"
        wait_sync_get_time -> R1
        mov S[2], R1
        wait_sync_begin
        _text_n none, none, "あいうえおかきく", 0
        wait_sync_get_time -> R1
        mov S[3], R1
)"),
      {5, 60}, 200,
      "at 3 mouse down left\nat 4 mouse up left\nat 100 mouse down left\nat 101 mouse up left\n");
  EXPECT_EQ(s(0), 16);  // text_w: on at once, in the next frame
  // text_w is not hurried by the click at frame 3: still typing at frame 5.
  EXPECT_EQ(lit(5, line_box(0, 150, 192)), 0);
  EXPECT_GT(lit(5, line_box(0, 0, 24)), 0);
  // text_a: whole at once (frame 60), then waits for the click. It came
  // after the 600 ms wait, which began in frame 3 and let the script go on
  // in frame 3 + 38 + 1 = 42; the click at frame 100 lets it go on in 101.
  EXPECT_GT(lit(60, line_box(0, 150, 192)), 10);
  EXPECT_EQ(s(1), (101 - 42) * 16);
  EXPECT_EQ(s(2), 16);  // text_wa: on at once
  // _text_n: typed out in the first frame at or past 500 ms (32 frames),
  // then on without a click in the next.
  EXPECT_EQ(s(3), (32 + 1) * 16);
}

TEST_F(MessageWindow, AutoModeEndsTheWaitAfterTheAutoDelay) {
  // Typing 500 ms, then (256 / 24) x 30 + 500 = 800 ms of auto delay.
  run(U(u8R"(
        auto_set_time 30
        auto_set 1
        wait_sync_begin
        text none, none, "あいうえおかきく", 0
        wait_sync_get_time -> R1
        mov S[0], R1
        text_set_speed 0
        wait_sync_begin
        text none, none, "あい", 0
        wait_sync_get_time -> R1
        mov S[1], R1
)"),
      {}, 250);
  // The delay is over in the first frame at or past it (82 x 16 = 1312), and
  // the script goes on in the next.
  EXPECT_EQ(s(0), (82 + 1) * 16);
  // Speed 0: whole at once, auto delay (112 / 24) x 30 + 500 = 620 ms: over
  // at 39 x 16 = 624.
  EXPECT_EQ(s(1), (39 + 1) * 16);
}

TEST_F(MessageWindow, SkipModePassesReadTextAndStopsAtUnread) {
  // The same message twice (read the second time), then a new one. Skip
  // mode is switched on between them; the click at frame 40 ends the first.
  run(U(u8R"(
        .text SEEN, 0, "あいうえおかきく"
        mov R5, 0
again:  wait_sync_begin
        text none, none, SEEN, 0
        wait_sync_get_time -> R1
        mov S[R5], R1
        add R5, 1
        set_skip_unread 1
        skip_set 1
        set_skip_unread 0
        mov R6, 0
        lt R6, R5
        mov R7, 2
        gt R7, R5
        land R6, R7
        jz unread, R6
        jmp again
unread: wait_sync_begin
        text none, none, "まだよんでいない", 0
        wait_sync_get_time -> R1
        mov S[2], R1
        skip_is -> R1
        mov S[3], R1
)"),
      {}, 200, "at 40 mouse down left\nat 41 mouse up left\nat 150 mouse down left\nat 151 mouse up left\n");
  // The script starts in frame 2; a click lets it go on in the next frame.
  EXPECT_EQ(s(0), (41 - 2) * 16);    // unread, no skip yet: waited for the click
  EXPECT_EQ(s(1), 16);               // read, skip mode: passed in one frame (42)
  EXPECT_EQ(s(2), (151 - 42) * 16);  // unread: skip stopped, waited for the click at 150
  EXPECT_EQ(s(3), 0);
}

TEST_F(MessageWindow, MarkupRendersAsTheLiteralText) {
  // Each message shown whole and captured, then the next after a click.
  struct Case {
    const char* name;
    const char8_t* message;
    const char8_t* same_as;
  };
  const Case cases[] = {
      {"a value in full-width digits", u8"&f[3]", u8"－１２"},
      {"a wide space at a wrap is dropped", u8"あいうえおかきく。　け", u8"あいうえおかきく。け"},
      {"an unknown tag is skipped", u8"あ<zz>い", u8"あい"},
      {"colour back to the default", u8"<c#FF0000>あ</c>い", u8"<c#FF0000>あ</c><c#FFFFFF>い"},
  };
  std::string body = "        mov S[3], -12\n";
  std::vector<int> frames;
  std::string input;
  int frame = 10;
  for (const Case& c : cases) {
    for (const char8_t* text : {c.message, c.same_as}) {
      body += "        text_a none, none, \"" + U(text) + "\"\n";
      frames.push_back(frame);
      input += "at " + std::to_string(frame + 2) + " mouse down left\nat " + std::to_string(frame + 3) +
               " mouse up left\n";
      frame += 10;
    }
  }
  run(body, frames, frame + 5, input);
  const Box area{kX, kY, kX + kWrap + kFont + 2, kY + 150};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const int a = frames[2 * i], b = frames[2 * i + 1];
    EXPECT_GT(lit(a, area), 10);
    EXPECT_EQ(differing(a, b, area), 0);
  }
}

TEST_F(MessageWindow, KinsokuHangsAndRubySitsAboveItsBase) {
  // Ruby 12: lines of 24 + 12 + 3 = 39 px, characters 13 px below the top.
  run(U(u8R"(
        text_wa none, none, "あいうえおかきく。け"
        wait 200, 0
        text_wa none, none, "あいうえおかきくけ"
        wait 200, 0
        text_wa none, none, "<rかんじ>漢字</r>です"
        wait 200, 0
        text_wa none, none, "漢字です"
        wait 200, 0
        text_wa none, none, "あ<rるび>かんじ"
)"),
      {8, 22, 36, 50, 64}, 70, "", 12);
  const int L = kFont + 12 + 3;
  // "。" hangs past the wrap width on the first line; "け" starts the
  // second. Without it, "け" wraps and nothing passes the edge.
  EXPECT_GT(lit(8, {kX + kWrap, kY, kX + kWrap + kFont, kY + L}), 0);
  EXPECT_GT(lit(8, {kX, kY + L, kX + kFont, kY + 2 * L}), 0);
  EXPECT_EQ(lit(22, {kX + kWrap, kY, kX + kWrap + kFont, kY + L}), 0);
  EXPECT_GT(lit(22, {kX, kY + L, kX + kFont, kY + 2 * L}), 0);
  // Ruby in the band above "漢字", none above "です"; the base sits below.
  const Box band{kX, kY, kX + 2 * kFont, kY + 13};
  EXPECT_GT(lit(36, band), 10);
  EXPECT_EQ(lit(36, {kX + 2 * kFont + 4, kY, kX + 4 * kFont, kY + 13}), 0);
  EXPECT_EQ(lit(50, band), 0);
  const Box base{kX, kY + 16, kX + 4 * kFont, kY + L};
  EXPECT_EQ(differing(36, 50, base), 0);
  // A ruby group without its end draws no ruby and carries on.
  EXPECT_EQ(lit(64, band), 0);
  EXPECT_GT(lit(64, base), 10);
}

TEST_F(MessageWindow, TwoLineJapaneseMessageWithNameAndRubyAsThePlayerSeesIt) {
  // A translucent base window, the built-in face at 28 px with 14 px ruby.
  image("BASE", 1120, 200, 0xC0203050u);
  image("ICON", 72, 24, 0xFFFFD040u);
  const std::string window = R"(
        text_init 28, 120, 520, 1000, 150, 120, 478, 14
        text_set_speed 20
        text_set_base @BASE, 80, 470, 0
        text_set_icon 0, @ICON, 1120, 630
        text_set_rect 1, 24, 24, 24, 24
)";
  run(U(u8R"(
        text none, "紗希", "<rさくら>桜</r>の花が咲く季節になると、いつも<br>あの日の約束を<rおも>思</r>い出す。", 0
)"),
      {90}, 95, "", 0, window);
  const int L = 28 + 14 + 3;
  const uint32_t base = at(90, 90, 475);
  auto marked = [&](Box b) {
    int n = 0;
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) n += at(90, x, y) != base;
    return n;
  };
  EXPECT_NE(base, 0u);                                                  // the base window is there
  EXPECT_GT(marked({120, 478, 120 + 2 * 28, 478 + 30}), 40);            // the name
  EXPECT_GT(marked({120, 520 + 15, 120 + 400, 520 + L}), 400);          // line 1
  EXPECT_GT(marked({120, 520 + L + 15, 120 + 300, 520 + 2 * L}), 300);  // line 2
  EXPECT_GT(marked({120, 520, 120 + 28, 520 + 14}), 10);                // ruby over 桜
  EXPECT_EQ(marked({120 + 3 * 28, 520, 120 + 8 * 28, 520 + 14}), 0);    // none over the rest
  EXPECT_NE(at(90, 1130, 640), base);                                   // the click-wait icon
  if (const char* keep = std::getenv("ROVEL_MESSAGE_CAPTURE"))
    std::system(("cp " + shot_path(90) + " " + keep).c_str());
}

TEST_F(MessageWindow, NovelPageStacksMessagesWithABlankLineBeforeANamedOne) {
  run(U(u8R"(
        text_init_visualnovelmode 100, 50, 1000, 600
        set_text_mode 1
        text_wa none, none, "あ"
        wait 50, 0
        text_wa none, none, "い"
        wait 50, 0
        text_wa none, "なまえ", "う"
)"),
      {30}, 35);
  // "あ" and "い" on the first two lines of the page, an empty line, then
  // the name and its message.
  EXPECT_GT(lit(30, {100, 50, 124, 76}), 10);
  EXPECT_GT(lit(30, {100, 76, 124, 102}), 10);
  EXPECT_EQ(lit(30, {100, 104, 1100, 128}), 0);
  EXPECT_GT(lit(30, {100, 129, 172, 155}), 30);
  EXPECT_GT(lit(30, {100, 155, 124, 181}), 10);
  // Nothing is left at the window's own position.
  EXPECT_EQ(lit(30, {kX, kY, kX + kWrap, kY + 150}), 0);
}

TEST_F(MessageWindow, TextCatAppendsToTheShownMessage) {
  run(U(u8R"(
        text none, none, "あいう", 0
        text_cat none, none, "えお", 0
        mov S[0], 1
)"),
      {52, 80}, 120,
      "at 50 mouse down left\nat 51 mouse up left\nat 100 mouse down left\nat 101 mouse up left\n");
  EXPECT_GT(lit(52, line_box(0, 0, 72)), 50);    // the first part stays
  EXPECT_GT(lit(80, line_box(0, 72, 120)), 30);  // the second follows it
  EXPECT_EQ(lit(80, line_box(1, 0, 192)), 0);
  EXPECT_EQ(s(0), 1);
}

TEST_F(MessageWindow, SceneSkipStopsAtTheFirstUnreadMessage) {
  // SEEN is read by the click at frame 40; the scene skip then passes it
  // and the waits, and stops at the new message, which waits for the click
  // at frame 150.
  run(U(u8R"(
        .text SEEN, 0, "あいうえお"
        text none, none, SEEN, 0
        wait_sync_begin
        scene_skip 0
        text none, none, SEEN, 0
        wait 5000, 0
        text none, none, "まだよんでいない", 0
        wait_sync_get_time -> R1
        mov S[0], R1
)"),
      {100}, 200,
      "at 40 mouse down left\nat 41 mouse up left\nat 150 mouse down left\nat 151 mouse up left\n");
  // The scene skip passed the rest within frame 41, after the click at 40,
  // and the click at 150 let the script go on in frame 151. The skip's end
  // rebuilt the engine from the save point of the unread message, and that
  // reset cleared the sync begun before the skip: the time counts from the
  // clock's start.
  EXPECT_EQ(s(0), 151 * 16);
  EXPECT_GT(lit(100, line_box(0, 0, 8 * kFont)), 100);  // shown normally
}

TEST_F(MessageWindow, AutoModeWaitsForTheVoiceToEnd) {
  // The same message as without a voice (auto delay over at 1300 ms), with
  // a voice far longer than the run. The script thread, once a frame, stops
  // it after 125 frames: 2000 ms of game time after the sync, so the end
  // comes from the game's clock and not from how fast the machine plays.
  game().write("data/LINE.wav", rovel::audio::wav_bytes(rovel::audio::tone(440, 60, 0.2, 8000, 1)));
  run(U(u8R"(
        auto_set_time 30
        auto_set 1
        create_thread &tick
        wait_sync_begin
        text @LINE, none, "あいうえおかきく", 0
        wait_sync_get_time -> R1
        mov S[0], R1
        game_end
tick:   add S[1], 1
        mov R20, S[1]
        eq R20, 125
        jz tick_end, R20
        voice_stop -1, 0
tick_end:
        ret
)"),
      {}, 5000000);
  // The window sees the voice end in the frame that stopped it; the script
  // goes on in the next, when the thread runs once more.
  EXPECT_EQ(s(0), 125 * 16 + 16);
  EXPECT_EQ(s(1), 126);
}

// A voice call's start routine runs as the voiced message starts (lips move
// while the line types out), not after the click that ends the message.
TEST_F(MessageWindow, VoiceCallStartRoutineRunsBeforeTheClick) {
  game().write("data/LIPS001.wav", rovel::audio::wav_bytes(rovel::audio::tone(440, 60, 0.2, 8000, 1)));
  run(U(u8R"(
        voice_call 0, "lips", &lips, 0
        wait_sync_begin
        text @LIPS001, none, "あいう", 0
        wait_sync_get_time -> R1
        mov S[2], R1
        jmp end_
lips:   wait_sync_get_time -> R1
        mov S[0], R1
        add S[1], 1
        ret
)"),
      {}, 160, "at 100 mouse down left\nat 101 mouse up left\n");
  EXPECT_EQ(s(1), 1);
  EXPECT_LT(s(0), 50 * 16) << "the routine waited for the click";
  EXPECT_GE(s(2), 99 * 16) << "the message still waits for the click";
}

TEST_F(MessageWindow, WaitClickHandsTheWaitToTheWindow) {
  // wait_click -1 after text_w: the message ends in a click wait (icon
  // shown); with no message running the window still waits for the click.
  image("ICON", 96, 32, 0xFFFF0000u);
  run(U(u8R"(
        text_set_icon 0, @ICON, 600, 650
        text_set_rect 1, 32, 32, 32, 32
        wait_sync_begin
        text_w none, none, "あいう", 0
        wait_click -1
        wait_sync_get_time -> R1
        mov S[0], R1
        wait_sync_begin
        wait_click -1
        wait_sync_get_time -> R1
        mov S[1], R1
)"),
      {50}, 140,
      "at 60 mouse down left\nat 61 mouse up left\nat 100 mouse down left\nat 101 mouse up left\n");
  EXPECT_EQ(at(50, 610, 660), 0xFF0000u);
  EXPECT_GE(s(0), (60 - 5) * 16);
  EXPECT_LE(s(0), (62 - 1) * 16);
  EXPECT_GE(s(1), (100 - 63) * 16);
  EXPECT_LE(s(1), (102 - 60) * 16);
}

TEST_F(MessageWindow, SpeakerColoursMatchExactNamesAndTheWindowHides) {
  run(U(u8R"(
        text_set_color 0, "赤", 0xFF0000, 0x000000
        text_wa none, "赤", "あいう"
        wait 100, 0
        text_wa none, "赤い", "あいう"
        wait 100, 0
        text_hide 0
        wait 100, 0
        _text_show 1
)"),
      {4, 12, 20, 28}, 32);
  // The brightest pixel of the message: red for the exact name only.
  auto brightest = [&](int frame) {
    uint32_t best = 0;
    int best_sum = -1;
    for (int y = kY; y < kY + 26; ++y)
      for (int x = kX; x < kX + 72; ++x) {
        const uint32_t p = at(frame, x, y);
        const int sum = (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
        if (sum > best_sum) best_sum = sum, best = p;
      }
    return best;
  };
  EXPECT_EQ(brightest(4), 0xFF0000u);
  EXPECT_EQ(brightest(12), 0xFFFFFFu);
  EXPECT_EQ(lit(20, line_box(0, 0, 72)), 0);   // hidden
  EXPECT_GT(lit(28, line_box(0, 0, 72)), 50);  // shown again
}

TEST_F(MessageWindow, TextClearFromAMessageHandlerReleasesTheScript) {
  // Alt+Enter posts message 0 (Alt held throughout, so Enter is no click);
  // its handler clears the waiting message.
  run(U(u8R"(
        create_message &handler
        text none, none, "あいう", 0
        mov S[0], 1
        jmp end_
handler:
        add S[1], 1
        is_text_visible -> R1
        mov S[2], R1
        text_clear
        ret
)"),
      {90}, 100, "at 50 key down Alt\nat 51 key down Enter\nat 52 key up Enter\nat 54 key up Alt\n");
  EXPECT_EQ(s(0), 1);
  EXPECT_EQ(s(1), 1);  // the handler ran once, over the shown window
  EXPECT_EQ(s(2), 1);
  EXPECT_EQ(lit(90, line_box(0, 0, 72)), 0);
}

TEST_F(MessageWindow, SpeedPreviewTypesItsTextUntilReleased) {
  // Five characters at speed 50: (184 / 24) x 50 = 350 ms of typing.
  run(U(u8R"(
        text_draw_string "あいうえお", 300, 100, 400, 40
        wait 1000, 0
        text_effect_release
)"),
      {4, 30, 80}, 85);
  const Box last{300 + 96, 100, 300 + 120, 126};
  EXPECT_EQ(lit(4, last), 0);
  EXPECT_GT(lit(4, {300, 100, 324, 126}), 0);
  EXPECT_GT(lit(30, last), 10);
  EXPECT_EQ(lit(80, {300, 100, 420, 126}), 0);
}

// With a bitmap font (type 4) the message is drawn from the font's own
// coverage: every glyph lands at a known place with known levels.
TEST_F(MessageWindow, BitmapFontDrawsExactPixels) {
  const int height = 24, ascent = 20;
  rovel::format::FontTextMetrics metrics;
  metrics.height = height;
  metrics.ascent = ascent;
  std::string font, error;
  ASSERT_TRUE(rovel::format::bitmap_font_encode(
      rovel::format::pattern_font_glyphs({'A', 'B'}, height, ascent), metrics, &font, &error))
      << error;
  game().write("data/PAT.dat", font);
  run(R"(
        text none, none, "AB", 0
)",
      {20}, 25, "", 0, R"(
        load_font @PAT
        set_font_type 4
        set_font_effect 0
        text_init 24, 100, 500, 192, 150, 100, 460, 0
        text_set_speed 0
)");
  // Each glyph is its pattern at full white over the black screen, at a
  // fixed place: the first pen at x + 2 (the text sprite's margin and the
  // pattern's one column), the glyph tops on the line's top + 1; nothing
  // else in the line is lit.
  const int width = height / 2 - 1, advance = height / 2;
  const int left = kX + 2, top = kY + 1;
  int wrong = 0, first_x = -1, first_y = -1;
  for (int y = kY - 4; y < kY + height + 4; ++y) {
    for (int x = kX - 4; x < kX + 3 * advance; ++x) {
      uint32_t want = 0;
      const int glyph = (x - left) / advance, gx = (x - left) % advance, gy = y - top;
      if (x >= left && glyph < 2 && gx < width && gy >= 0 && gy < ascent) {
        const uint32_t level = rovel::format::pattern_font_level(glyph ? 'B' : 'A', gx, gy, width, ascent);
        const uint32_t v = level * 255 / 64;
        want = v << 16 | v << 8 | v;
      }
      if (at(20, x, y) != want && wrong++ == 0) first_x = x, first_y = y;
    }
  }
  EXPECT_EQ(wrong, 0) << "first at (" << first_x << ", " << first_y << "): " << std::hex
                      << at(20, first_x, first_y);
}

}  // namespace
