// The backlog's record of each message, in process: what the message
// commands hand it is kept terminated, and a text too long for its field is
// cut after its last whole character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/vm_harness.h"
#include "text/backlog.h"

namespace {

using rovel_test::VmHarness;

// "あ" in Shift-JIS.
const std::string kA = "\x82\xA0";

TEST(BacklogRecord, TextsAreTerminatedAndCutAtACharacterBoundary) {
  ASSERT_TRUE(VmHarness::bind());
  struct Case {
    const char* what;
    std::string text;
    size_t kept;
  };
  const Case cases[] = {
      {"short", "abc", 3},
      {"254 bytes fit", std::string(254, 'a'), 254},
      {"255 bytes lose the last", std::string(255, 'a'), 254},
      {"far too long", std::string(600, 'b'), 254},
      {"a character across the end", std::string(253, 'a') + kA, 253},
      {"a character just fitting", std::string(252, 'a') + kA + "z", 254},
      {"double-byte only",
       [] {
         std::string t;
         for (int i = 0; i < 200; ++i) t += kA;
         return t;
       }(),
       254},
      {"a lone lead byte at the end", std::string(200, 'a') + "\x82", 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VmHarness h;
    rovel::EngineContext& ctx = h.ctx();
    rovel::backlog_open(ctx);
    rovel::backlog_name(ctx, c.text.c_str());
    rovel::backlog_message(ctx, c.text.c_str());
    rovel::backlog_close(ctx);
    const rovel::BacklogEntry& e = ctx.backlog.entries[0];
    for (const char* field : {e.name, e.message}) {
      const size_t n = strnlen(field, rovel::kBacklogTextSize);
      EXPECT_LT(n, static_cast<size_t>(rovel::kBacklogTextSize)) << "no terminator";
      EXPECT_EQ(n, c.kept);
      EXPECT_EQ(std::string(field, n), c.text.substr(0, c.kept));
    }
    char name[300], message[300], voice[40];
    ASSERT_TRUE(rovel::backlog_newest(ctx, name, sizeof name, message, sizeof message, voice, sizeof voice));
    EXPECT_EQ(std::strlen(message), c.kept);
  }
}

}  // namespace

namespace {

// Refused values say so in the system log: a scroll position outside the
// entries, an icon-sound group that is out of range or not initialised.
TEST(BacklogRecord, RefusedValuesHaveTheirLine) {
  ASSERT_TRUE(VmHarness::bind());
  VmHarness h;
  ASSERT_TRUE(h.load(R"(
.entry main
main:   history_voice_init 1, 0, 0
        history_set_pos 0
        history_set_pos 500
        history_set_pos -1
        history_set_sound 20, none
        history_set_sound 3, none
        end
)"));
  h.run();
  EXPECT_EQ(h.count("history_set_pos : position error [500]"), 1);
  EXPECT_EQ(h.count("history_set_pos : position error [-1]"), 1);
  EXPECT_EQ(h.count("history_set_pos : position error [0]"), 0);
  EXPECT_EQ(h.count("history_set_sound : button group error [20]"), 1);
  EXPECT_EQ(h.count("history_set_sound : button group error [3]"), 1);
}

}  // namespace
