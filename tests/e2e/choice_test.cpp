// The choice list in the real game, on the fixed frame clock (16 ms a frame)
// with scripted mouse moves, clicks and keys. The items' base image is a
// sheet of 240 x 40 cells whose rows have colours of their own, so a
// captured pixel of a base tells which row it shows and in which colour;
// hooks and labels leave their order in system memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "format/image.h"
#include "support/whole_game.h"

namespace {

using rovel::format::Picture;

// Rows of the base sheet.
constexpr uint32_t kRowColours[6] = {0xFF808080u, 0xFFFF0000u, 0xFF202020u,
                                     0xFF0000FFu, 0xFF00FF00u, 0xFF202020u};
constexpr uint32_t kGrey = 0x808080, kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;
constexpr int kCellWidth = 240, kCellHeight = 40;
constexpr int kItemX = 520;
constexpr int kItemY[3] = {200, 300, 400};

// Each hook and label appends its digit to S[2]: hover 1, leave 2, decide
// 3, the decided item's label 4.
const char* const kHooks = R"(
hov:    mul S[2], 10
        add S[2], 1
        get_select_on_key -> R1
        mov S[3], R1
        get_select_pull_key -> R1
        mov S[4], R1
        ret
lea:    mul S[2], 10
        add S[2], 2
        ret
dec:    mul S[2], 10
        add S[2], 3
        ret
)";

// Three items "One", "Two", "Three" under the hooks above; the third item
// shows row 3 at rest. The label of the decided item stores its number in
// S[0] and the decided index in S[1].
const char* const kThreeItems = R"(
        select_init @BASE, 0xFFFFFF, 0xFFFF00, 0x123456
        select_set_process &hov, &lea, &dec
        select 0
        select_item "One", &one, 520, 200, 3, 0
        select_item "Two", &two, 520, 300, 3, 0
        select_item "Three", &three, 520, 400, 3, 3
        end_select
        mov S[0], 99
one:    mov S[0], 1
        jmp done
two:    mov S[0], 2
        jmp done
three:  mov S[0], 3
done:   mul S[2], 10
        add S[2], 4
        get_select_push_key -> R1
        mov S[1], R1
rest:   wait -1, 0
        jmp rest
)";

std::string centre(int item) {
  return std::to_string(kItemX + kCellWidth / 2) + " " + std::to_string(kItemY[item] + kCellHeight / 2);
}

class Choices : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    Picture sheet(kCellWidth, kCellHeight * 6);
    for (int y = 0; y < sheet.height; ++y)
      for (int x = 0; x < sheet.width; ++x) sheet.at(x, y) = kRowColours[y / kCellHeight];
    rovel::format::GeOptions options;
    options.cell_width = kCellWidth;
    options.cell_height = kCellHeight;
    std::string bytes, error;
    ASSERT_TRUE(rovel::format::ge_encode(sheet, options, &bytes, &error)) << error;
    game().write("data/BASE.pgd", bytes);
  }

  // Runs `source` with the input directives, capturing the frames named;
  // ends at frame `quit`.
  void run(const std::string& source, const std::string& input, const std::vector<int>& captures, int quit) {
    WholeGame::run(source, captures, quit, input);
  }
  // Colours here are compared without their alpha: black is 0.
  uint32_t at(int frame, int x, int y) { return WholeGame::at(frame, x, y) & 0xFFFFFFu; }
  // A corner of item `item`'s base, away from its text.
  uint32_t base(int frame, int item) { return at(frame, kItemX + 6, kItemY[item] + 6); }
};

