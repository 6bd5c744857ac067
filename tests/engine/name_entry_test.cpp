// The name-entry commands over the platform's text entry, the typed text
// set through the entry as the window thread would: the not-run cases, the
// maximum, the checks that refuse, a confirmed name taken at the end and an
// unconfirmed one left, and reset all closing an open entry.
#include <gtest/gtest.h>

#include <string>

#include "asm/text.h"
#include "common/bytes.h"
#include "text/player_name.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::utf8;
using rovel_test::VmHarness;

// Converts a UTF-8 literal to game bytes with the assembler's own literal conversion. If the
// conversion fails, the test fails with the converter's message, and the function still returns
// whatever it produced.
std::string sjis(const char8_t* text) {
  std::string out, error;
  EXPECT_TRUE(rovel::assembler::literal_to_game(utf8(text), &out, &error)) << error;
  return out;
}

class NameEntry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  // Closing the entry after each test keeps an entry left open by one test from being seen by the
  // next, which matters because typed() and the -1 checks read global entry state.
  void TearDown() override { KivTextEntryClose(); }
  // Wraps the body in a program that starts at main and stops at end. Each test passes true only
  // on its first run. Later runs pass false and depend on the entry and the name kept from the
  // earlier run.
  void run(const std::string& body, bool reset = false) {
    ASSERT_TRUE(vm_.load(".entry main\nmain:\n" + body + "        end\n", reset));
    vm_.run();
  }
  // Both the key and the text must match exactly, so the expected strings must include any prefix
  // such as "[1]".
  bool printed(int key, const std::string& text) const {
    for (const auto& p : vm_.printed())
      if (p.key == key && p.text == text) return true;
    return false;
  }
  // The zeroed 64-byte buffer is large enough for these short names and always leaves a
  // terminator.
  std::string typed() {
    char out[64] = {};
    KivTextEntryGetText(out, sizeof out);
    return out;
  }
  // strnlen is bounded by the field size because a field holding a full 32-byte name has no
  // terminator.
  std::string name() const {
    const rovel::PlayerName& p = vm_.context().player_name;
    return std::string(p.name, strnlen(p.name, sizeof p.name));
  }

  VmHarness vm_;
};

TEST_F(NameEntry, WithoutAnEntryTheCommandsDoNotRun) {
  // No entry has been begun, so check, end and reset each print "not run" instead of acting. R1 is
  // first set to 7 so that the check is seen to write 0 into it.
  run(R"(
        mov R1, 7
        player_name_set_check -> R1
        player_name_set_end
        player_name_reset
        player_name_set_run
)", true);
  EXPECT_EQ(vm_.vm().registers[1], 0);
  EXPECT_TRUE(printed(10, "player_name_set_check not run"));
  EXPECT_TRUE(printed(10, "player_name_set_end not run"));
  EXPECT_TRUE(printed(10, "player_name_reset not run"));
}

TEST_F(NameEntry, ChecksRefuseAndTheConfirmedNameIsTakenAtTheEnd) {
  run(utf8(u8R"(
        player_name_set_direct "名無"
        player_name_set_begin "太郎花", 2, 400, 300, 480, 60, 32
)"), true);
  EXPECT_EQ(typed(), sjis(u8"太郎")) << "two characters: four bytes";
  EXPECT_EQ(vm_.context().player_name.maximum, 4);
  // Refused: a single-byte character, only full-width spaces, nothing; the
  // entry shows the stored name again each time.
  for (const std::string& refused : {sjis(u8"太A"), sjis(u8"　　"), std::string()}) {
    SCOPED_TRACE(refused);
    // The text is set straight into the entry, as the window thread would set it, before each
    // check runs.
    KivTextEntrySetText(refused.c_str());
    // The check's result is copied into S[1] so the test can read it after the run. A 0 there
    // means the text was refused.
    run("        player_name_set_check -> R1\n        mov S[1], R1\n");
    EXPECT_EQ(vm_.context().system_memory[1], 0);
    EXPECT_EQ(typed(), sjis(u8"太郎"));
  }
  KivTextEntrySetText(sjis(u8"一二").c_str());
  // Reset throws away the typed text and puts the stored name back into the entry.
  run("        player_name_reset\n");
  EXPECT_EQ(typed(), sjis(u8"太郎")) << "reset shows the stored name";
  KivTextEntrySetText(sjis(u8"一二").c_str());
  // Check and end run together. The check passes, end takes the confirmed text, and is_playername
  // then reports 1.
  run(R"(
        player_name_set_check -> R1
        mov S[1], R1
        player_name_set_end
        is_playername -> R1
        mov S[2], R1
)");
  EXPECT_EQ(vm_.context().system_memory[1], 1);
  EXPECT_EQ(vm_.context().system_memory[2], 1);
  EXPECT_EQ(name(), sjis(u8"一二"));
  EXPECT_EQ(vm_.context().player_name.length, 4);
  // The bracketed number is the check's result. [0] comes from the refused texts and [1] from the
  // accepted one.
  EXPECT_TRUE(printed(10, "[0]player_name_set_check"));
  EXPECT_TRUE(printed(10, "[1]player_name_set_check"));
  // GetText with no buffer returns -1 only when no entry is open, so this shows that end closed
  // it.
  EXPECT_EQ(KivTextEntryGetText(nullptr, 0), -1) << "the entry is closed";
}

TEST_F(NameEntry, AnUnconfirmedEntryLeavesTheNameAndResetAllClosesIt) {
  run(utf8(u8R"(
        player_name_set_direct "名無"
        player_name_set_begin "名無", 4, 400, 300, 480, 60, 32
        player_name_set_begin "次郎", 4, 400, 300, 480, 60, 32
)"), true);
  EXPECT_EQ(typed(), sjis(u8"次郎")) << "a second begin replaces the open entry";
  KivTextEntrySetText(sjis(u8"三郎").c_str());
  // End runs without a passing check, so the typed text is dropped and the name stays the 4-byte
  // one set directly.
  run("        player_name_set_end\n");
  EXPECT_EQ(vm_.context().player_name.length, 4);
  EXPECT_EQ(std::string(rovel::player_name_text(vm_.context())), sjis(u8"名無")) << "shown name unchanged";
  // What a save keeps is the name shown: a save and a load give it back.
  EXPECT_EQ(name(), sjis(u8"名無")) << "the stored name took the entry's initial text";
  // The name is saved and then loaded in apply mode to show that the shown name survives the round
  // trip.
  rovel::ByteWriter out;
  rovel::player_name_save(vm_.ctx(), out);
  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(out.data().data()), out.data().size());
  ASSERT_TRUE(rovel::player_name_load(vm_.ctx(), in, rovel::BlockLoad::kApply));
  EXPECT_EQ(std::string(rovel::player_name_text(vm_.context())), sjis(u8"名無")) << "after a save and a load";
  run(utf8(u8"        player_name_set_begin \"名無\", 4, 0, 0, 100, 20, 16\n"));
  // A fresh entry is opened so that the reset below has something to close.
  ASSERT_GE(KivTextEntryGetText(nullptr, 0), 0);
  rovel::vm_reset_all(vm_.context());
  EXPECT_EQ(KivTextEntryGetText(nullptr, 0), -1);
  // Reset all both closes the platform entry and sets the context's entry state back to 0.
  EXPECT_EQ(vm_.context().player_name.entry.state, 0);
}

}  // namespace
