// Self-voicing in the real game: switched on by the script or the V key,
// it reads each message aloud (the speaker, then the words; ruby as its
// reading, markup unsaid) and a choice's items when the list opens; a skip
// passes lines unheard. The library's utterances go to a file here
// (KIV_SPEECH_LOG) instead of speech-dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/image.h"
#include "support/scenario_game.h"
#include "support/whole_game.h"

namespace {

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class SelfVoicing : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    rovel::format::Picture sheet(240, 40 * 6, 0xFF808080u);
    rovel::format::GeOptions options;
    options.cell_width = 240;
    options.cell_height = 40;
    std::string bytes, error;
    ASSERT_TRUE(rovel::format::ge_encode(sheet, options, &bytes, &error)) << error;
    game().write("data/BASE.pgd", bytes);
  }
  // What was said, one utterance a line ("+" in front: queued, not cutting
  // the last one short).
  std::vector<std::string> said(const std::string& log) const {
    std::vector<std::string> lines;
    std::string text = rovel_test::read_file(log), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
};

TEST_F(SelfVoicing, MessagesAndChoicesAreReadAloudOnceItIsOn) {
  const std::string log = game().root() + "/speech.txt";
  run(U(u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        player_name_set_direct "ケン"
        self_voicing -1 -> R1
        mov S[1], R1
        text_wa none, "ミナ", "まだ きこえない"
        self_voicing 1 -> R1
        mov S[2], R1
        text_wa none, "ミナ", "<rかんじ>漢字</r>の<c#FF0000>あか</c>、/nさん"
        text_wa none, none, "なまえのない ぎょう"
        set_skip_unread 1
        skip_set 1
        text_wa none, none, "とばされる ぎょう"
        skip_set 0
        set_skip_unread 0
        select_init @BASE, 0xFFFFFF, 0xFFFF00, 0
        select 0
        select_item "いち", &one, 520, 200, 3, 0
        select_item "に", &one, 520, 300, 3, 0
        end_select
one:    mov S[3], 1
        gosub frames, 10
        self_voicing -1 -> R1
        mov S[4], R1
forever: gosub frames, 100000
)") + rovel_test::kFramesProc,
      {}, 120, "at 40 mouse move 640 220\nat 41 mouse down left\nat 42 mouse up left\nat 80 key down V\nat 81 key up V\n",
      {.env = {{"KIV_SPEECH_LOG", log}}});
  EXPECT_EQ(s(1), 0) << err_;  // off at the start
  EXPECT_EQ(s(2), 1);
  EXPECT_EQ(s(3), 1);
  EXPECT_EQ(s(4), 1);  // the V key came later
  const std::vector<std::string> expected = {
      "en|self-voicing on",
      U(u8"ja|ミナ、かんじのあか、ケンさん"),
      U(u8"ja|なまえのない ぎょう"),
      U(u8"ja|いち、に"),
      "en|self-voicing off",
  };
  EXPECT_EQ(said(log), expected);
}

// Without speech-dispatcher the mode still switches and the game plays on;
// switching it on says once, on standard error, why nothing is spoken.
TEST_F(SelfVoicing, WithoutSpeechDispatcherTheReasonIsSaidOnce) {
  run(R"(
.entry main
main:   self_voicing 1 -> R1
        self_voicing 0 -> R1
        self_voicing 1 -> R1
        mov S[1], R1
        gosub frames, 5
        mov S[2], 1
forever: gosub frames, 100000
)" + std::string(rovel_test::kFramesProc),
      {}, 20, "", {.env = {{"KIV_SPEECH_LIBRARY", "libnospeech-here.so.0"}}});
  EXPECT_EQ(s(1), 1) << err_;
  EXPECT_EQ(s(2), 1);
  const std::string line = "self-voicing: speech-dispatcher's library (libnospeech-here.so.0) was not found";
  const size_t first = err_.find(line);
  EXPECT_NE(first, std::string::npos) << err_;
  EXPECT_EQ(err_.find(line, first + 1), std::string::npos) << "said more than once\n" << err_;
}

}  // namespace
