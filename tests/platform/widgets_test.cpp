// Cell animations stepped by the scheduler on a hand-set frame clock, digit
// sheets, and button groups driven with given positions and clicks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "kiv.h"
#include "render_support.h"

namespace {

using render_test::Kind;
using render_test::Scene;

// Animations become children of the task that starts them, as they do when
// the engine starts them from its root task: this host runs one action.
std::function<void()> g_action;
void host_proc(void*) {
  if (g_action) g_action();
  g_action = nullptr;
}

class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene_.ok());
    kiv::frame_clock_set(1000);
    ASSERT_TRUE(kiv::tasks_create());
    ASSERT_NE(KivTaskCreate(host_proc, nullptr, 0, nullptr, 1, nullptr, "host"), nullptr);
  }
  // Runs `action` inside the host task, in a pass of its own.
  void in_task(std::function<void()> action) {
    g_action = std::move(action);
    kiv::tasks_run_pass();
  }
  void TearDown() override { kiv::tasks_destroy(); }

  // A shown sheet of `columns` x `rows` cells of 10 x 10 pixels.
  KivSprite* sheet(int columns, int rows, int priority = 10) {
    KivSprite* s = KivSpriteCreate(scene_.list(), columns * 10, rows * 10, priority);
    if (!s) return nullptr;
    KivSpriteInfo info{};
    KivSpriteGetInfo(s, &info);
    info.cell_width = 10;
    info.cell_height = 10;
    KivSpriteSetInfo(s, &info);
    KivSpriteRectSetPos(s, 0, 0);
    KivSpriteViewCtrl(s, 1);
    return s;
  }
  // The cell a sheet shows, as "column,row".
  static std::string cell(KivSprite* s) {
    KivRect r{};
    KivSpriteGetRect(s, &r);
    return std::to_string(r.left / 10) + "," + std::to_string(r.top / 10);
  }
  static bool shown(KivSprite* s) { return KivSpriteViewIs(s) != 0; }
  // One frame `ms` after the last.
  void frame(uint32_t ms) {
    now_ += ms;
    kiv::frame_clock_set(now_);
    kiv::tasks_run_pass();
  }

  Scene scene_{Kind::kSoft};
  uint32_t now_ = 1000;
};

TEST_F(Widgets, StripAnimationWrapsAndReportsEachLoopOnce) {
  KivSprite* s = sheet(4, 1);
  KivTask* a = nullptr;
  in_task([&] { a = KivAnimation(s, 1, 100); });
  ASSERT_NE(a, nullptr);
  frame(0);  // the first run only counts the cells
  std::string seen;
  int loops = 0;
  for (int i = 0; i < 5; ++i) {
    frame(50);
    frame(50);
    seen += cell(s) + " ";
    loops += KivAnimationLoopIs(a);
  }
  EXPECT_EQ(seen, "1,0 2,0 3,0 0,0 1,0 ");
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(KivAnimationLoopIs(a), 0);

  // Stopped, it holds its cell; a vertical strip steps through rows.
  ASSERT_EQ(KivAnimationStop(a), 1);
  frame(500);
  EXPECT_EQ(cell(s), "1,0");
  KivSprite* v = sheet(1, 3);
  KivTask* b = nullptr;
  in_task([&] { b = KivAnimation(v, 2, 10); });
  frame(0);
  frame(10);
  frame(10);
  EXPECT_EQ(cell(v), "0,2");
  EXPECT_EQ(KivAnimationGetTime(b), 10);
  EXPECT_EQ(KivAnimationReset(b), 1);
  EXPECT_EQ(cell(v), "0,0");

  // The handle of one kind is refused by the calls of the other.
  EXPECT_EQ(KivAnimationGetAnimationPoint(a), -1);
  EXPECT_EQ(KivAnimationStopEx(a), 0);
  EXPECT_EQ(KivAnimationGetTime(nullptr), -1);
  EXPECT_EQ(KivAnimation(nullptr, 1, 10), nullptr);
  EXPECT_EQ(KivAnimationRelease(a), 1);
  EXPECT_EQ(KivAnimationRelease(b), 1);
}

TEST_F(Widgets, TableAnimationFollowsSuccessorsAndStopsAtTheEnd) {
  KivSprite* s = sheet(4, 1);
  const KivAnimationCell table[] = {
      {{0, 0, 10, 10}, 100, 2},
      {{10, 0, 20, 10}, 100, -1},
      {{20, 0, 30, 10}, 50, 1},
  };
  KivTask* a = nullptr;
  in_task([&] { a = KivAnimationEx(s, table); });
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cell(s), "0,0");  // entry 0 shows at once
  frame(99);
  EXPECT_EQ(KivAnimationGetAnimationPoint(a), 0);
  frame(1);
  EXPECT_EQ(KivAnimationGetAnimationPoint(a), 2);
  EXPECT_EQ(cell(s), "2,0");
  frame(50);
  EXPECT_EQ(cell(s), "1,0");
  frame(100);
  EXPECT_EQ(KivAnimationGetAnimationPoint(a), -1);
  EXPECT_EQ(cell(s), "1,0");  // finished on its last rectangle
  frame(1000);
  EXPECT_EQ(KivAnimationGetAnimationPoint(a), -1);

  EXPECT_EQ(KivAnimationResetEx(a, table), 1);
  EXPECT_EQ(KivAnimationGetAnimationPoint(a), 0);
  EXPECT_EQ(KivAnimationLoopIs(a), 0);  // not a strip animation
  EXPECT_EQ(KivAnimationRelease(a), 1);
}

