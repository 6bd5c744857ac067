// Conformance programs: scenario sources assembled in the test and run by the
// real VM. Each program leaves its results in user memory, U[k] for check k,
// and the test compares them with what the instruction set defines.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "support/vm_harness.h"

namespace {

using rovel_test::VmHarness;

// Fixture shared by every test in this file, including the VmPrograms tests through inheritance;
// gtest builds a new fixture, and so a new VmHarness, for each test, while bind() runs once per
// suite.
class VmConformance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }

  // Runs a program to its end and compares U[0..] with `expected`. User
  // memory starts out filled with a sentinel, so a check the program never
  // wrote cannot pass as a computed 0; a last instruction appended here must
  // have run, so a program that stops early fails.
  static constexpr int32_t kUnwritten = 0x5EED5EED;
  // Expected values are positional, so expected[k] is checked against U[k]. An entry equal to
  // kUnwritten asserts that the program never wrote that word, as LpushLpopAndLsize does for U[9].
  void run_and_check(const std::string& source, const std::vector<int32_t>& expected) {
    // U[1023] holds the end marker, so conformance programs must leave that word alone.
    constexpr int32_t kDone = 0x600D;
    // The marker store is appended after the source, so it is always the last instruction; sources
    // that end with a label such as "fin:" let a jmp land on it.
    ASSERT_TRUE(vm_.load(source + "\n        mov U[1023], " + std::to_string(kDone) + "\n"));
    // The fill comes after load and before run, so any user memory that load left behind is
    // replaced by the sentinel.
    std::fill(std::begin(vm_.vm().user_memory), std::end(vm_.vm().user_memory), kUnwritten);
    vm_.run();
    // The counter must sit exactly at code_size, one past the appended store, for the program to
    // count as finished.
    EXPECT_EQ(vm_.vm().counter, vm_.vm().code_size) << "the program did not end";
    // A program that yields, restarts or jumps beyond the appended store leaves U[1023] at the
    // sentinel and fails here.
    EXPECT_EQ(vm_.user(1023), kDone) << "the program stopped before its end";
    // Only the first expected.size() words are compared; words beyond that may hold anything.
    for (size_t k = 0; k < expected.size(); ++k)
      EXPECT_EQ(vm_.user(static_cast<int>(k)), expected[k]) << "U[" << k << "]";
  }

  VmHarness vm_;
};

TEST_F(VmConformance, ArithmeticAndLogic) {
  // Traced values: 7+5 = 12, 12-20 = -8, -8*-3 = 24; -7/2 truncates toward zero to -3 and -7 mod 2
  // keeps the dividend's sign as -1; division and mod by 0 leave 9 in place; shl by 33 shifts by
  // 33 & 31 = 1, so 1 becomes 2; not is logical, turning 5 into 0 and 0 into 1.
  run_and_check(R"(
        mov R1, 7
        mov U[0], R1            ; mov
        mov R2, R1
        add R2, 5
        mov U[1], R2            ; add: 12
        sub R2, 20
        mov U[2], R2            ; sub: -8
        mul R2, -3
        mov U[3], R2            ; mul: 24
        mov R3, -7
        div R3, 2
        mov U[4], R3            ; div truncates: -3
        mov R3, -7
        mod R3, 2
        mov U[5], R3            ; mod keeps the sign: -1
        mov R4, 9
        div R4, 0
        mov U[6], R4            ; div by 0: unchanged
        mod R4, 0
        mov U[7], R4            ; mod by 0: unchanged
        mov R5, 0x0F0
        and R5, 0x3C
        mov U[8], R5            ; 0x30
        or R5, 0x101
        mov U[9], R5            ; 0x131
        xor R5, 0x1
        mov U[10], R5           ; 0x130
        mov R6, 1
        shl R6, 33              ; the count is taken & 31
        mov U[11], R6           ; 2
        mov R6, -64
        sar R6, 3
        mov U[12], R6           ; arithmetic: -8
        mov R7, 0x7FFFFFFF      ; read from the constant pool
        add R7, 1
        mov U[13], R7           ; wraps to INT_MIN
        mov R8, R7
        div R8, -1
        mov U[14], R8           ; INT_MIN / -1 wraps instead of trapping
        mod R7, -1
        mov U[15], R7           ; INT_MIN rem -1 = 0
        mov R9, 5
        not R9
        mov U[16], R9           ; 0
        not R9
        mov U[17], R9           ; 1
        mov R10, 12
        neg R10
        mov U[18], R10          ; -12
  )",
                {7, 12, -8, 24, -3, -1, 9, 9, 0x30, 0x131, 0x130, 2, -8, INT_MIN, INT_MIN, 0, 0, 1, -12});
}

