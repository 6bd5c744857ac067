// The player name: set directly by the script, shown for "/n" whole
// characters only, cleared by reset all and kept in the 40-byte save block.
#include "text/player_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "asm/text.h"
#include "common/bytes.h"
#include "context.h"
#include "support/vm_harness.h"
#include "vm/vm.h"

namespace {

using rovel_test::utf8;
using rovel_test::VmHarness;

// Shift-JIS bytes of a UTF-8 text.
std::string sjis(const char8_t* text) {
  std::string out, error;
  EXPECT_TRUE(rovel::assembler::literal_to_game(utf8(text), &out, &error)) << error;
  return out;
}

// Unlike name() in the entry test, this returns all 32 bytes, so the zeros after the name are
// compared as well.
std::string name_bytes(const rovel::PlayerName& p) { return std::string(p.name, sizeof p.name); }

class PlayerNameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  // The refusal's message box answers at once instead of waiting for a player.
  void SetUp() override { setenv("KIV_MSGBOX", "ok", 1); }
  // Each call loads and runs a new program against the same harness context, so the player name
  // carries over between runs.
  void run(const std::string& body) {
    ASSERT_TRUE(vm_.load(".entry main\nmain:\n" + body));
    vm_.run();
  }
  const rovel::PlayerName& name() { return vm_.ctx().player_name; }
  // Matching is by substring, so the bracketed command line and the internal error message are
  // found inside longer printed lines.
  bool printed(int key, const std::string& text) {
    for (const auto& p : vm_.printed())
      if (p.key == key && p.text.find(text) != std::string::npos) return true;
    return false;
  }

  VmHarness vm_;
};

