#include "debugwin/view.h"

namespace kiv {
namespace debug {

void view_open() {}
void view_close() {}
bool view_event(const SDL_Event&) { return false; }
bool view_shown() { return false; }

}  // namespace debug
}  // namespace kiv