TEST_F(Choices, PointerHoversTheSecondItemAndAClickTakesItsBranch) {
  // Frame 40 onto item 0, frame 60 straight onto item 1, click at 100.
  // Script message 2 tells a handler of the list: parameter 0 when it is
  // built, 1 when decided; the handler appends parameter + 1 to S[6].
  run(std::string(".entry main\nmain:   create_message &msg\n") + kThreeItems + kHooks + R"(
msg:    get_message -> R20
        eq R20, 2
        jz msg_end, R20
        get_message_param 2 -> R21
        add R21, 1
        mul S[6], 10
        add S[6], R21
msg_end: ret
)",
      "at 40 mouse move " + centre(0) + "\nat 60 mouse move " + centre(1) +
          "\nat 100 mouse down left\nat 101 mouse up left\n",
      {30, 50, 80, 120}, 130);
  // At rest: the normal colour (white) over each item's row; the third
  // item's row is 3.
  EXPECT_EQ(base(30, 0), kGrey);
  EXPECT_EQ(base(30, 1), kGrey);
  EXPECT_EQ(base(30, 2), kBlue);
  // Hovered: the next row in the hover colour (red under yellow stays red);
  // the text takes the hover colour too.
  EXPECT_EQ(base(50, 0), kRed);
  EXPECT_EQ(base(50, 1), kGrey);
  EXPECT_EQ(base(80, 0), kGrey);
  EXPECT_EQ(base(80, 1), kRed);
  int yellow = 0;
  for (int y = kItemY[1]; y < kItemY[1] + kCellHeight; ++y)
    for (int x = kItemX; x < kItemX + kCellWidth; ++x) yellow += at(80, x, y) == 0xFFFF00u;
  EXPECT_GT(yellow, 10) << "the hovered item's text is drawn in the hover colour";
  // Decided: the list is gone and the script went on at the second label.
  for (int item = 0; item < 3; ++item) EXPECT_EQ(base(120, item), 0u) << item;
  EXPECT_EQ(s(0), 2);
  EXPECT_EQ(s(1), 1);
  // Hooks are subroutines pushed in the order hover (or decide), leave: the
  // leave hook, pushed last, runs first and returns into the other one.
  // Onto item 0: hover. Onto item 1: leave, hover. Click: leave, decide, and
  // then the item's label.
  EXPECT_EQ(s(2), 121234);
  // The last hover hook saw item 1 under the pointer and item 0 before.
  EXPECT_EQ(s(3), 1);
  EXPECT_EQ(s(4), 0);
  EXPECT_EQ(s(6), 12);
}

TEST_F(Choices, UpAndDownMoveTheCursorAndEnterDecides) {
  // Down x3 from the start reaches the last item; Up on the first stays
  // there; then Down and Enter on the second.
  std::string keys;
  auto press = [&](int frame, const char* name) {
    keys += "at " + std::to_string(frame) + " key down " + name + "\nat " + std::to_string(frame + 1) +
            " key up " + name + "\n";
  };
  press(40, "Down");
  press(50, "Down");
  press(60, "Down");
  press(70, "Up");
  press(80, "Up");
  press(90, "Up");
  press(100, "Down");
  press(120, "Enter");
  run(std::string(".entry main\nmain:\n") + kThreeItems + kHooks, keys, {66, 96, 110, 130}, 140);
  // The pointer went with the cursor: the item under it is hovered.
  EXPECT_EQ(base(66, 2), kGreen) << "row 3 + 1 on the last item";
  EXPECT_EQ(base(66, 0), kGrey);
  EXPECT_EQ(base(96, 0), kRed) << "Up on the first item stays there";
  EXPECT_EQ(base(110, 1), kRed);
  EXPECT_EQ(base(110, 0), kGrey);
  EXPECT_EQ(base(130, 1), 0u);
  EXPECT_EQ(s(0), 2);
  EXPECT_EQ(s(1), 1);
}

// Down is bound to a label (system button 18) that counts in S[7]. While
// the list is open Down moves its cursor and the label stays silent; after
// the decision the label counts again.
TEST_F(Choices, AnOpenListTurnsOffTheClickAndArrowSystemButtons) {
  const auto press = [](int frame, const char* name) {
    return "at " + std::to_string(frame) + " key down " + name + "\nat " + std::to_string(frame + 1) +
           " key up " + name + "\n";
  };
  run(std::string(".entry main\nmain:   system_btn_set 18, &sysdown, 0\n") + kThreeItems + kHooks +
          "sysdown: add S[7], 1\n        ret\n",
      press(40, "Down") + press(60, "Enter") + press(100, "Down"), {}, 120);
  EXPECT_EQ(s(0), 1) << "Down then Enter took the first item";
  EXPECT_EQ(s(7), 1) << "only the Down after the decision reached the label";
}