TEST_F(VmConformance, ComparisonsAreSignedAndStoreOneOrZero) {
  // Each comparison overwrites its left register with 1 or 0, so R1 is reloaded before every
  // check. lor and land treat any nonzero value as true, so 2 land 3 gives 1 rather than 2.
  run_and_check(R"(
        mov R1, 3
        le R1, 3
        mov U[0], R1            ; le 3,3 = 1
        mov R1, 3
        gt R1, 3
        mov U[1], R1            ; gt 3,3 = 0
        mov R1, -1
        lt R1, 1
        mov U[2], R1            ; signed: -1 < 1
        mov R1, -1
        ge R1, 0
        mov U[3], R1            ; 0
        mov R1, 4
        eq R1, 4
        mov U[4], R1            ; 1
        mov R1, 4
        ne R1, 4
        mov U[5], R1            ; 0
        mov R1, 0
        lor R1, 7
        mov U[6], R1            ; 1
        mov R1, 0
        lor R1, 0
        mov U[7], R1            ; 0
        mov R1, 2
        land R1, 3
        mov U[8], R1            ; 1
        mov R1, 2
        land R1, 0
        mov U[9], R1            ; 0
  )",
                {1, 0, 1, 0, 1, 0, 1, 0, 1, 0});
}

// Traces: with EBP = 100, T[R1+3] and R1 = 2 writes temp[105], read back through R2 = 105;
// C[[10]+R1] reads table word 10, takes 5 from bits 16-27 and adds R1 for table[7] = 107; A[70] is
// 64 + 6, so it writes R6; U[12] copies U[9], which holds 6.
TEST_F(VmConformance, OperandKinds) {
  // Mem.dat: M: words 0..11; word 10 carries 5 in bits 16-27 for kind 7.
  run_and_check(
      R"(
.table M: 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 0x00050000, 111
        mov R1, 2
        mov T[R1], 44           ; kind 5, s = 0: temp[2]
        mov U[0], T[R1]
        mov EBP, 100            ; kind 9
        mov T[R1+3], 55         ; kind 5, s = 3: temp[2 + 3 + 100]
        mov R2, 105
        mov U[1], T[R2]
        mov U[2], C[20+R1]      ; kind 6: table[22] is past Mem.dat: reads 0
        mov U[3], C[3+R1]       ; kind 6: table[5] = 105
        mov U[4], C[[10]+R1]    ; kind 7: table[2 + 5] = 107
        mov U[5], -1            ; 0xFFFFFFFF reads -1
        mov U[6], 0xA0000000    ; the lowest negative immediate
        mov R3, 9
        mov S[R3], 77           ; kind 2: system memory
        mov U[7], S[R3]
        mov A[70], 31           ; kind 3, 64 + n: register n
        mov U[8], R6
        push 5
        push 6
        mov U[9], A[1]          ; kind 3: argument-stack slot 1
        pop R0
        pop R0
        mov U[10], 0x12345678   ; too large for an immediate: from the pool
        mov U[11], $3           ; a string variable reference
        mov U[12], U[9]         ; two constant indexes: R253 and R252
        mov R4, 13
        mov U[R4], 8            ; kind 1 through a register
  )",
      {44, 55, 0, 105, 107, -1, static_cast<int32_t>(0xA0000000), 77, 31, 6, 0x12345678, 0x10000003, 6, 8});
  // Kind-2 stores land in the context's system_memory, so S[R3] with R3 = 9 is visible at index 9.
  EXPECT_EQ(vm_.ctx().system_memory[9], 77);
  // The out-of-range table read printed its message once.
  int errors = 0;
  // Each printed entry adds 1 when its key is 0 and its text contains the message, since the bool
  // converts to 0 or 1.
  for (const auto& p : vm_.printed())
    errors += p.key == 0 && p.text.find("operand out of range") != std::string::npos;
  // One message is expected because C[20+R1] is the only out-of-range operand in the program.
  EXPECT_EQ(errors, 1);
}

}  // namespace

