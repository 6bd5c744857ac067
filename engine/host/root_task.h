// The root task "StartFunc": its data block is the engine context.
#pragma once

namespace rovel {

// The library's start procedure: creates the root task.
int root_start_proc();

}  // namespace rovel