TEST_F(PlayerNameTest, SetDirectlyStoresTheBytesAndTheirLength) {
  struct Case {
    const char* what;
    const char8_t* text;
    const char8_t* expected;  // the name kept afterwards
  };
  // The "33 bytes" case is 1 ASCII byte plus 16 double-byte characters, which is one byte past the
  // 32-byte field. It is refused, and the 花子 set just before it stays.
  const Case cases[] = {
      {"two kanji", u8"太郎", u8"太郎"},
      {"sixteen kanji fill the field", u8"一二三四五六七八九十壱弐参肆伍陸",
       u8"一二三四五六七八九十壱弐参肆伍陸"},
      {"ASCII is taken as it is", u8"Ab", u8"Ab"},
      {"33 bytes are refused", u8"a一二三四五六七八九十壱弐参肆伍陸", u8"花子"},
      {"an empty text empties the name", u8"", u8""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each run first stores 花子, so shorter names show that the field's tail is zeroed. The refused
    // case shows that the earlier name is kept.
    run(utf8(u8R"(
        player_name_set_direct "花子"
        player_name_set_direct ")") +
        utf8(c.text) + R"("
        is_playername -> R1
        mov U[0], R1
)");
    const std::string expected = sjis(c.expected);
    // Length and maximum both become the byte count. For example, 太郎 gives 4.
    EXPECT_EQ(name().length, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(name().maximum, static_cast<int32_t>(expected.size()));
    // The bytes after the name are zeros: nothing of the longer name before.
    EXPECT_EQ(name_bytes(name()), expected + std::string(32 - expected.size(), '\0'));
    EXPECT_EQ(std::string(rovel::player_name_text(vm_.ctx())), expected);
    // A direct set leaves changed at 0, and is_playername writes 0 into U[0], unlike the 1 it
    // gives after a confirmed entry.
    EXPECT_EQ(name().changed, 0);
    EXPECT_EQ(vm_.user(0), 0);
    EXPECT_TRUE(printed(10, "[0]is_playername"));
  }
  // The refused text is an error of the command; the name stays.
  run(utf8(u8"        player_name_set_direct \"a一二三四五六七八九十壱弐参肆伍陸\"\n"));
  EXPECT_TRUE(printed(0, "内部エラー"));
}

TEST_F(PlayerNameTest, ResetAllClearsTheName) {
  run(utf8(u8"        player_name_set_direct \"太郎\"\n"));
  ASSERT_EQ(name().length, 4);
  // Reset all empties the length, the whole field and the shown text.
  rovel::vm_reset_all(vm_.ctx());
  EXPECT_EQ(name().length, 0);
  EXPECT_EQ(name_bytes(name()), std::string(32, '\0'));
  EXPECT_STREQ(rovel::player_name_text(vm_.ctx()), "");
}

// The block: name (32 bytes), length, changed; loading checks before it
// applies and shows only whole characters of the length given.
TEST_F(PlayerNameTest, SaveBlockRoundTripsAndLoadsOnlyWhatItChecked) {
  run(utf8(u8"        player_name_set_direct \"太郎\"\n"));
  rovel::ByteWriter out;
  rovel::player_name_save(vm_.ctx(), out);
  const std::string taro = sjis(u8"太郎");
  // The block is 40 bytes: the 4 name bytes and 28 zeros fill the 32-byte field, then the length 4
  // and changed 0 follow, each as 4 bytes, least significant byte first.
  std::string expected = taro + std::string(28, '\0');
  expected += std::string("\x04\0\0\0\0\0\0\0", 8);
  ASSERT_EQ(out.data(), expected);

  // Builds a block by cutting or zero-padding the name to exactly 32 bytes, then appending the
  // length and changed flag as given. This lets the cases give lengths that do not match the name.
  const auto block = [](const std::string& name, int32_t length, int32_t changed) {
    rovel::ByteWriter w;
    std::string field = name.substr(0, 32);
    field.resize(32, '\0');
    w.bytes(field.data(), 32);
    w.i32(length);
    w.i32(changed);
    return w.data();
  };
  const std::string kanji16 = sjis(u8"一二三四五六七八九十壱弐参肆伍陸");
  std::string cut_lead = std::string(31, 'a') + "\x88";  // a lead byte without its partner
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
    std::string shown;
  };
  // A length of 3 ends inside the second byte pair, so only 2 bytes are shown. The lone lead byte
  // at offset 31 is dropped from the shown text, leaving 31 'a's. Lengths of 33 and -1 and a
  // 39-byte block are refused.
  const Case cases[] = {
      {"the name saved", out.data(), true, taro},
      {"changed flag kept", block(taro, 4, 1), true, taro},
      {"32 bytes without terminator", block(kanji16, 32, 0), true, kanji16},
      {"length short of the name", block(taro, 2, 0), true, taro.substr(0, 2)},
      {"length inside a character", block(taro, 3, 0), true, taro.substr(0, 2)},
      {"a lead byte at the field's end", block(cut_lead, 32, 0), true, std::string(31, 'a')},
      {"length past the field", block(taro, 33, 0), false, ""},
      {"negative length", block(taro, -1, 0), false, ""},
      {"cut short", out.data().substr(0, 39), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is reset to 花子 each time so that the snapshot taken before loading differs from
    // every block.
    run(utf8(u8"        player_name_set_direct \"花子\"\n"));
    const rovel::PlayerName before = name();
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    rovel::ByteReader check(data, c.bytes.size());
    EXPECT_EQ(rovel::player_name_load(vm_.ctx(), check, rovel::BlockLoad::kCheck), c.accepted);
    // The whole struct is compared byte for byte, so a check-mode load must not touch even the
    // changed flag or the maximum.
    EXPECT_EQ(std::memcmp(&before, &name(), sizeof before), 0) << "a check changes nothing";
    rovel::ByteReader apply(data, c.bytes.size());
    EXPECT_EQ(rovel::player_name_load(vm_.ctx(), apply, rovel::BlockLoad::kApply), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(std::memcmp(&before, &name(), sizeof before), 0) << "a refused block changes nothing";
      continue;
    }
    // An accepted block is read to its last byte, so nothing is left for the block after it.
    EXPECT_TRUE(apply.at_end());
    EXPECT_EQ(std::string(rovel::player_name_text(vm_.ctx())), c.shown);
    // The field is restored byte for byte, even past the length. The length-2 case keeps all four
    // 太郎 bytes though only two are shown.
    EXPECT_EQ(std::memcmp(name().name, c.bytes.data(), 32), 0);
    // Offset 36 is the changed flag: 32 bytes of name, then 4 of length.
    EXPECT_EQ(name().changed, static_cast<int32_t>(rovel::load_u32(data + 36)));
    // What loaded saves again byte for byte.
    rovel::ByteWriter again;
    rovel::player_name_save(vm_.ctx(), again);
    // The length is kept as given, not as shown. The length-3 block saves with 3 again.
    EXPECT_EQ(again.data(), c.bytes);
  }
}

}  // namespace
