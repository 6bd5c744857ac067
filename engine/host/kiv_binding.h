// Loading the platform library and binding its exports by name.
#pragma once

namespace rovel {

// Opens dll/libKIV.so below `exe_folder`; null when it cannot be loaded.
void* kiv_load(const char* exe_folder);
// Binds every export; false when any one is missing.
bool kiv_bind(void* library);

}  // namespace rovel
