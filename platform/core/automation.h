// The automation harness: a fixed frame clock, scripted input, a frame limit
// and a run report, so that tests drive the real frame loop deterministically.
//
// KIV_AUTOMATION names a text file, one directive per line ('#' comments):
//   clock STEP [START]          fixed clock: each frame adds STEP ms, pacing never sleeps
//   clock sim [START]           simulated clock: only pacing's sleeps advance the time
//   quit FRAME                  end the game (as KivEnd) after frame FRAME
//   report PATH                 at shutdown write frames, task passes and task calls
//   seed N                      the random numbers' seed (without it kAutomationSeed), so
//                               that snow, petals and shakes fall the same in every run
//   at FRAME key down|up NAME   NAME: Escape Space Enter Ctrl Shift Alt Tab Up Down Left
//                               Right F1..F12 Y N Z X C Backspace
//   at FRAME mouse move X Y     window coordinates
//   at FRAME mouse down|up left|right|middle
//   at FRAME wheel N            N > 0 towards the screen
//   at FRAME cursor autohide MS the game's cursor auto-hide time (KivCursorSetAutoHideTime)
//   at FRAME close              the window's close button
//   at FRAME focus lost|gained
//   at FRAME input              report what the frame's tasks read: "input FRAME NAME VALUE"
//                               for mouse_x mouse_y push on pull repeat events wheel
//                               joystick cursor (1 shown)
//   at FRAME sprite FILE X Y    before the frame's tasks: load the game file FILE through the
//                               file lookup as a shown sprite at (X, Y), priority 0, on the
//                               active render list (the harness's own when there is none)
//   at FRAME capture PATH       after the frame is rendered: write the last composed frame
//                               (screen size, RGB) as a PNG file
//   at FRAME watch KEY ROW [V]  debug mode: with V, edit row ROW of watch window KEY to V as
//                               its window does; without, report "watch FRAME KEY ROW VALUE"
//                               with the value the window shows
//   at FRAME tools              debug mode: report "tools FRAME TOOL HOLDING MOUSE_X MOUSE_Y
//                               X Y Z MOVE_X MOVE_Y MOVE_Z SCALE eye X Y Z at X Y Z up X Y Z":
//                               the running tool (0 none, 1 sprite, 2 camera), the sprite
//                               tool's held sprite (place = picked place + move) and the
//                               render device's view, as the previous frame left them
//   at FRAME text TEXT          the input method commits TEXT (UTF-8, the rest of the line)
//   at FRAME compose TEXT       the input method shows TEXT as its composition (none: ends it)
//   at FRAME resize W H         the window's client area becomes W x H
// Events of frame N reach the window thread at the start of frame N, before
// the frame samples input, exactly as if SDL had delivered them.
#pragma once

#include <cstdint>

namespace kiv {

void automation_load();
bool automation_active();
// The seed of the random numbers under a script: the script's `seed`, else
// this one. Real play seeds them from the wall clock.
constexpr uint32_t kAutomationSeed = 1;
uint32_t automation_seed();
void automation_frame_begin(uint32_t frame);
// After the frame's input update: records the input words when asked.
void automation_frame_input(uint32_t frame);
void automation_frame_end(uint32_t frame);
void automation_finish(uint32_t frames, uint32_t task_passes);
// Called by the scheduler for each procedure call when a report is wanted.
void automation_count_task(const char* name);
bool automation_counting();
// Under a script, input comes from the script alone: focus, pointer
// crossings and the pointer's moves, buttons and wheel that the display
// server reports (another window opening on the same screen, another game
// on it moving the one pointer) are dropped. The script's own window events
// carry this mark in data1, its mouse events in `which`.
constexpr int32_t kAutomationEventMark = 0x4B495641;
bool automation_drops_event(const void* sdl_event);

}  // namespace kiv
