// The slice runs the instructions that only compute, move arguments and
// branch in a loop of its own; every other way into the VM (the work loop,
// routines, vm_run_to_call) executes one instruction word at a time. Random
// programs of raw operand words, every operand kind with indexes inside and
// outside their areas, must leave the same areas, counter and messages both
// ways.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "format/bytecode.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::VmHarness;

struct Outcome {
  std::vector<int32_t> cells;  // every operand area, in a fixed order
  std::string table;           // Mem.dat as the program left it
  std::vector<std::string> printed;
  uint32_t counter = 0;
  uint32_t current_word = 0;
  int32_t yield = 0;
};

Outcome outcome_of(VmHarness& h) {
  const rovel::VmRegion& vm = h.vm();
  Outcome o;
  const auto add = [&o](const int32_t* cells, size_t n) { o.cells.insert(o.cells.end(), cells, cells + n); };
  add(vm.registers, std::size(vm.registers));
  add(vm.arguments, std::size(vm.arguments));
  add(vm.user_memory, std::size(vm.user_memory));
  add(vm.temp_memory, std::size(vm.temp_memory));
  add(h.ctx().system_memory, std::size(h.ctx().system_memory));
  add(vm.local_stack, std::size(vm.local_stack));
  for (int32_t v : {vm.argument_pointer, vm.ebp, vm.esp, vm.immediate, vm.void_cell}) o.cells.push_back(v);
  const rovel::Table& t = h.ctx().data.memory;
  o.table.assign(reinterpret_cast<const char*>(t.data), t.size);
  for (const auto& p : h.printed()) o.printed.push_back(std::to_string(p.key) + " " + p.text);
  o.counter = vm.counter;
  o.current_word = vm.current_word;
  o.yield = vm.yield;
  return o;
}

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", v);
  return text;
}

// A program of `.word` instructions with forward jumps only, so that it ends.
struct Generator {
  std::mt19937 random;
  explicit Generator(uint32_t seed) : random(seed) {}

  uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }
  template <typename T>
  T pick(std::initializer_list<T> values) {
    return values.begin()[below(static_cast<uint32_t>(values.size()))];
  }

  // An operand word of any kind; the index registers R0-R15 hold indexes in
  // and out of every area, and some words name registers or slots past
  // their area.
  uint32_t operand() {
    using namespace rovel::format;
    const uint32_t index_register = below(10) == 0 ? pick<uint32_t>({255, 300, 0xFFFF}) : below(16);
    switch (below(11)) {
      case 0:
        return operand_word(kKindRegister, 0,
                            below(8) == 0 ? pick<uint32_t>({254, 255, 256, 0xFFFF}) : below(20));
      case 1:
        return operand_word(kKindArgument, 0,
                            pick<uint32_t>({0, 1, 5, 63, 64, 65, 80, 64 + 254, 64 + 255, 0xFFFF}));
      case 2:
        return operand_word(kKindUser, 0, index_register);
      case 3:
        return operand_word(kKindSystem, 0, index_register);
      case 4:
        return operand_word(kKindTemp, pick<uint32_t>({0, 0, 1, 3, 0xFFF}), index_register);
      case 5:
        return operand_word(kKindTable, pick<uint32_t>({0, 2, 7, 30, 0xFFF}), index_register);
      case 6:
        return operand_word(kKindTableIndirect, pick<uint32_t>({0, 3, 10, 15, 16, 100}), index_register);
      case 7:
        return operand_word(kKindLocal, 0, pick<uint32_t>({0, 1, 2, 5, 600}));
      case 8:
        return operand_word(kKindEbp, 0, 0);
      case 9:
        return below(100);  // a small immediate
      default:
        return pick<uint32_t>({10, 11, 12, 13, 14, 15}) << 28 | below(1u << 28);  // kinds 10-15
    }
  }

  std::string program() {
    using namespace rovel::format;
    std::string s = ".plain\n.table M: ";
    for (int k = 0; k < 16; ++k)
      s += (k ? ", " : "") + hex(below(4) == 0 ? below(0x1000) << 16 | below(8) : below(40));
    s += "\n";
    // The index registers.
    for (uint32_t r = 0; r < 16; ++r) {
      const int32_t value =
          pick<int32_t>({0, 1, 2, 3, 5, 10, 63, 64, 100, 255, 300, 511, 1023, 1024, 4095, 4096, -1, -5});
      s += "        .word " + hex(instruction_word(kOpMov)) + ", " + hex(operand_word(kKindRegister, 0, r)) +
           ", " + hex(static_cast<uint32_t>(value)) + "\n";
    }
    constexpr int kItems = 160;
    std::vector<int> label_at;  // item index before which label L<k> stands
    for (int k = 0; k < kItems; ++k)
      if (below(8) == 0) label_at.push_back(k);
    label_at.push_back(kItems);
    const auto forward_label = [&](int item) -> std::string {
      std::vector<size_t> later;
      for (size_t k = 0; k < label_at.size(); ++k)
        if (label_at[k] > item) later.push_back(k);
      return later.empty() ? "" : "L" + std::to_string(later[below(static_cast<uint32_t>(later.size()))]);
    };
    const uint32_t binary[] = {kOpMov, kOpAdd, kOpSub, kOpMul, kOpDiv, kOpAnd,  kOpOr,  kOpXor, kOpEq, kOpNe,
                               kOpLe,  kOpGe,  kOpLt,  kOpGt,  kOpLor, kOpLand, kOpMod, kOpShl, kOpSar};
    size_t next_label = 0;
    for (int item = 0; item < kItems; ++item) {
      while (next_label < label_at.size() && label_at[next_label] == item)
        s += "L" + std::to_string(next_label++) + ":\n";
      const uint32_t choice = below(20);
      std::string line;
      if (choice < 11) {
        line = ".word " + hex(instruction_word(binary[below(std::size(binary))])) + ", " + hex(operand()) +
               ", " + hex(operand());
      } else if (choice == 11 || choice == 12) {
        const std::string label = forward_label(item);
        line = label.empty() ? "nop" : "jz " + label + ", #" + hex(operand());
      } else if (choice == 13) {
        const std::string label = forward_label(item);
        line = label.empty() ? "nop" : "jmp " + label;
      } else if (choice == 14 || choice == 15) {
        line = ".word " + hex(instruction_word(kOpPush)) + ", " + hex(operand());
      } else if (choice == 16) {
        line = ".word " + hex(instruction_word(kOpPop)) + ", " + hex(operand());
      } else if (choice == 17) {
        // Instructions the slice leaves to execute_word, mixed in.
        line = ".word " + hex(instruction_word(pick<uint32_t>({kOpNot, kOpNeg}))) + ", " +
               hex(pick<uint32_t>({1, 2, 17, 255, 0x10002}));
      } else if (choice == 18) {
        line = ".word " + hex(instruction_word(pick<uint32_t>({kOpEnter, kOpLeave}))) + ", " + hex(below(4));
      } else {
        line = pick<std::string>({"nop", ".word 0x00020001", ".word 0x00010000", ".word 0x00010063"});
      }
      s += "        " + line + "\n";
    }
    while (next_label < label_at.size()) s += "L" + std::to_string(next_label++) + ":\n";
    // Some programs end inside an instruction.
    switch (below(4)) {
      case 0:
        s += "        .word " + hex(instruction_word(pick<uint32_t>({kOpAdd, kOpJz}))) + ", " +
             hex(operand()) + "\n";
        break;
      case 1:
        s += "        .word " + hex(instruction_word(pick<uint32_t>({kOpPush, kOpJmp, kOpMov}))) + "\n";
        break;
      default:
        break;
    }
    return s;
  }
};

