// The text entry's own rules, fed the events SDL would deliver: typed text
// arrives in code page 932, whole characters within the byte limit; a commit
// code page 932 cannot hold is refused whole; Backspace erases a whole
// character; in the dialog mode Enter is reported once and Escape cancels.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input/input.h"
#include "kiv.h"

namespace {

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

void commit(const std::string& utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8.c_str(), sizeof e.text.text - 1);
  EXPECT_TRUE(kiv::text_entry_window_event(e));
}

void compose(const std::string& utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::strncpy(e.edit.text, utf8.c_str(), sizeof e.edit.text - 1);
  EXPECT_TRUE(kiv::text_entry_window_event(e));
}

bool press(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  return kiv::text_entry_window_event(e);
}

std::string text() {
  char out[64] = {};
  const int n = KivTextEntryGetText(out, sizeof out);
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  return out;
}

class TextEntry : public ::testing::Test {
 protected:
  void TearDown() override { KivTextEntryClose(); }
};

TEST_F(TextEntry, TypedTextIsKeptInCodePage932WithinTheLimit) {
  ASSERT_EQ(KivTextEntryOpen("", 4, 0), 1);
  commit(U(u8"一二三"));  // the third character does not fit
  EXPECT_EQ(text(), "\x88\xEA\x93\xF1");
  commit("a");  // nothing fits any more
  EXPECT_EQ(text(), "\x88\xEA\x93\xF1");
  EXPECT_TRUE(press(SDLK_BACKSPACE));
  EXPECT_EQ(text(), "\x88\xEA");
  commit(U(u8"二😀"));  // refused whole: no character of it is taken
  EXPECT_EQ(text(), "\x88\xEA");
  EXPECT_EQ(KivTextEntryGetRefused(), 1);
  commit("b");
  EXPECT_EQ(text(), "\x88\xEA" "b");
  // An initial text over the limit keeps its whole characters only.
  ASSERT_EQ(KivTextEntryOpen("\x88\xEA\x93\xF1\x8E\x4F", 5, 0), 1);
  EXPECT_EQ(text(), "\x88\xEA\x93\xF1");
  EXPECT_EQ(KivTextEntrySetText("\x88\xEA\x93\xF1\x8E\x4F"), 1);
  EXPECT_EQ(text(), "\x88\xEA\x93\xF1");
}

TEST_F(TextEntry, TheDialogTakesEnterOnceAndEscapeCancels) {
  ASSERT_EQ(KivTextEntryOpen("", 254, 1), 1);
  EXPECT_EQ(KivTextEntryRun(), 1);
  // While the input method composes, the keys are its own.
  compose(U(u8"か"));
  EXPECT_TRUE(press(SDLK_RETURN));
  EXPECT_EQ(KivTextEntryRun(), 1);
  commit(U(u8"火"));
  EXPECT_TRUE(press(SDLK_RETURN));
  EXPECT_EQ(KivTextEntryRun(), 2);
  EXPECT_EQ(KivTextEntryRun(), 1) << "Enter is reported once";
  EXPECT_TRUE(press(SDLK_ESCAPE));
  EXPECT_EQ(KivTextEntryRun(), 3);
  KivTextEntryClose();
  EXPECT_EQ(KivTextEntryRun(), 0);
  EXPECT_EQ(KivTextEntryGetText(nullptr, 0), -1);
  // A closed entry takes no events; the plain mode leaves Enter to the game.
  EXPECT_FALSE(press(SDLK_RETURN));
  ASSERT_EQ(KivTextEntryOpen("", 8, 0), 1);
  EXPECT_FALSE(press(SDLK_RETURN));
  EXPECT_FALSE(press(SDLK_ESCAPE));
}

}  // namespace

namespace {

// Where the entry lands on the 1280 x 720 screen: the script places it in
// the units the window's size is read in, whatever the display's pixels.
TEST(TextEntryPlace, ThePlacementMapsOntoTheScreenInTheWindowsUnits) {
  struct Case {
    const char* what;
    KivRect placed;
    int window_width, window_height;
    KivRect expected;
  };
  const Case cases[] = {
      {"a window of the screen's size", {400, 300, 880, 360}, 1280, 720, {400, 300, 880, 360}},
      {"at output scale 2 the size is read in points", {400, 300, 880, 360}, 1280, 720, {400, 300, 880, 360}},
      {"a window of half the size", {200, 150, 440, 180}, 640, 360, {400, 300, 880, 360}},
      {"full screen, the picture 1920 x 1080", {600, 450, 1320, 540}, 1920, 1080, {400, 300, 880, 360}},
      {"no size yet", {1, 2, 3, 4}, 0, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KivRect r = kiv::text_entry_screen_rect(c.placed, c.window_width, c.window_height, 1280, 720);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

}  // namespace
