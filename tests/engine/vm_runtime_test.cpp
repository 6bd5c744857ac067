// The VM as the engine frame drives it: operand decoding at the word level,
// script points, the script thread, messages, the work-process mode on a
// second thread under the render lock, and the exit handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/vm_harness.h"
#include "vm/catalogue.h"
#include "vm/internal.h"
#include "vm/save.h"

namespace {

using rovel_test::VmHarness;

// Each test gets a fresh harness in vm_, and ctx() hands out that harness's engine context, so
// state written by one test never reaches the next.
class VmRuntime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  rovel::EngineContext& ctx() { return vm_.ctx(); }
  VmHarness vm_;
};

TEST_F(VmRuntime, OperandWordsAddressTheirCells) {
  ASSERT_TRUE(vm_.load(".table M: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00050000\n"));
  rovel::VmRegion& vm = vm_.vm();
  vm.registers[3] = 2;
  vm.ebp = 100;
  vm.esp = 10;
  // The low field names index register R3, which holds 2, and the middle field s = 3 adds to EBP,
  // so the cell is temp_memory[100 + 3 + 2] = temp_memory[105].
  EXPECT_EQ(rovel::decode_operand(ctx(), 0x50030003), &vm.temp_memory[105]);  // s = 3, EBP = 100, R = 2
  EXPECT_EQ(rovel::decode_operand(ctx(), 0x50000003), &vm.temp_memory[2]);    // s = 0 ignores EBP
  const int32_t* table = reinterpret_cast<const int32_t*>(ctx().data.memory.data + 16);
  // The table cells start 16 bytes into the memory table's data. The middle field 0x0A names
  // table[10] = 0x00050000, whose high half 5 is added to R3's value 2, giving cell 7.
  EXPECT_EQ(rovel::decode_operand(ctx(), 0x700A0003), table + 7);           // table[2 + (table[10] >> 16)]
  // Kind 8 counts down from ESP: with ESP = 10, an offset of 1 lands on local_stack[9].
  EXPECT_EQ(rovel::decode_operand(ctx(), 0x80000001), &vm.local_stack[9]);  // just below the top
  EXPECT_EQ(rovel::decode_operand(ctx(), 0x90000000), &vm.ebp);
  EXPECT_EQ(rovel::decode_operand(ctx(), 0x30000005), &vm.arguments[5]);
  // Argument-kind indexes of 64 and above reach the registers instead, so 64 + 7 is R7.
  EXPECT_EQ(rovel::decode_operand(ctx(), 0x30000000 + 64 + 7), &vm.registers[7]);
  // User and system kinds take their index from the register named in the low field: R3 holds 2.
  EXPECT_EQ(rovel::decode_operand(ctx(), 0x10000003), &vm.user_memory[2]);
  EXPECT_EQ(rovel::decode_operand(ctx(), 0x20000003), &ctx().system_memory[2]);
  // A word whose top nibble is 10 to 15 reads back as the whole word taken as a signed value:
  // 0xFFFFFFFF is -1, and 0xA0000000 is -1610612736.
  EXPECT_EQ(*rovel::decode_operand(ctx(), 0xFFFFFFFF), -1);
  EXPECT_EQ(*rovel::decode_operand(ctx(), 0xA0000000), -1610612736);
  // All immediates share one cell: of two, both read the second.
  int32_t* a = rovel::decode_operand(ctx(), 5);
  int32_t* b = rovel::decode_operand(ctx(), 7);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*a, 7);
}