class VmPaths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
};

TEST_F(VmPaths, SliceAgreesWithOneInstructionAtATime) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Generator g(seed);
    const std::string source = g.program();
    rovel::assembler::Program program;
    std::vector<rovel::assembler::Error> errors;
    ASSERT_TRUE(rovel::assembler::assemble(source, "paths.rvs", &program, &errors))
        << (errors.empty() ? "" : errors[0].text()) << "\n"
        << source;
    // Some programs have a label whose address is past the code or not on a
    // word: a jump there stops the script.
    std::string points = program.point_table;
    const uint32_t labels = static_cast<uint32_t>((points.size() - 16) / 4);
    if (labels > 0 && g.below(4) == 0) {
      const uint32_t label = 1 + g.below(labels);
      const uint32_t address = g.below(2) ? static_cast<uint32_t>(program.script.size()) : 2u;
      std::memcpy(&points[points.size() - 4 * label], &address, 4);
    }
    const auto run = [&](bool slice) {
      VmHarness h;
      h.load_files(program.script, program.file_table, program.text_table, program.mem_table, points);
      if (slice) {
        h.run();
      } else {
        uint32_t code = 0, result = 0;
        while (rovel::vm_run_to_call(h.ctx(), &code, &result))
          ADD_FAILURE() << "a program without calls called";
      }
      EXPECT_EQ(h.vm().counter, h.vm().code_size);
      return outcome_of(h);
    };
    const Outcome reference = run(false);
    const Outcome sliced = run(true);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + source);
    ASSERT_EQ(sliced.printed, reference.printed);
    ASSERT_EQ(sliced.cells, reference.cells);
    ASSERT_EQ(sliced.table, reference.table);
    ASSERT_EQ(sliced.counter, reference.counter);
    ASSERT_EQ(sliced.current_word, reference.current_word);
    ASSERT_EQ(sliced.yield, reference.yield);
  }
}

// The slice keeps the newest script point at hand; a command that releases
// it (here effect_stop ending a shake's wait) lets the same slice run on
// through its counter.
TEST_F(VmPaths, ReleasedScriptPointNoLongerHoldsTheSlice) {
  VmHarness h;
  ASSERT_TRUE(h.load(R"(
        shake 0, 4, 1000, 0     ; waits at `point`
point:  mov U[0], 1
        jmp fin
release:
        effect_stop 1, 0
        mov U[1], 1
        jmp point
fin:
)"));
  h.ctx().system.effects_enabled = 1;
  rovel::vm_run_slice(h.ctx());
  rovel::VmRegion& vm = h.vm();
  ASSERT_EQ(vm.script_point_count, 1);
  ASSERT_EQ(vm.counter, 12 + h.label_offset("point"));
  rovel::vm_run_slice(h.ctx());
  EXPECT_EQ(h.user(0), 0) << "the point holds the slice";
  // A routine of the same slice releases it and comes back to it.
  vm.counter = 12 + h.label_offset("release");
  rovel::vm_run_slice(h.ctx());
  EXPECT_EQ(vm.script_point_count, 0);
  EXPECT_EQ(h.user(1), 1);
  EXPECT_EQ(h.user(0), 1);
  EXPECT_EQ(vm.counter, vm.code_size);
}

}  // namespace
