// The command catalogue: every command of every group with its code, how
// dispatch treats codes outside it, the commands still waiting for their
// subsystem, and the VM's own small commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "support/vm_harness.h"
#include "vm/catalogue.h"

namespace {

using rovel_test::VmHarness;

class Catalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  VmHarness vm_;
};

TEST(CommandCatalogue, ListsEveryCommandOfGroupsTwoToTwentyThree) {
  // Group sizes (entries of each handler table) and command counts.
  const std::map<int, std::pair<int, int>> groups = {
      {2, {44, 44}},  {3, {59, 56}}, {4, {16, 16}},  {5, {15, 15}},  {6, {11, 11}},  {7, {11, 11}},
      {8, {33, 32}},  {9, {56, 56}}, {10, {38, 35}}, {11, {8, 8}},   {12, {3, 3}},   {13, {27, 27}},
      {14, {17, 17}}, {15, {8, 8}},  {16, {6, 6}},   {17, {35, 34}}, {18, {93, 91}}, {19, {4, 4}},
      {20, {2, 2}},   {21, {3, 3}},  {22, {2, 2}},   {23, {3, 3}},
  };
  std::map<int, int> counted;
  std::set<std::string> names;
  std::set<uint32_t> codes;
  std::string unbuilt;
  int unbuilt_count = 0;
  for (const rovel::CommandInfo& c : rovel::command_catalogue()) {
    ++counted[c.group];
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_TRUE(codes.insert(c.code()).second) << c.name;
    EXPECT_EQ(rovel::find_command(c.code()), &c);
    EXPECT_EQ(rovel::find_command(c.name), &c);
    EXPECT_EQ(std::strspn(c.roles, "vtmflaodx"), std::strlen(c.roles)) << c.name;
    if (!c.handler) {
      unbuilt += std::string(unbuilt.empty() ? "" : " ") + c.name;
      ++unbuilt_count;
    }
  }
  for (int g = 0; g < rovel::kCommandGroupCount; ++g) {
    const auto it = groups.find(g);
    EXPECT_EQ(rovel::command_group_size(g), it == groups.end() ? 0 : it->second.first) << "group " << g;
    EXPECT_EQ(counted[g], it == groups.end() ? 0 : it->second.second) << "group " << g;
  }
  EXPECT_EQ(names.size(), 484u);
  // The commands whose subsystem has not landed yet, for the record.
  std::printf("%d of %zu commands not built yet: %s\n", unbuilt_count, names.size(), unbuilt.c_str());
  RecordProperty("unbuilt_commands", unbuilt);
  EXPECT_LT(unbuilt_count, 484);
}

TEST(CommandCatalogue, CodesAndArgumentLists) {
  struct Expect {
    const char* name;
    uint32_t code;
    const char* roles;
  } cases[] = {
      {"bgm_play", 0x00040000, "vfvvvvv"},
      {"text", 0x00020002, "ftmv"},
      {"select_item", 0x00060002, "tlvvvv"},
      {"end_select", 0x00060003, ""},
      {"btn_set", 0x00080003, "vvflllv"},
      {"lsize", 0x00090035, ""},
      {"lpop", 0x00090018, "v"},
      {"gosub_yield", 0x00120051, "a"},
      {"work_process_begin", 0x0012001C, ""},
      {"wsprint", 0x00120009, "dtvvvvvvvv"},
      {"debug_printf", 0x000F0004, "tvvvvvvv"},
      {"string", 0x00120006, "x"},
      {"strcpy", 0x0012003A, "dtv"},
      {"get_date", 0x0009000D, "ooo"},
      {"create_message", 0x00170000, "l"},
      {"run", 0x00160000, "vvv"},
      {"check_access", 0x0012000C, "ffffffff"},
      {"action_circle2", 0x00110022, "vvvvvvvvvvv"},
  };
  for (const Expect& e : cases) {
    const rovel::CommandInfo* c = rovel::find_command(e.name);
    ASSERT_NE(c, nullptr) << e.name;
    EXPECT_EQ(c->code(), e.code) << e.name;
    EXPECT_STREQ(c->roles, e.roles) << e.name;
  }
  // Codes outside the catalogue: an empty group, an empty entry, past a group.
  for (uint32_t code : {0x00000005u, 0x00010000u, 0x00030000u, 0x00160002u, 0x00180000u, 0xFFFF0000u})
    EXPECT_EQ(rovel::find_command(code), nullptr) << std::hex << code;
}