// Hooks are pushed as the buttons' are: their return yields, so what they
// return to runs on the next frame. The decide hook notes the time (in 10 ms
// steps) in S[8], the decided item's label in S[9]: a frame apart.
TEST_F(Choices, AHooksReturnYieldsToTheNextFrame) {
  std::string source = std::string(".entry main\nmain:\n") + kThreeItems + kHooks;
  source.replace(source.find("dec:    mul S[2], 10"), 20,
                 "dec:    get_time -> R1\n        mov S[8], R1\n        mul S[2], 10");
  source.replace(source.find("done:   mul S[2], 10"), 20,
                 "done:   get_time -> R1\n        mov S[9], R1\n        mul S[2], 10");
  run(source, "at 40 mouse move " + centre(0) + "\nat 60 mouse down left\nat 61 mouse up left\n", {}, 80);
  EXPECT_EQ(s(0), 1);
  EXPECT_NE(s(8), 0) << "the decide hook ran";
  EXPECT_GT(s(9), s(8)) << "the item's label ran in the decide hook's own frame";
}

// The decision is a save point: a save taken after it and before the next
// message loads at the item's label, not at the `select` that would ask
// again. The label counts its runs in S[20]; the first run saves and loads.
TEST_F(Choices, ASaveAfterTheDecisionLoadsAfterIt) {
  run(R"(
.entry main
main:   select_init @BASE, 0xFFFFFF, 0xFFFF00, 0
        select 0
        select_item "One", &one, 520, 200, 3, 0
        select_item "Two", &two, 520, 300, 3, 0
        end_select
two:    mov S[0], 2
        jmp rest
one:    add S[20], 1
        mov R1, S[21]
        jz saving, R1
        mov S[22], 1
        jmp rest
saving: mov S[21], 1
        save 0, 0
        load 0
        mov S[23], 1
rest:   wait -1, 0
        jmp rest
)",
      "at 40 mouse move " + centre(0) + "\nat 60 mouse down left\nat 61 mouse up left\n", {90}, 100);
  EXPECT_EQ(s(20), 2) << "the load went back to the item's label";
  EXPECT_EQ(s(22), 1);
  EXPECT_EQ(s(23), 0) << "the load did not come back";
  for (int item = 0; item < 2; ++item) EXPECT_EQ(base(90, item), 0u) << "the list was asked again: " << item;
}

// select_clear on a list that waits (here from its hover hook) ends the
// list: the script goes on past `end_select`, and the Down arrow (system
// button 18, counting in S[7]) is the script's again.
TEST_F(Choices, SelectClearEndsAnOpenList) {
  std::string source = std::string(".entry main\nmain:   system_btn_set 18, &sysdown, 0\n") + kThreeItems +
                       kHooks + "sysdown: add S[7], 1\n        ret\n";
  source.replace(source.find("hov:    mul S[2], 10"), 20, "hov:    select_clear\n        mul S[2], 10");
  source.replace(source.find("        mov S[0], 99\n"), 21, "        mov S[0], 99\n        jmp rest\n");
  run(source, "at 40 mouse move " + centre(1) + "\nat 70 key down Down\nat 71 key up Down\n", {60}, 90);
  EXPECT_EQ(s(0), 99) << "the script went on past end_select";
  EXPECT_EQ(s(7), 1) << "Down reached its label again";
  for (int item = 0; item < 3; ++item) EXPECT_EQ(base(60, item), 0u) << item;
}

TEST_F(Choices, LockedListShowsRowsZeroAndOne) {
  run(std::string(".entry main\nmain:   select_lock 1\n") + kThreeItems + kHooks,
      "at 40 mouse move " + centre(2) + "\nat 60 mouse down left\nat 61 mouse up left\n", {30, 50, 70}, 80);
  EXPECT_EQ(base(30, 2), kGrey) << "at rest: row 0, not the item's row 3";
  EXPECT_EQ(base(50, 2), kRed) << "hovered: row 1, not the item's row 3 + 1";
  EXPECT_EQ(base(50, 0), kGrey);
  EXPECT_EQ(s(0), 3) << "a locked list still takes the decision";
}