namespace {

using rovel_test::VmHarness;

// Whole programs: jumps, frames and the auxiliary stacks.
class VmPrograms : public VmConformance {};

// Expected values: the loop sums 1..10 to 55; add3 returns 10+20+30 = 60 and also stores it in
// U[2]; order gives 100 - 1 = 99; inner doubles 5 to 10 and outer adds x for 15. U[7] to U[10] are
// 0 because every frame has unwound.
TEST_F(VmPrograms, JumpsSubroutinesAndArguments) {
  run_and_check(R"(
.entry main
main:   mov R1, 0
        mov R2, 0
loop:   add R1, 1
        add R2, R1
        mov R3, R1
        lt R3, 10
        jz done, R3             ; leaves the loop once R1 reaches 10
        jmp loop
done:   mov U[0], R2            ; 1 + ... + 10
        mov R4, &computed
        jmp R4                  ; a computed jump
        mov U[1], 999
computed:
        mov U[1], 1
        gosub add3, 10, 20, 30
        mov U[3], R0
        gosub order, 100, 1     ; the first argument is the lowest: 100 - 1
        mov U[4], R0
        gosub outer, 5
        mov U[6], R0
        enter 0                 ; pushes ESP: every frame is gone again
        pop U[7]
        mov U[8], EBP
        lsize -> R5
        mov U[9], R5
        mov U[10], A[0]         ; the argument stack is back where it was
        jmp fin

proc add3, a, b, c
        mov R0, a
        add R0, b
        add R0, c
        mov U[2], R0
endp

proc order, first, second
        mov R0, first
        sub R0, second
endp

proc outer, x
        mov EBP, 40             ; callers keep their EBP
        gosub inner, x
        mov U[5], R0            ; inner doubled it
        add R0, x               ; x is still L[1] after the nested call
endp

proc inner, y
        mov R0, y
        add R0, y
        return
        mov R0, 0               ; return left already
endp
fin:
)",
                {55, 1, 60, 60, 99, 10, 15, 0, 0, 0, 0});
  // Both stack positions must be back at 0 once every gosub has returned and the enter 0 push has
  // been popped.
  EXPECT_EQ(vm_.vm().argument_pointer, 0);
  EXPECT_EQ(vm_.vm().esp, 0);
}

TEST_F(VmPrograms, LpushLpopAndLsize) {
  // Trace: lpush gives lsize 1; ret through that kind-0 frame continues at back without yielding,
  // leaving lsize 0. waiter stores v = 7, and the handler's lpop 2 removes both frames. Neither
  // 999 nor 998 is ever stored, so U[9] must keep the sentinel.
  run_and_check(R"(
.entry main
main:   lpush &back             ; a frame whose return is the label
        lsize -> R1
        mov U[0], R1
        ret                     ; a kind-0 frame: no yield
        mov U[1], 999
back:   mov U[1], 1
        lsize -> R1
        mov U[2], R1
        gosub waiter, 7         ; a subroutine that is left through a handler
        mov U[9], 999           ; never: the handler dropped this return
        jmp fin
proc waiter, v
        mov U[3], v
        gosub_yield *handler    ; as a button does: a kind-1 frame
        mov U[9], 998
endp
handler:
        lpop 2                  ; drop the handler's frame and waiter's
        lsize -> R1
        mov U[4], R1
        gosub helper            ; its ret also unwinds waiter's (ESP, EBP)
        enter 0
        pop U[5]                ; ESP as before waiter
        mov U[6], A[0]
        mov U[7], EBP
        lpop 0                  ; lpop 0 counts as 1: nothing left to drop
        jmp fin
proc helper
        mov U[8], 8
endp
fin:
)",
                {1, 1, 0, 7, 0, 0, 0, 0, 8, kUnwritten});
  EXPECT_EQ(vm_.vm().argument_pointer, 0);
  // Only the final lpop 0 finds no frame left, so the message appears exactly once.
  EXPECT_EQ(vm_.count("error : lpop non stack"), 1);
}