TEST_F(VmRuntime, OperandsOutsideTheirAreaReadZeroAndWriteNothing) {
  ASSERT_TRUE(vm_.load(""));
  rovel::VmRegion& vm = vm_.vm();
  // Each row is an operand word plus the value put in R1, the register that its index comes from.
  struct Case {
    uint32_t word;
    int32_t index;  // the register value used as the index
  } cases[] = {
      {0x10000001, 1024},         {0x10000001, -1}, {0x20000001, 1024},    {0x50000001, 4096},
      {0x50010001, 4095},         {0x60000001, 11}, {0x700B0001, 0},       {0x40000000 + 255, 0},
      {0x30000000 + 64 + 255, 0}, {0x80000001, 0},  {0x10000000 + 300, 0},
  };
  for (const Case& c : cases) {
    vm.registers[1] = c.index;
    // With ESP at 0, the local word 0x80000001 reaches one cell below the stack's bottom.
    vm.esp = 0;
    // The message count is taken before each decode so that the checks below see this case's own
    // message.
    const size_t before = vm_.printed().size();
    int32_t* cell = rovel::decode_operand(ctx(), c.word);
    EXPECT_EQ(cell, &vm.void_cell) << std::hex << c.word;
    EXPECT_EQ(*cell, 0);
    *cell = 99;  // lost
    // A fresh decode reads 0 again, so the 99 written into the void cell does not carry over to
    // the next out-of-range read.
    EXPECT_EQ(*rovel::decode_operand(ctx(), c.word), 0);
    // Each out-of-range decode adds at least one message, and its key is 0.
    EXPECT_GT(vm_.printed().size(), before);
    EXPECT_EQ(vm_.printed().back().key, 0);
  }
}

TEST_F(VmRuntime, ScriptPointsHoldTheSliceBeforeTheirInstruction) {
  ASSERT_TRUE(vm_.load(R"(
        mov U[0], 1
point:  mov U[1], 1
)"));
  rovel::VmRegion& vm = vm_.vm();
  const uint32_t start = vm.counter;
  // Counters count from the start of the script, whose code starts 12 bytes in, so a label's
  // counter is 12 plus its offset.
  vm.counter = 12 + vm_.label_offset("point");
  // The push returns the counter it recorded, which is where the point will hold the slice.
  EXPECT_EQ(rovel::vm_script_point_push(ctx()), static_cast<int32_t>(vm.counter));
  vm.counter = start;
  rovel::vm_run_slice(ctx());
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 0);
  // A second slice runs nothing, because the point still stands before mov U[1].
  rovel::vm_run_slice(ctx());
  EXPECT_EQ(vm_.user(1), 0);
  rovel::vm_script_point_pop(ctx());
  rovel::vm_run_slice(ctx());
  EXPECT_EQ(vm_.user(1), 1);
  // Popping an empty stack logs once, prefixed with the current counter in brackets.
  rovel::vm_script_point_pop(ctx());
  EXPECT_EQ(vm_.count("[" + std::to_string(vm.counter) + "]script point pop stack none"), 1);
}

TEST_F(VmRuntime, ThirtyThirdScriptPointIsRefused) {
  ASSERT_TRUE(vm_.load("nop\n"));
  // Pushes 1 to 32 are accepted and return a counter; push 33 returns -1 and logs with counter 12,
  // the start of the code.
  for (int k = 0; k < 32; ++k) EXPECT_GE(rovel::vm_script_point_push(ctx()), 0);
  EXPECT_EQ(rovel::vm_script_point_push(ctx()), -1);
  EXPECT_EQ(vm_.count("[12]script point push stack over"), 1);
}

TEST_F(VmRuntime, ScriptWhoseStartIsItsEndRunsNothing) {
  ASSERT_TRUE(vm_.load(".entry fin\n        mov U[0], 1\nfin:\n"));
  EXPECT_EQ(vm_.vm().counter, vm_.vm().code_size);
  // The start equals code_size, so the slice returns at once without running mov U[0].
  EXPECT_EQ(rovel::vm_run_slice(ctx()), 1);
  EXPECT_EQ(vm_.user(0), 0);
}