TEST_F(Widgets, NumbersShowDigitsSignsAndLeadingZeros) {
  std::vector<KivSprite*> digits;
  for (int i = 0; i < 4; ++i) digits.push_back(sheet(14, 1));
  auto text = [&] {
    std::string out;
    for (KivSprite* d : digits) out += shown(d) ? cell(d).substr(0, cell(d).find(',')) + " " : "- ";
    return out;
  };
  struct Case {
    int value;
    int count;
    unsigned flags;
    int used;
    const char* cells;  // sprite 0 (rightmost) first
  };
  const Case cases[] = {
      {-45, 4, 1, 3, "5 4 11 - "}, {45, 4, 1, 3, "5 4 10 - "},    {7, 3, 2, 3, "7 0 0 - "},
      {0, 4, 0, 1, "0 - - - "},    {1203, 4, 0, 4, "3 0 2 1 "},   {99, 4, 4, 2, "9 12 - - "},
      {99, 4, 8, 2, "9 13 - - "},  {123456, 4, 0, 4, "6 5 4 3 "},  // never past the caller's sprites
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(KivNumberDraw(digits.data(), c.value, c.count, c.flags), c.used);
    EXPECT_EQ(text(), c.cells);
  }
  EXPECT_EQ(KivNumberGetPlace(0), 1);
  EXPECT_EQ(KivNumberGetPlace(-120), 3);
  EXPECT_EQ(KivNumberGetPlace(-2147483647 - 1), 10);

  ASSERT_EQ(KivNumberSet(digits.data(), 100, 20, 4), 1);
  KivSpriteInfo info{};
  KivSpriteGetInfo(digits[0], &info);
  EXPECT_EQ(info.x, 130.0f);  // the least significant digit is rightmost
  KivSpriteGetInfo(digits[3], &info);
  EXPECT_EQ(info.x, 100.0f);
  EXPECT_EQ(KivSameNumberDraw(digits.data(), 4, 10), 4);
  EXPECT_EQ(text(), "10 10 10 10 ");
  KivNumberDrawCtrl(digits.data(), 4, 0);
  EXPECT_EQ(text(), "- - - - ");
}

class Buttons : public Widgets {
 protected:
  void SetUp() override {
    Widgets::SetUp();
    group_ = KivButtonCreate(nullptr, nullptr);  // silent: no sound files
    ASSERT_NE(group_, nullptr);
  }
  void TearDown() override {
    KivButtonRelease(group_);
    Widgets::TearDown();
  }
  // A 3-row button sheet at (x, 0), 10 x 10.
  KivSprite* button(float x, int priority = 10, unsigned flags = 1) {
    KivSprite* s = sheet(1, 3, priority);
    KivSpriteSetPos(s, x, 0, 0);
    KivButtonEntryEx(group_, s, flags);
    return s;
  }
  KivSprite* poll(int x, int y, int click, KivButtonReaction* r = nullptr) {
    KivButtonReaction local{};
    return KivButtonGetReactionEx(group_, x, y, click, r ? r : &local);
  }

  KivButtonGroup* group_ = nullptr;
};

TEST_F(Buttons, ClickIsPendingThenDecidedExactlyOnce) {
  KivSprite* a = button(0);
  KivSprite* b = button(20);
  KivButtonReaction r{};
  EXPECT_EQ(poll(25, 5, 0, &r), nullptr);
  EXPECT_EQ(r.hovered, b);
  EXPECT_EQ(cell(b), "0,1");
  EXPECT_EQ(cell(a), "0,0");

  EXPECT_EQ(poll(25, 5, 1, &r), nullptr);
  EXPECT_EQ(r.pending, b);
  EXPECT_EQ(cell(b), "0,2");
  // The click sound has ended (there is none): the next update decides.
  EXPECT_EQ(poll(5, 5, 1, &r), b);
  EXPECT_EQ(r.pending, nullptr);
  EXPECT_EQ(cell(b), "0,2");  // nothing else was processed meanwhile
  EXPECT_EQ(poll(5, 5, 0, &r), nullptr);
  EXPECT_EQ(r.hovered, a);

  // A click from the keyboard or the script goes the same way.
  EXPECT_EQ(KivButtonSetReaction(group_, a), 0);
  EXPECT_EQ(poll(-1, -1, 0), nullptr);  // starts its sound
  EXPECT_EQ(poll(-1, -1, 0), a);
  EXPECT_EQ(poll(-1, -1, 0), nullptr);
}

TEST_F(Buttons, FrontButtonWinsAndBlocksWhenDisabled) {
  KivSprite* back = button(0, 20);
  KivSprite* front = button(5, 10);
  KivButtonReaction r{};
  poll(7, 5, 0, &r);
  EXPECT_EQ(r.hovered, front);
  ASSERT_EQ(KivButtonCtrl(group_, front, 0), 1);
  poll(7, 5, 0, &r);
  EXPECT_EQ(r.hovered, nullptr);  // the disabled one in front still covers
  poll(2, 5, 0, &r);
  EXPECT_EQ(r.hovered, back);

  // Row base moves every cell; cell-keeping buttons never change theirs.
  ASSERT_EQ(KivButtonSetPos(group_, back, 3), 1);
  poll(2, 5, 0);
  EXPECT_EQ(cell(back), "0,2");  // the sheet has 3 rows: clamped to the last
  KivSprite* fixed = button(40, 10, 1 | 4);
  KivSpriteRectSetPos(fixed, 0, 1);
  poll(45, 5, 1);
  EXPECT_EQ(cell(fixed), "0,1");

  ASSERT_EQ(KivButtonDelete(group_, back), 1);
  EXPECT_EQ(KivButtonDelete(group_, back), 0);
  EXPECT_EQ(KivButtonCtrl(group_, back, 1), 0);
  EXPECT_EQ(KivButtonGetReaction(nullptr, &r), nullptr);
  EXPECT_EQ(r.hovered, nullptr);
}

}  // namespace