// Trace: four lpush frames minus lpop 3 leave one, and ret returns to after. It pops (31, 32) and
// then (21, 22), so EBP ends at 22, enter 0 pushes ESP 21, and A[1] still holds the outer pair's
// 12.
TEST_F(VmPrograms, RetAfterLpopUnwindsThePairsOfTheDroppedFrames) {
  // The argument stack holds three (ESP, EBP) pairs as three frames would
  // leave them; lpop 3 makes the next ret pop two of them.
  run_and_check(R"(
        push 11                 ; ESP of the outer pair
        push 12                 ; its EBP
        push 21
        push 22
        push 31
        push 32
        lpush &after
        lpush &after
        lpush &after
        lpush &after
        lpop 3
        ret
after:  mov U[0], EBP            ; the last pair popped stays
        enter 0
        pop U[1]
        mov R1, A[1]            ; the outer pair's EBP
        mov U[2], R1
)",
                {22, 21, 12});
  // Two slots remain: the outer pair's ESP 11 and EBP 12.
  EXPECT_EQ(vm_.vm().argument_pointer, 2);  // the outer pair is still there
  // No unwinds may remain pending after the ret has popped its two pairs.
  EXPECT_EQ(vm_.vm().unwind_count, 0);
}

TEST_F(VmPrograms, KindOneFramesYieldOnReturn) {
  // load and vm_run_slice are called directly because the program must stop partway through. The
  // first slice runs subr and ends at its ret; the second resumes after gosub_yield.
  ASSERT_TRUE(vm_.load(R"(
        gosub_yield *subr
        mov U[1], 1
        jmp fin
subr:   mov U[0], 1
        ret
fin:
)"));
  rovel::vm_run_slice(vm_.ctx());
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 0);  // the slice ended at the ret
  rovel::vm_run_slice(vm_.ctx());
  EXPECT_EQ(vm_.user(1), 1);
}

TEST_F(VmPrograms, RetWithoutAFrameRestartsFromTheStartWithAllAreasReset) {
  // Pass trace: S[R254] counts 1, 2, 3; on the first two passes lt gives 1, jz falls through and
  // ret restarts the program, and on the third pass lt gives 0 and jz reaches stop. That makes two
  // restart messages. R7 = 4 is cleared by each restart, so U[0] reads 0.
  ASSERT_TRUE(vm_.load(R"(
        add S[R254], 1          ; system memory survives a reset
        mov R1, S[R254]
        lt R1, 3
        jz stop, R1
        mov U[5], 9             ; user memory does not
        mov R7, 4
        push 1
        ret
stop:   mov U[0], R7            ; registers were cleared too
)"));
  vm_.run(10);
  // Three passes are counted because system memory survives every restart.
  EXPECT_EQ(vm_.ctx().system_memory[0], 3);
  EXPECT_EQ(vm_.user(5), 0);
  EXPECT_EQ(vm_.user(0), 0);
  EXPECT_EQ(vm_.vm().argument_pointer, 0);
  EXPECT_EQ(vm_.count("[12]戻り先がないので始めから開始します"), 2);
}

TEST_F(VmPrograms, RestartResetsTheAreasAndContinues) {
  // restart clears user memory and the argument stack, yet keeps temp memory, so only T[R254] = 6
  // survives.
  run_and_check(R"(
        mov U[3], 5
        mov T[R254], 6
        push 1
        restart
        mov U[0], U[3]          ; cleared
        mov U[1], T[R254]       ; temp memory is kept
        mov R1, A[0]
        mov U[2], R1
        enter 0
        pop R2
        mov U[4], R2
)",
                // U[3] was cleared with the rest; the pushed 1 is gone; enter
                // pushed ESP, back at 0.
                {0, 6, 0, 0, 0});
  EXPECT_EQ(vm_.vm().argument_pointer, 0);
}