TEST_F(Catalogue, CodesOutsideTheCatalogueFailWithTheInternalError) {
  ASSERT_TRUE(vm_.load(R"(
        call 0x00000005, R0
        call 0x00030000, R0
        call 0x00160002, R0
        mov U[0], 1
)"));
  vm_.run();
  EXPECT_EQ(vm_.user(0), 1);  // the script went on
  EXPECT_EQ(vm_.count("[28]内部エラー code = [0x00000005]"), 1);
  EXPECT_EQ(vm_.count("[40]内部エラー code = [0x00030000]"), 1);
  EXPECT_EQ(vm_.count("[52]内部エラー code = [0x00160002]"), 1);
}

TEST_F(Catalogue, WordsThatAreNoInstructionAreSkipped) {
  ASSERT_TRUE(vm_.load(R"(
        .word 0x00020001
        .word 0x00010000        ; opcode 0
        .word 0x00010022        ; opcode 34
        mov U[0], 1
)"));
  vm_.run();
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.count("[20]内部コマンドエラー1 code = [0x00020001]"), 2);  // levels 0 and 10
  EXPECT_EQ(vm_.count("[24]内部エラー code = [0x00010000]"), 1);
  EXPECT_EQ(vm_.count("[28]内部エラー code = [0x00010022]"), 1);
}

TEST_F(Catalogue, UnbuiltCommandsPopTheirArgumentsAndTraceThemInOrder) {
  ASSERT_TRUE(vm_.load(R"(
        mov R5, 9
        bgm_play 0, @BGM01, 1, 2, 3, 4, 5 -> R5
        sp_set_pos 1, -2
        mov U[0], R5            ; no value: the result register is untouched
)"));
  vm_.run();
  EXPECT_EQ(vm_.vm().argument_pointer, 0);
  EXPECT_EQ(vm_.user(0), 9);
  EXPECT_EQ(vm_.count("bgm_play 0, 1, 1, 2, 3, 4, 5"), 1);
  EXPECT_EQ(vm_.count("sp_set_pos 1, -2"), 1);
}

TEST_F(Catalogue, StringVariables) {
  ASSERT_TRUE(
      vm_.load(rovel_test::utf8(u8R"(
        string 0 -> R1
        string 0 -> R2
        strcpy R1, "ミナ", -1
        strcat R1, "です"
        strcpy R2, "abcdef", 3
        is_string R2 -> R3
        mov U[0], R3
        is_string 5 -> R3
        mov U[1], R3
        mov U[2], R1
        strcpy $5, R1, 2         ; a string variable as the text
        push -1                  ; destination 5 is no string variable
        push "x"
        push 5
        call strcpy, R0
        mov R4, 254
loop:   strcat $6, "z"           ; a variable holds at most 254 characters
        sub R4, 1
        jz full, R4
        jmp loop
full:   strcat $6, "overflow"
)")));
  vm_.run();
  EXPECT_STREQ(vm_.vm().strings[0], "ミナです");
  EXPECT_STREQ(vm_.vm().strings[1], "abc");
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 0);
  EXPECT_EQ(vm_.user(2), 0x10000000);
  EXPECT_STREQ(vm_.vm().strings[5], "\x83\x7E");  // the first two bytes: one double-byte character
  EXPECT_EQ(vm_.count("strcpy : string型以外の型を指定しました。"), 1);
  EXPECT_EQ(std::strlen(vm_.vm().strings[6]), 254u);
  EXPECT_EQ(vm_.vm().string_ring, 2);
}

TEST_F(Catalogue, ValueCommands) {
  ASSERT_TRUE(vm_.load(R"(
        mov U[9], 5
        user_memory_clear
        mov R9, U[9]
        abs -5 -> R1
        mov U[0], R1
        abs 0x7FFFFFFF -> R1
        mov U[1], R1
        return_true -> R1
        mov U[2], R1
        return_false -> R1
        mov U[3], R1
        mov EBP, 33
        get_ebp -> R1
        mov U[4], R1
        random 4, 4 -> R1         ; a span of one value
        mov U[5], R1
        random 7, 6 -> R1         ; an empty span gives the first bound
        mov U[6], R1
        mov U[7], R9
)"));
  vm_.run();
  const int32_t expected[] = {5, 0x7FFFFFFF, 1, 0, 33, 4, 7, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(vm_.user(k), expected[k]) << "U[" << k << "]";
}

TEST_F(Catalogue, ReferencesResolveThroughTheTables) {
  ASSERT_TRUE(
      vm_.load(rovel_test::utf8(u8R"(
        mov U[0], "はじめまして"
        mov U[1], @BG01
        strcpy $2, "bg01", -1
)")));
  vm_.run();
  uint8_t buffer[64];
  rovel::resolve_text_reference(vm_.ctx(), buffer, static_cast<uint32_t>(vm_.user(0)), sizeof(buffer));
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 4), "はじめまして");
  rovel::resolve_text_reference(vm_.ctx(), buffer, 0x0FFFFFFF, sizeof(buffer));
  EXPECT_EQ(buffer[4], 0);
  char name[32];
  rovel::resolve_file_reference(vm_.ctx(), name, static_cast<uint32_t>(vm_.user(1)), false);
  EXPECT_STREQ(name, "BG01");
  rovel::resolve_file_reference(vm_.ctx(), name, 0x10000002, false);  // a string variable, upper-cased
  EXPECT_STREQ(name, "BG01");
  rovel::resolve_file_reference(vm_.ctx(), name, 0x10000099, false);  // no such variable
  EXPECT_EQ(name[0], 0);
  ASSERT_NE(rovel::vm_markup_cell(vm_.ctx(), 'm', 1), nullptr);
  EXPECT_EQ(*rovel::vm_markup_cell(vm_.ctx(), 'm', 1), vm_.user(1));
  EXPECT_EQ(rovel::vm_markup_cell(vm_.ctx(), 'f', 3), &vm_.ctx().system_memory[3]);
  EXPECT_EQ(rovel::vm_markup_cell(vm_.ctx(), 't', 4095), &vm_.vm().temp_memory[4095]);
  EXPECT_EQ(rovel::vm_markup_cell(vm_.ctx(), 't', 4096), nullptr);
  EXPECT_EQ(rovel::vm_markup_cell(vm_.ctx(), 'x', 0), nullptr);
}

}  // namespace
