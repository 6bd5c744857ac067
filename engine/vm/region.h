// The script VM's region of the engine context: the interpreter's state, the
// variable areas of the operand words, the two auxiliary stacks, the string
// variables, the script thread and the message block. System memory lives in
// the system block's neighbour (EngineContext::system_memory) because it is
// kept in system.dat.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace rovel {

constexpr int kArgumentStackSize = 64;
constexpr int kRegisterCount = 255;
constexpr int kUserMemoryWords = 1024;
constexpr int kTempMemoryWords = 4096;
constexpr int kLocalStackSize = 512;
constexpr int kMemoryStackSlots = 32;
// A memory-stack slot keeps the first quarter of temp memory: the 1024 bytes
// per slot that save files reserve.
constexpr int kMemoryStackSlotWords = 256;
constexpr int kStringVariableCount = 16;
constexpr int kStringVariableSize = 255;  // at most 254 characters
constexpr int kScriptPointCount = 32;
constexpr int kMessageSlotCount = 8;

// Keys of the return list.
constexpr int kReturnKeyLayerOperation = 1;
constexpr int kReturnKeyFrame = 2;
constexpr int kReturnKeyThread = 3;

// Kinds of a return frame (key 2).
constexpr uint32_t kFrameCall = 0;     // gosub, lpush
constexpr uint32_t kFrameYield = 1;    // buttons, gosub_yield: the ret yields
constexpr uint32_t kFrameHandler = 2;  // message handler, exit handler

// The node data of a key-2 or key-3 return frame (allocated per push).
struct ReturnFrame {
  uint32_t return_counter;
  uint32_t kind;
};

struct ScriptThread {
  int32_t active;
  int32_t enabled;
  int32_t nesting;
  uint32_t start;  // code offset
};

struct MessageSlot {
  int32_t posted;
  int32_t parameter;
};

struct MessageBlock {
  int32_t pending;
  uint32_t handler;  // code offset; 0 = no handler
  MessageSlot slots[kMessageSlotCount];
};

struct VmRegion {
  // ---- interpreter ----
  uint32_t code_size;     // the slice ends when the counter reaches it
  uint32_t counter;       // program counter: byte offset into Script.src
  uint32_t start;         // counter after loading and after a restart
  uint32_t current_word;  // the instruction word; for a call, the command code
  uint32_t exit_handler;  // code offset run at shutdown; 0 = none
  int32_t running;        // a slice or the work loop executes (read across threads)
  int32_t yield;
  int32_t rewound;       // the running command rewound its call (dispatch_command)
  struct RunningCall* call;  // what the running command took (dispatch_command); null between commands
  int32_t work_process;  // the work-process mode is on (read across threads)
  uint32_t script_points[kScriptPointCount];
  int32_t script_point_count;
  uint32_t key_push_log;
  KivList* returns;      // the return list (keys 1, 2, 3)
  int32_t unwind_count;  // set by lpop, consumed by the next ret

  ScriptThread thread;
  MessageBlock messages;

  // ---- pacing (not saved) ----
  uint32_t paced_counter;  // the counter where the last engine frame left it
  int32_t still_frames;    // engine frames in a row in which the script stood

  // ---- operand areas ----
  int32_t immediate;  // the single scratch cell of immediates
  int32_t void_cell;  // what an operand outside its area reads (0) and writes
  int32_t arguments[kArgumentStackSize];
  int32_t registers[kRegisterCount];
  int32_t argument_pointer;  // cells in use
  int32_t result_register;
  int32_t user_memory[kUserMemoryWords];
  int32_t temp_memory[kTempMemoryWords];
  int32_t ebp;
  int32_t esp;
  int32_t local_stack[kLocalStackSize];
  int32_t memory_stack_count;
  int32_t memory_stack[kMemoryStackSlots][kMemoryStackSlotWords];

  // ---- string variables ----
  int32_t string_ring;  // the next variable `string` hands out (saved with them)
  char strings[kStringVariableCount][kStringVariableSize];
};

}  // namespace rovel