TEST_F(VmPrograms, EndAsksTheGameToEndAndYields) {
  // User memory is not filled with the sentinel here, and words never written are expected to read
  // 0.
  ASSERT_TRUE(vm_.load(R"(
        mov U[0], 1
        end
        mov U[1], 1
        game_end
        mov U[2], 1
)"));
  rovel::vm_run_slice(vm_.ctx());
  // The first slice stops right after end, so the store to U[1] has not yet run.
  EXPECT_EQ(vm_.ends(), 1);
  EXPECT_EQ(vm_.user(1), 0);
  rovel::vm_run_slice(vm_.ctx());
  EXPECT_EQ(vm_.ends(), 2);
  EXPECT_EQ(vm_.user(1), 1);
  EXPECT_EQ(vm_.user(2), 0);
}

// Values 1..64 fill the 64 slots; the 65th push is dropped with a single "stack over" message.
// After pop U[0] takes 64, only 63 of the next 64 pops succeed, and the last one reads 0 and
// reports "not stack".
TEST_F(VmPrograms, ArgumentStackLimits) {
  std::string source;
  for (int k = 0; k < 65; ++k) source += "        push " + std::to_string(k + 1) + "\n";
  source += "        pop U[0]\n";  // the 65th value was dropped: 64 is on top
  for (int k = 0; k < 64; ++k) source += "        pop R1\n";
  source += "        mov U[1], R1\n";  // a pop from the empty stack reads 0
  run_and_check(source, {64, 0});
  EXPECT_EQ(vm_.count("stack over"), 1);
  EXPECT_EQ(vm_.count("not stack"), 1);
  EXPECT_EQ(vm_.vm().argument_pointer, 0);
}

TEST_F(VmPrograms, MemoryStackKeepsTheFirstQuarterOfTempMemory) {
  // Each memory_push saves temp words 0..255 only. The first pop restores T[0] = 10, while T[256]
  // still holds 20 because it was never saved or restored. The second pop brings back 1 and 2, and
  // the third finds the stack empty.
  run_and_check(R"(
        mov T[R254], 1
        mov R1, 255
        mov T[R1], 2
        memory_push
        mov T[R254], 10
        mov R1, 256
        mov T[R1], 20           ; past the slot: not kept
        memory_push
        mov T[R254], 100
        memory_pop              ; as at the second push
        mov U[0], T[R254]
        mov R1, 256
        mov U[1], T[R1]
        memory_pop
        mov U[2], T[R254]
        mov R1, 255
        mov U[3], T[R1]
        memory_pop              ; empty
)",
                {10, 20, 1, 2});
  EXPECT_EQ(vm_.count("pop memory stack none"), 1);
}

// 33 pushes into 32 slots: the count stops at 32, and the extra push prints one overflow message.
// run is used instead of run_and_check because only the count is checked.
TEST_F(VmPrograms, MemoryStackHoldsThirtyTwoSlots) {
  std::string source;
  for (int k = 0; k < 33; ++k) source += "        memory_push\n";
  ASSERT_TRUE(vm_.load(source));
  vm_.run();
  EXPECT_EQ(vm_.vm().memory_stack_count, 32);
  EXPECT_EQ(vm_.count("push memory stack over"), 1);
}

}  // namespace
