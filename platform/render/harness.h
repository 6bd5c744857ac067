// The renderer's part of the automation harness (core/automation.h).
#pragma once

namespace kiv {

// Loads the game file through the file lookup into a shown sprite at (x, y)
// on the active render list (one of the harness's own when the game has
// none yet). Frame thread; takes the render lock.
bool harness_show_sprite(const char* name, int x, int y);
// Writes the last composed frame (screen size, opaque) as a PNG file.
bool harness_capture(const char* path);
// Writes what the X server shows in the game window (its whole size, after
// the last present) as a PNG file; false where the window is not an X11 one.
bool harness_window_shot(const char* path);
// Releases what harness_show_sprite made (after the frame thread stopped).
void harness_release();

}  // namespace kiv
