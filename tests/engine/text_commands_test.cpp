// The message window's commands on the record, run by the real VM in
// process: refusals before text_init and on bad sizes or indexes, speeds,
// speaker colours, the bounded copies into string variables and the
// dictionary queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/vm_harness.h"
#include "text/text.h"

namespace {

using rovel_test::utf8;
using rovel_test::VmHarness;

class TextCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(VmHarness::bind()); }
};

TEST_F(TextCommands, EveryCommandButTextInitNeedsTheWindow) {
  VmHarness h;
  ASSERT_TRUE(h.load(R"(
.entry main
main:   text_set_speed 40
        text_get_time -> R1
        mov U[0], R1
        text_clear
        is_text_visible
        tips_reset
        text_init 0, 0, 0, 100, 100, 0, 0, 0
        text_init 24, 0, 0, 0, 100, 0, 0, 0
        text_init 24, 0, 0, 100, -1, 0, 0, 0
        end
)"));
  h.run();
  for (const char* name : {"text_set_speed", "text_get_time", "text_clear", "is_text_visible", "tips_reset"})
    EXPECT_EQ(h.count(std::string("text initialize error : ") + name), 1) << name;
  EXPECT_EQ(h.count("text_init : invalid size 0, 100, 100, 0"), 1);
  EXPECT_EQ(h.count("text_init : invalid size 24, 0, 100, 0"), 1);
  EXPECT_EQ(h.count("text_init : invalid size 24, 100, -1, 0"), 1);
  EXPECT_EQ(h.ctx().text.initialised, 0);
  EXPECT_EQ(h.ctx().system.text_speed, 0);
}

TEST_F(TextCommands, SettingsSpeakerColoursAndBadIndexes) {
  VmHarness h;
  ASSERT_TRUE(
      h.load(utf8(u8R"(
.entry main
main:   text_init 24, 100, 500, 1001, 150, 100, 460, 0
        text_set_speed 150
        text_get_time -> R1
        mov U[0], R1
        text_set_speed -5
        text_get_time -> R1
        mov U[1], R1
        text_set_speed 40
        text_get_time -> R1
        mov U[2], R1
        enable_voice_cut 1
        is_voice_cut -> R1
        mov U[3], R1
        text_set_color 2, "さくら", 0xFF8080, 0x202020
        text_set_color 16, "x", 1, 2
        text_set_color -1, "x", 1, 2
        text_set_icon 3, none, 0, 0
        text_set_rect 4, 1, 1, 0, 0
        end
)")));
  h.run();
  const rovel::EngineContext& ctx = h.ctx();
  EXPECT_EQ(ctx.text.initialised, 1);
  EXPECT_EQ(ctx.text.width, 1004);  // rounded up to a multiple of 4
  EXPECT_EQ(ctx.text.button_group, -1);
  EXPECT_EQ(h.user(0), 100);
  EXPECT_EQ(h.user(1), 100);
  EXPECT_EQ(h.user(2), 40);
  EXPECT_EQ(h.user(3), 1);
  const uint8_t* e = ctx.system.speaker_colours[2];
  int32_t used, length;
  uint32_t colour, second;
  std::memcpy(&used, e, 4);
  std::memcpy(&colour, e + 4, 4);
  std::memcpy(&second, e + 8, 4);
  std::memcpy(&length, e + 12, 4);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(colour, 0xFF8080u);
  EXPECT_EQ(second, 0x202020u);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 16), 6), "さくら");
  EXPECT_EQ(h.count("over : text_set_color 16"), 1);
  EXPECT_EQ(h.count("over : text_set_color -1"), 1);
  // Nothing was written outside the table.
  EXPECT_EQ(ctx.system.window_alpha_override, 0);
  EXPECT_EQ(h.count("text_set_icon : icon error [3]"), 1);
  EXPECT_EQ(h.count("text_set_rect : invalid param"), 1);
}

TEST_F(TextCommands, GetTextCopiesAtMost254Bytes) {
  VmHarness h;
  ASSERT_TRUE(h.load(R"(
.entry main
main:   text_init 24, 100, 500, 1000, 150, 100, 460, 0
        get_text $1, $2, $3 -> R1
        mov U[0], R1
        get_text $1, $2, U[5] -> R1
        mov U[1], R1
        end
)"));
  // A message longer than a string variable, ending in double-byte text so
  // that the cut falls inside a character.
  // text_init leaves the texts alone.
  rovel::TextRegion& t = h.ctx().text;
  std::string message(253, 'a');
  while (message.size() < 500) message += "あ";
  rovel::text_copy(t.message_text, rovel::kTextMessageSize, message.c_str());
  rovel::text_copy(t.name_text, rovel::kTextNameSize, "なまえ");
  h.run();
  EXPECT_EQ(h.user(0), 1);
  const char* copied = rovel::vm_string_variable(h.ctx(), 0x10000003);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(std::strlen(copied), 253u);  // "あ" would pass 254 bytes
  EXPECT_STREQ(rovel::vm_string_variable(h.ctx(), 0x10000001), "なまえ");
  EXPECT_EQ(h.count("Get Tex : string型以外の型を指定しました。"), 1);
}

TEST_F(TextCommands, DictionaryQueriesCheckTheirEntries) {
  VmHarness h;
  ASSERT_TRUE(
      h.load(utf8(u8R"(
.entry main
main:   text_init 24, 100, 500, 1000, 150, 100, 460, 0
        tips_get_count -> R1
        mov U[0], R1
        tips_search $2 -> R1
        mov U[1], R1
        tips_search "漢字" -> R1
        mov U[9], R1
        tips_get_str 0, $1, 0 -> R1
        mov U[2], R1
        tips_get_str 40, $1, 0 -> R1
        mov U[3], R1
        tips_get_str 0, $1, 3 -> R1
        mov U[4], R1
        tips_get_param 1, 3 -> R1
        mov U[5], R1
        tips_get_param 1, 12 -> R1
        mov U[6], R1
        tips_get_param -1, 0 -> R1
        mov U[7], R1
        tips_get_count -> R1
        mov U[8], R1
        end
)")));
  rovel::TipTable& tips = h.ctx().text.tips;
  rovel::LayoutInput in{1000, 150, 24, 0, 0, 0, 0xFFFFFF, 0, nullptr, &tips};
  rovel::text_layout("<d5>漢字</d>と<d6>漢字</d>", in, nullptr, 0, 0);
  rovel::text_copy(rovel::vm_string_variable(h.ctx(), 0x10000002), 255, "漢字");
  h.run();
  EXPECT_EQ(h.user(0), 1);  // the cursor (2) minus one
  EXPECT_EQ(h.user(1), 1);  // the last entry with that word
  EXPECT_EQ(h.user(2), 5);  // the word number of entry 0
  EXPECT_STREQ(rovel::vm_string_variable(h.ctx(), 0x10000001), "漢字");
  EXPECT_EQ(h.user(3), 0);
  EXPECT_EQ(h.count("tips entry error [40]"), 1);
  EXPECT_EQ(h.user(4), 0);
  EXPECT_EQ(h.count("tips_get_str : [3]バッファ指定ミス"), 1);
  EXPECT_EQ(h.user(5), 120);  // entry 1 ends at 72 + 48
  EXPECT_EQ(h.user(6), 24);   // the window's font size
  EXPECT_EQ(h.user(7), -1);
  EXPECT_EQ(h.user(8), 1);
  EXPECT_EQ(h.user(9), -1);  // only a string variable is searched for
  EXPECT_EQ(h.count("tips_search : string型以外の型を指定しました。"), 1);
}

}  // namespace
