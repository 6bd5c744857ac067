// The script VM: what the root task, the command handlers of every subsystem
// and the tests call. The interpreter runs Script.src in slices on the frame
// thread, or back to back on Kiv's work thread in the work-process mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context.h"
#include "format/bytecode.h"

namespace rovel {

using format::kNoReference;
using format::kStringVariableBit;

constexpr uint32_t kCallInstruction = format::instruction_word(format::kOpCall);
constexpr uint32_t kCallSize = 12;  // the call word, the command code, the result register

// The input state word (vm_input_state), through which every subsystem asks
// whether the player is hurrying; all bits are set during a scene skip.
constexpr uint32_t kInputSkipMode = 0x1;
constexpr uint32_t kInputForceSkip = 0x4;
constexpr uint32_t kInputAdvance = 0x8;
constexpr uint32_t kInputSceneSkip = 0x10;

// ---- lifecycle (engine initialisation, root task) ----
// Loads Script.src and sets the counter to its start offset.
bool vm_load(EngineContext& ctx);
bool vm_create_return_list(EngineContext& ctx);
// Frees the return list with every node left in it, and the script.
void vm_release(EngineContext& ctx);
// Reset all: every subsystem's reset, then the VM's areas and stacks.
void vm_reset_all(EngineContext& ctx);
// One engine frame: messages, the VM step and the subsystems after it.
void vm_frame_step(EngineContext& ctx);
// At shutdown: runs the exit handler (set_last_process) for one slice.
void vm_run_exit_handler(EngineContext& ctx);

// ---- execution ----
// Runs instructions until one yields, a script point or the end of the code
// is reached. 0 when the slice ended by entering the work-process mode.
int vm_run_slice(EngineContext& ctx);
// The work-process mode: instructions back to back under the render lock
// until work_process_end (or shutdown). Runs on Kiv's work thread.
void vm_work_loop(EngineContext& ctx);
// Executes instructions up to the next command call and reads that call
// without running it (the choice list builds itself this way). False when
// the code ends first.
bool vm_run_to_call(EngineContext& ctx, uint32_t* code, uint32_t* result_register);

// ---- for command handlers ----
// The argument stack: the caller pushes its last argument first, a handler
// pops its first argument first.
void vm_push(EngineContext& ctx, int32_t value);
int32_t vm_pop(EngineContext& ctx);
// Stores a command's value in the register the call named.
void vm_set_result(EngineContext& ctx, int32_t value);
// Ends the slice after the current instruction.
void vm_yield(EngineContext& ctx);
// A polling wait: run the same call again next frame (not during a scene
// skip, when the script runs through). The call finds its arguments pushed
// again (dispatch_command): a handler takes them on every run.
void vm_rewind_call(EngineContext& ctx);
// Puts back on the argument stack what the running command has taken, for a
// point recorded at its own call (the call runs again from there).
void vm_return_arguments(EngineContext& ctx);
// The input state word (computed by the waits subsystem).
uint32_t vm_input_state(EngineContext& ctx);
// A script point at the current counter; -1 when all 32 are in use. Both do
// nothing during a scene skip.
int32_t vm_script_point_push(EngineContext& ctx);
void vm_script_point_pop(EngineContext& ctx);
// Pushes a return frame (key 2 or 3) onto the return list.
bool vm_push_frame(EngineContext& ctx, int key, uint32_t return_counter, uint32_t kind);
// Counter = code offset + code base. A target outside the code stops the
// script at the end of the code instead.
void vm_jump(EngineContext& ctx, uint32_t address);
// A subroutine call from a subsystem (buttons, hooks): a frame back to the
// current counter, then a jump to the code offset.
void vm_call_address(EngineContext& ctx, uint32_t address, uint32_t kind);
// Runs the routine at a code offset at once, inside the calling command or
// step, and comes back to the current counter. True when the routine
// returned; when it stopped to wait (or the VM is in the work-process mode,
// where another thread runs the script) it is left to go on in the
// following slices and the call returns false.
bool vm_run_routine(EngineContext& ctx, uint32_t address);
// Label number -> code offset (Point.dat).
uint32_t vm_label_address(const EngineContext& ctx, uint32_t label);
// Posts script message `slot` (0-7) for the handler of create_message.
void vm_post_message(EngineContext& ctx, int slot, int32_t parameter);
// Stores a value at temp memory [index]; -1 (or any index outside temp
// memory) stores nothing.
void vm_store_output(EngineContext& ctx, int32_t index, int32_t value);
// The cell a message's &f[N], &m[N] or &t[N] names (system, user, temp
// memory); null for another letter or an index outside the area.
const int32_t* vm_markup_cell(const EngineContext& ctx, char area, int32_t index);

// ---- string variables and references ----
// The string variable a reference names (bit 28 set, number 0-15); null
// otherwise.
char* vm_string_variable(EngineContext& ctx, uint32_t reference);
// As above for a command that writes text: a value without bit 28 prints
// "NAME : string型以外の型を指定しました。" at level 0 and gives null.
char* vm_string_destination(EngineContext& ctx, uint32_t reference, const char* command_name);
// Every write into a string variable goes through these two: the text (at
// most `length` bytes of it, stopping at its NUL) is cut to the 254 bytes a
// variable holds, never after the lead byte of a double-byte character, and
// the variable is always terminated. They return the variable's new length.
size_t vm_string_set(char* variable, const char* text, size_t length = static_cast<size_t>(-1));
size_t vm_string_append(char* variable, const char* text, size_t length = static_cast<size_t>(-1));
// The longest prefix of text[0, length) that ends on a character boundary.
size_t sjis_whole_prefix(const char* text, size_t length);
// A text reference into `out` (size bytes): a string variable gives 4 zero
// bytes (no text id) and its text, none gives zeros, a Text.dat offset its
// entry (text id, then the text).
void resolve_text_reference(EngineContext& ctx, uint8_t* out, uint32_t reference, uint32_t size);
// A file reference into a 32-byte name, always terminated: a string
// variable's text (looked up and recorded), a File.dat number, or zeros for
// none.
void resolve_file_reference(EngineContext& ctx, char* out32, uint32_t reference, bool mark);

// ---- memory stack ----
void vm_memory_push(EngineContext& ctx);
void vm_memory_pop(EngineContext& ctx);

// ---- diagnostics ----
// KivDebugPrintf(key, ...) for the VM and its handlers (0 errors, 10 trace,
// 16 script output), also handed to the sink when one is set.
void vm_print(int key, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What the VM asks of the platform, replaceable so that the VM can run
// in-process without a window (tests, benchmarks).
struct VmPlatform {
  int (*attach_work)(KivCallProc proc, int argument);  // KivAttachWorkProcess
  int (*system_end)();                                 // IsSystemEnd
  void (*end)();                                       // KivEnd
  void (*sink)(int key, const char* text);             // null: none
};
VmPlatform& vm_platform();

}  // namespace rovel