TEST_F(Choices, TheListHidesAndShowsWithTheMessageWindow) {
  // The script thread hides the window on its 50th run and shows it again
  // on its 100th; a click while it is hidden decides nothing.
  run(std::string(R"(
.entry main
main:   text_init 24, 100, 500, 960, 150, 100, 460, 0
        create_thread &thr
)") + std::string(kThreeItems).replace(std::string(kThreeItems).find("select 0"), 8, "select 1") +
          R"(
thr:    add R60, 1
        mov R61, R60
        eq R61, 50
        jz thr_show, R61
        text_hide 0
thr_show: mov R61, R60
        eq R61, 100
        jz thr_end, R61
        _text_show 0
thr_end: ret
)" + kHooks,
      "at 30 mouse move " + centre(0) + "\nat 80 mouse down left\nat 81 mouse up left\n" +
          "at 140 mouse down left\nat 141 mouse up left\n",
      {40, 75, 130, 150}, 160);
  EXPECT_EQ(base(40, 0), kRed);
  EXPECT_EQ(base(40, 1), kGrey);
  for (int item = 0; item < 3; ++item) EXPECT_EQ(base(75, item), 0u) << "hidden: " << item;
  EXPECT_EQ(base(130, 0), kRed);
  EXPECT_EQ(base(130, 2), kBlue);
  EXPECT_EQ(base(150, 0), 0u);
  EXPECT_EQ(s(0), 1) << "the click after the window came back decided";
}

TEST_F(Choices, RefusedListsLeaveNothingOnScreen) {
  // Each refusal releases what it made, and the script goes on after it:
  //  1. a command other than an item inside the list (it then runs itself);
  //  2. a seventeenth item;
  //  3. a base image that does not load;
  //  4. a new list built while one is waiting (from its hover hook).
  // The assembler refuses lists that are not well formed: these push their
  // arguments and call the commands by code.
  auto item = [](const char* text, int x, int y) {
    return "        push 0\n        push 3\n        push " + std::to_string(y) + "\n        push " +
           std::to_string(x) + "\n        push &one\n        push \"" + text +
           "\"\n        call 0x60002, 0\n";
  };
  const std::string select = "        push 0\n        call 0x60001, 0\n";
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += item("X", 20 + (i % 4) * 300, 20 + (i / 4) * 60);
  run(std::string(R"(
.entry main
main:   select_init @BASE, 0xFFFFFF, 0xFFFF00, 0
)") + select +
          item("A", 20, 600) + R"(
        mov S[0], 1
        mov S[5], 7
)" + item("B", 300, 600) +
          R"(
        select_init @NONE, 0xFFFFFF, 0xFFFF00, 0
        mov S[1], 1
        select_init @BASE, 0xFFFFFF, 0xFFFF00, 0
)" + select +
          seventeen + R"(
        mov S[2], 1
        select_init @NONE, 0xFFFFFF, 0xFFFF00, 0
)" + select +
          item("C", 20, 600) + R"(
        mov S[3], 1
)" + item("D", 20, 600) +
          R"(
        select_init @BASE, 0xFFFFFF, 0xFFFF00, 0
        select_set_process &again, 0, 0
        select 0
        select_item "Old", &one, 20, 20, 3, 0
        end_select
one:    mov S[4], 1
rest:   wait -1, 0
        jmp rest
again:  select_set_process 0, 0, 0
        select 0
        select_item "New", &two, 900, 600, 3, 0
        end_select
two:    mov S[4], 2
        jmp rest
)",
      "at 60 mouse move 140 40\nat 90 mouse move 1020 620\nat 100 mouse down left\nat 101 mouse up left\n",
      {50, 80, 120}, 130);
  // The script went past every refusal (the commands inside the lists ran
  // as themselves) to the list that waits.
  for (int k : {0, 1, 2, 3}) EXPECT_EQ(s(k), 1) << k;
  EXPECT_EQ(s(5), 7);
  // Nothing of the refused lists is left: only the waiting list's item.
  auto lit = [&](int frame, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; x += 4) n += at(frame, x, y) != 0;
    return n;
  };
  EXPECT_EQ(at(50, 26, 26), kGrey) << "the old list waits";
  EXPECT_EQ(lit(50, 0, 80, 1280, 720), 0) << "refused lists left sprites behind";
  EXPECT_EQ(lit(50, 260, 0, 1280, 80), 0);
  // Its hover hook built a new list: the old one went with it.
  EXPECT_EQ(lit(80, 0, 0, 1280, 580), 0);
  EXPECT_EQ(at(80, 906, 606), kGrey);
  EXPECT_EQ(s(4), 2) << "the new list's item was decided";
  EXPECT_EQ(lit(120, 0, 0, 1280, 720), 0);
}

}  // namespace