TEST_F(VmRuntime, SceneSkipRunsThroughYieldsButNotScriptPoints) {
  ASSERT_TRUE(vm_.load(R"(
        gosub_yield *pause      ; its ret yields
        add U[0], 1
        wait_frame
        add U[0], 1
        work_process_begin      ; refused during a skip
        add U[0], 1
point:  add U[1], 1
        jmp fin
pause:  ret
fin:
)"));
  ctx().interaction.scene_skip = 1;
  ASSERT_EQ(rovel::vm_input_state(ctx()) & rovel::kInputSceneSkip, rovel::kInputSceneSkip);
  rovel::VmRegion& vm = vm_.vm();
  // No script point is made while skipping, and a polling wait does not rewind.
  const uint32_t start = vm.counter;
  vm.counter = 12 + vm_.label_offset("point");
  // While skipping, the push is refused, so the count stays 0 and no point will hold the slice.
  rovel::vm_script_point_push(ctx());
  EXPECT_EQ(vm.script_point_count, 0);
  // During a skip, vm_rewind_call leaves the counter where it was.
  rovel::vm_rewind_call(ctx());
  EXPECT_EQ(vm.counter, 12 + vm_.label_offset("point"));
  vm.counter = start;
  // attached is static because the hook must be a lambda without captures, so that it converts to
  // a plain function pointer.
  static int attached;
  attached = 0;
  rovel::VmPlatform& p = rovel::vm_platform();
  // The platform hook is saved and restored so that later tests see the original attach_work.
  const auto saved = p.attach_work;
  p.attach_work = [](KivCallProc, int) { return ++attached; };
  // The ret of gosub_yield and wait_frame both give way to the skip, so one slice runs all three
  // adds and the point label's add.
  EXPECT_EQ(rovel::vm_run_slice(ctx()), 1);  // one slice to the end
  p.attach_work = saved;
  EXPECT_EQ(vm_.user(0), 3);
  EXPECT_EQ(vm_.user(1), 1);
  EXPECT_EQ(vm.counter, vm.code_size);
  // The work mode is refused without ever calling attach_work, and the mode flag stays 0.
  EXPECT_EQ(attached, 0);
  EXPECT_EQ(vm.work_process, 0);
  // A script point made before the skip still stops it.
  ctx().interaction.scene_skip = 0;
  ASSERT_TRUE(vm_.load(R"(
        add U[0], 1
point:  add U[1], 1
)"));
  vm.counter = 12 + vm_.label_offset("point");
  rovel::vm_script_point_push(ctx());
  vm.counter = vm.start;
  ctx().interaction.scene_skip = 1;
  // The skip runs add U[0] but stops at the point pushed before it.
  rovel::vm_run_slice(ctx());
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 0);
}

TEST_F(VmRuntime, ThreadRunsAheadOfTheMainScriptEveryFrame) {
  ASSERT_TRUE(vm_.load(R"(
.entry main
main:   lpush &never            ; a key-2 frame the thread's ret must not take
        create_thread &tick
again:  add U[1], 1
        gosub_yield *pause      ; one frame
        jmp again
pause:  ret
tick:   add U[0], 1
        mov U[2], U[1]          ; what the main script had done before this frame
        ret                     ; back to the main script, yielding
never:  mov U[9], 1
)"));
  // Frame 1 runs create_thread and the first add U[1]; in frames 2 to 4 the thread ticks before
  // the main script, so at frame 4 it copies U[1] = 3 and then main adds to 4.
  for (int frame = 0; frame < 4; ++frame) rovel::vm_frame_step(ctx());
  // The first frame starts the thread from the main script's own slice.
  EXPECT_EQ(vm_.user(0), 3);
  EXPECT_EQ(vm_.user(1), 4);
  EXPECT_EQ(vm_.user(2), 3);
  // The thread's ret yields back without taking the lpush frame, so never is not reached and that
  // frame stays on the return list.
  EXPECT_EQ(vm_.user(9), 0);
  EXPECT_EQ(vm_.vm().thread.nesting, 0);
  EXPECT_EQ(KivListGetDataCount(vm_.vm().returns, rovel::kReturnKeyFrame), 1);
}

TEST_F(VmRuntime, ThreadCanBeDisabledAndEnded) {
  ASSERT_TRUE(vm_.load(R"(
        create_thread &tick
        thread_enable 0
loop:   gosub_yield *pause
        jmp loop
pause:  ret
tick:   add U[0], 1
        ret
)"));
  rovel::vm_frame_step(ctx());
  rovel::vm_frame_step(ctx());
  EXPECT_EQ(vm_.user(0), 0);
  // Setting the enabled flag directly lets the thread tick again on the next frame.
  vm_.vm().thread.enabled = 1;
  rovel::vm_frame_step(ctx());
  EXPECT_EQ(vm_.user(0), 1);
  // After the dispatched command the thread no longer ticks, and its active flag reads 0.
  rovel::dispatch_command(ctx(), 0x00150001);  // exit_thread
  rovel::vm_frame_step(ctx());
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.vm().thread.active, 0);
}

TEST_F(VmRuntime, PostedMessagesRunTheHandler) {
  ASSERT_TRUE(vm_.load(R"(
        create_message &handler
loop:   add U[5], 1
        gosub_yield *pause
        jmp loop
pause:  ret
handler:
        get_message -> R1
        mov U[0], R1
        get_message_param R1 -> R2
        mov U[1], R2
        get_message -> R3
        mov U[2], R3
        ret                     ; a kind-2 frame: yields back to the script
)"));
  rovel::vm_frame_step(ctx());
  EXPECT_EQ(vm_.user(5), 1);
  // Message kind 3 with parameter 77 is queued for the next frame.
  rovel::vm_post_message(ctx(), 3, 77);
  rovel::vm_frame_step(ctx());
  EXPECT_EQ(vm_.user(0), 3);
  EXPECT_EQ(vm_.user(1), 77);
  // Only one message was pending, so the second get_message yields -1.
  EXPECT_EQ(vm_.user(2), -1);
  EXPECT_EQ(vm_.user(5), 1);  // the handler took the whole frame
  EXPECT_EQ(vm_.vm().messages.pending, 0);
  // With the message handled, the next frame resumes the script's loop.
  rovel::vm_frame_step(ctx());
  EXPECT_EQ(vm_.user(5), 2);
}

TEST_F(VmRuntime, MessagesWithoutAHandlerWait) {
  ASSERT_TRUE(vm_.load("loop: add U[0], 1\n        gosub_yield *pause\n        jmp loop\npause: ret\n"));
  rovel::vm_post_message(ctx(), 0, 1);
  rovel::vm_frame_step(ctx());
  EXPECT_EQ(vm_.user(0), 1);
  // With no handler set, the message stays pending in slot 0 while the script runs as usual.
  EXPECT_EQ(vm_.vm().messages.pending, 1);
  EXPECT_EQ(vm_.vm().messages.slots[0].posted, 1);
}

TEST_F(VmRuntime, KeyPushLogIsReadWithoutClearing) {
  ASSERT_TRUE(vm_.load(R"(
        get_key_push_log -> R1
        mov U[0], R1
        get_key_push_log -> R1
        mov U[1], R1
        key_push_log_clear
        get_key_push_log -> R1
        mov U[2], R1
)"));
  vm_.vm().key_push_log = 0x22;
  vm_.run();
  // Reading the log twice gives 0x22 both times; only key_push_log_clear zeroes it.
  EXPECT_EQ(vm_.user(0), 0x22);
  EXPECT_EQ(vm_.user(1), 0x22);
  EXPECT_EQ(vm_.user(2), 0);
}

// The work thread, played by a thread of the test.
class WorkThread {
 public:
  explicit WorkThread(rovel::EngineContext& ctx) {
    current() = this;
    ctx_ = &ctx;
    saved_ = rovel::vm_platform();
    rovel::vm_platform().attach_work = [](KivCallProc, int) {
      WorkThread* self = current();
      ++self->attached;
      // The thread is started from inside the hook, which returns 1 so that the VM enters the work
      // mode.
      self->thread_ = std::thread([self] { rovel::vm_work_loop(*self->ctx_); });
      return 1;
    };
    rovel::vm_platform().system_end = [] { return current()->ending.load() ? 1 : 0; };
  }
  ~WorkThread() {
    // ending is set before the join so that system_end returns 1 and a looping work script returns
    // from vm_work_loop; without it the join would wait on an endless loop.
    ending = true;
    join();
    rovel::VmPlatform& p = rovel::vm_platform();
    p.attach_work = saved_.attach_work;
    p.system_end = saved_.system_end;
  }
  // Joining only a joinable thread lets the destructor's join follow a test's own join without
  // doing anything.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  static WorkThread*& current() {
    static WorkThread* w = nullptr;
    return w;
  }

  int attached = 0;
  // Atomic because the work thread reads it through system_end while the test thread writes it.
  std::atomic<bool> ending{false};

 private:
  rovel::EngineContext* ctx_ = nullptr;
  rovel::VmPlatform saved_{};
  std::thread thread_;
};

// Polls up to 2000 times, 5 ms apart (about 10 s), then returns the condition's last value.
bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST_F(VmRuntime, WorkProcessRunsOnTheWorkThreadUnderTheRenderLock) {
  ASSERT_TRUE(vm_.load(R"(
        work_process_begin
loop:   add U[0], 1
        mov R2, S[R254]         ; the test lets it go through system memory
        jz loop, R2
        work_process_end
        mov U[1], 1
)"));
  WorkThread work(ctx());
  // The slice returns 0 when it ends by handing off to the work mode, and attach_work has been
  // called once.
  EXPECT_EQ(rovel::vm_run_slice(ctx()), 0);  // the slice ended by entering the mode
  EXPECT_EQ(work.attached, 1);
  // Holding the render lock, as the frame thread does, stops the work loop
  // between two instructions.
  ASSERT_TRUE(wait_for([&] { return vm_.user(0) > 0; }));
  // Taking the render lock as the frame thread does; after the pause U[0] must not have moved.
  KivRenderLockWait();
  KivRenderLock();
  const int32_t seen = vm_.user(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(vm_.user(0), seen);
  // While the work mode is on, a slice runs nothing and returns 1.
  EXPECT_EQ(rovel::vm_run_slice(ctx()), 1);  // slices do nothing meanwhile
  EXPECT_EQ(vm_.user(1), 0);
  // Written while the lock is still held; once the lock is released, the loop's jz reads 1 and
  // falls through to work_process_end.
  ctx().system_memory[0] = 1;
  KivRenderUnlock();
  // work_process_end clears the mode flag; shared_flag gives an atomic view of the flag that the
  // work thread writes.
  ASSERT_TRUE(wait_for([&] { return rovel::shared_flag(vm_.vm().work_process).load() == 0; }));
  work.join();
  EXPECT_GE(vm_.user(0), seen);
  EXPECT_EQ(vm_.user(1), 0);  // the instruction after work_process_end waits for a slice
  rovel::vm_run_slice(ctx());
  EXPECT_EQ(vm_.user(1), 1);
}

TEST_F(VmRuntime, ShutdownEndsTheWorkLoopBetweenInstructions) {
  ASSERT_TRUE(vm_.load(R"(
        work_process_begin
loop:   add U[0], 1
        jmp loop
)"));
  WorkThread work(ctx());
  rovel::vm_run_slice(ctx());
  ASSERT_TRUE(wait_for([&] { return vm_.user(0) > 100; }));
  // system_end now returns 1, and the work loop returns between two instructions, leaving running
  // at 0.
  work.ending = true;
  work.join();  // returns: the loop looked at the shutdown flag
  EXPECT_EQ(rovel::shared_flag(vm_.vm().running).load(), 0);
}

TEST_F(VmRuntime, WorkProcessThatRunsOffTheCodeLeavesTheMode) {
  ASSERT_TRUE(vm_.load(R"(
        work_process_begin
        mov U[0], 1             ; no work_process_end follows
)"));
  WorkThread work(ctx());
  // The slice hands off to the work mode; the work loop then runs off the end of the code, clears
  // the mode and running, and logs the end with code_size as its counter.
  EXPECT_EQ(rovel::vm_run_slice(ctx()), 0);
  ASSERT_TRUE(wait_for([&] { return rovel::shared_flag(vm_.vm().work_process).load() == 0; }));
  work.join();
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.vm().counter, vm_.vm().code_size);
  EXPECT_EQ(rovel::shared_flag(vm_.vm().running).load(), 0);
  EXPECT_EQ(vm_.count("[" + std::to_string(vm_.vm().code_size) + "]work process reached the end of the code"),
            1);
}

TEST_F(VmRuntime, WorkProcessIsRefusedWithoutAWorkThread) {
  ASSERT_TRUE(vm_.load(R"(
        work_process_begin
        mov U[0], 1
)"));
  rovel::VmPlatform& p = rovel::vm_platform();
  const auto saved = p.attach_work;
  // A hook returning 0 means no work thread: the mode is refused, the slice returns 1, and a later
  // run executes mov U[0].
  p.attach_work = [](KivCallProc, int) { return 0; };
  EXPECT_EQ(rovel::vm_run_slice(ctx()), 1);
  p.attach_work = saved;
  EXPECT_EQ(vm_.vm().work_process, 0);
  vm_.run();
  EXPECT_EQ(vm_.user(0), 1);
}

TEST_F(VmRuntime, ExitHandlerRunsOneSlice) {
  ASSERT_TRUE(vm_.load(R"(
        set_last_process &bye
        mov U[0], 1
        jmp fin
bye:    mov U[1], 2
        ret
        mov U[2], 3
fin:
)"));
  vm_.run();
  // set_last_process recorded bye's address; the handler runs one slice from there, and the ret
  // yields before mov U[2].
  rovel::vm_run_exit_handler(ctx());
  EXPECT_EQ(vm_.user(1), 2);
  EXPECT_EQ(vm_.user(2), 0);  // its ret yields
  char trace[64];
  // The logged address is the label offset without the 12, printed as eight hex digits.
  std::snprintf(trace, sizeof(trace), "set_last_process 0x%08X", vm_.label_offset("bye"));
  EXPECT_EQ(vm_.count(trace), 1);
}

TEST_F(VmRuntime, JumpsOutsideTheCodeStopTheScript) {
  ASSERT_TRUE(vm_.load(R"(
        mov R1, 77              ; no such label: its address reads 0, the code base
        gosub_yield 1000000
        mov U[0], 1
)"));
  // A gosub_yield to an address past the code stops the script at code_size, so mov U[0] never
  // runs.
  vm_.run();
  EXPECT_EQ(vm_.vm().counter, vm_.vm().code_size);
  EXPECT_EQ(vm_.user(0), 0);
}

TEST_F(VmRuntime, RunToCallStopsAtTheNextCommandWithoutRunningIt) {
  ASSERT_TRUE(vm_.load(R"(
        push 5
        mov R1, 2
        call 0x00060002, R3     ; select_item, outside a select
        mov U[0], 1
)"));
  uint32_t code = 0, result = 0;
  ASSERT_TRUE(rovel::vm_run_to_call(ctx(), &code, &result));
  EXPECT_EQ(code, 0x00060002u);
  EXPECT_EQ(result, 3u);
  // The push raised the argument pointer to 1, and result carries the register number 3 from the
  // call's second operand.
  EXPECT_EQ(vm_.vm().argument_pointer, 1);  // the push ran, the command did not
  EXPECT_EQ(vm_.vm().registers[1], 2);
  // Rewinding sets yield to 1, and the next run_to_call reports the same call again; the third
  // runs on to the end, and mov U[0] runs.
  rovel::vm_rewind_call(ctx());  // step back: the call runs next
  EXPECT_EQ(vm_.vm().yield, 1);
  EXPECT_EQ(rovel::vm_run_to_call(ctx(), &code, &result), true);
  EXPECT_EQ(code, 0x00060002u);
  EXPECT_FALSE(rovel::vm_run_to_call(ctx(), &code, &result));  // no further call
  EXPECT_EQ(vm_.user(0), 1);
}

TEST_F(VmRuntime, SaveBlocksRoundTripAndRefuseBadData) {
  ASSERT_TRUE(vm_.load(R"(
        lpush &a
        lpush &b
a:      nop
b:      nop
)"));
  vm_.run();
  rovel::VmRegion& vm = vm_.vm();
  vm.user_memory[7] = 70;
  vm.memory_stack_count = 2;
  vm.memory_stack[1][255] = 9;
  vm.string_ring = 5;
  std::strcpy(vm.strings[3], "abc");
  vm.argument_pointer = 2;
  vm.arguments[1] = 11;
  vm.ebp = 4;
  vm.esp = 6;
  vm.local_stack[511] = 12;
  // The fields are active, enabled, nesting and start, as the checks below read them back.
  vm.thread = {1, 1, 0, 40};
  rovel::ByteWriter out;
  rovel::vm_save_memory(ctx(), out);
  const size_t memory_size = out.data().size();
  rovel::vm_save_stacks(ctx(), out);
  const size_t stacks_size = out.data().size() - memory_size;
  rovel::vm_save_thread(ctx(), out);
  rovel::vm_save_frames(ctx(), out);
  // User memory takes the first 4096 bytes, the memory-stack count sits at 4096 followed by the
  // stacks, and the string ring begins the last 4084 bytes at 4096 + 32772.
  EXPECT_EQ(memory_size, 4096u + 32772u + 4084u);
  // The argument pointer comes first (the patch at memory_size lands on it), then 256 bytes of
  // arguments, two 4-byte words, and 2048 bytes of local stack.
  EXPECT_EQ(stacks_size, 4u + 256u + 4u + 4u + 2048u);
  const std::string saved = out.data();

  // A second harness loaded with the same program, so the restored return counters point into
  // matching code.
  VmHarness other;
  ASSERT_TRUE(other.load(R"(
        lpush &a
        lpush &b
a:      nop
b:      nop
)"));
  const auto* data = reinterpret_cast<const uint8_t*>(saved.data());
  rovel::ByteReader in(data, saved.size());
  rovel::EngineContext& c = other.ctx();
  ASSERT_TRUE(rovel::vm_load_memory(c, in));
  ASSERT_TRUE(rovel::vm_load_stacks(c, in));
  ASSERT_TRUE(rovel::vm_load_thread(c, in));
  ASSERT_TRUE(rovel::vm_load_frames(c, in));
  // The four loaders consume the saved bytes exactly, with none left over.
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(c.vm.user_memory[7], 70);
  EXPECT_EQ(c.vm.memory_stack[1][255], 9);
  EXPECT_EQ(c.vm.string_ring, 5);
  EXPECT_STREQ(c.vm.strings[3], "abc");
  EXPECT_EQ(c.vm.arguments[1], 11);
  EXPECT_EQ(c.vm.esp, 6);
  EXPECT_EQ(c.vm.local_stack[511], 12);
  EXPECT_EQ(c.vm.thread.start, 40u);
  EXPECT_EQ(c.vm.memory_stack_count, 2);
  EXPECT_EQ(c.vm.argument_pointer, 2);
  EXPECT_EQ(c.vm.ebp, 4);
  EXPECT_EQ(c.vm.thread.active, 1);
  EXPECT_EQ(c.vm.thread.enabled, 1);
  EXPECT_EQ(c.vm.thread.nesting, 0);
  // Every field came back: saving the loaded state gives the same bytes.
  rovel::ByteWriter again;
  rovel::vm_save_memory(c, again);
  rovel::vm_save_stacks(c, again);
  rovel::vm_save_thread(c, again);
  rovel::vm_save_frames(c, again);
  const std::string& resaved = again.data();
  ASSERT_EQ(resaved.size(), saved.size());
  const auto differ = std::mismatch(resaved.begin(), resaved.end(), saved.begin());
  // mismatch reaching the end means no byte differs; otherwise the message gives the first
  // differing offset.
  EXPECT_EQ(differ.first - resaved.begin(), static_cast<ptrdiff_t>(saved.size()))
      << "the first byte that differs";
  // The frames come back in their order: the newest (b) is taken first.
  ASSERT_EQ(KivListGetDataCount(c.vm.returns, rovel::kReturnKeyFrame), 2);
  const auto* newest =
      static_cast<rovel::ReturnFrame*>(KivListGetData(c.vm.returns, rovel::kReturnKeyFrame, 0));
  // The newest frame, at index 0, returns to b: 12 plus b's offset.
  EXPECT_EQ(newest->return_counter, 12 + other.label_offset("b"));

  // Values out of range and short blocks change nothing.
  auto patched = [&](size_t at, uint32_t value) {
    std::string bad = saved;
    for (int i = 0; i < 4; ++i) bad[at + i] = static_cast<char>(value >> (8 * i));
    return bad;
  };
  const std::string bad_count = patched(4096, 33);             // memory stack count
  const std::string bad_ring = patched(4096 + 32772, 16);      // string ring
  const std::string bad_pointer = patched(memory_size, 65);    // argument-stack pointer
  // The frames block here is 12 bytes, a count and then one counter per frame, so this patches the
  // last frame's counter to 6.
  const std::string bad_frame = patched(saved.size() - 4, 6);  // a return inside the header
  // A marker value: a refused load must leave it at 1.
  c.vm.user_memory[7] = 1;
  for (const std::string* bad : {&bad_count, &bad_ring}) {
    rovel::ByteReader r(reinterpret_cast<const uint8_t*>(bad->data()), bad->size());
    EXPECT_FALSE(rovel::vm_load_memory(c, r));
    EXPECT_EQ(c.vm.user_memory[7], 1);
  }
  // Each reader starts at the stacks block and is given exactly its size; r2 is one byte short.
  rovel::ByteReader r1(reinterpret_cast<const uint8_t*>(bad_pointer.data()) + memory_size, stacks_size);
  EXPECT_FALSE(rovel::vm_load_stacks(c, r1));
  rovel::ByteReader r2(reinterpret_cast<const uint8_t*>(saved.data()) + memory_size, stacks_size - 1);
  EXPECT_FALSE(rovel::vm_load_stacks(c, r2));
  rovel::ByteReader r3(reinterpret_cast<const uint8_t*>(bad_frame.data()) + saved.size() - 12, 12);
  EXPECT_FALSE(rovel::vm_load_frames(c, r3));
  // The refused frame block leaves the two frames already loaded in place.
  EXPECT_EQ(KivListGetDataCount(c.vm.returns, rovel::kReturnKeyFrame), 2);
  // Patches the frame count to 0x40000000, far more frames than the 12-byte block can hold.
  const std::string huge = patched(saved.size() - 12, 0x40000000);  // more frames than bytes
  rovel::ByteReader r4(reinterpret_cast<const uint8_t*>(huge.data()) + saved.size() - 12, 12);
  EXPECT_FALSE(rovel::vm_load_frames(c, r4));
}

}  // namespace
