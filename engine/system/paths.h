// The path policy of the script's file commands. A script names files in
// Shift-JIS with Windows separators; a name is normalised first (a single
// byte 0x5C becomes '/', never the second byte of a double-byte character;
// "." parts dropped; ".." and drive letters refused), then:
//   - writes, deletes and renames stay inside the save folder or the private
//     temporary folder; a relative name is taken from the save folder;
//   - reads may also use the program folder and the archives; a relative
//     name goes to the file lookup (system paths, program folder, archives).
// A refused name prints a level-0 line and the command fails.
#pragma once

#include <string>

namespace rovel {

struct EngineContext;

// Shift-JIS <-> UTF-8 (the file system's names). False when the text does
// not convert.
bool cp932_to_utf8(const std::string& in, std::string* out);
bool utf8_to_cp932(const std::string& in, std::string* out);

// The native (UTF-8, absolute) path a script may write, delete or rename.
bool script_write_path(EngineContext& ctx, const char* name, const char* command, std::string* out);

// The name to hand the file lookup (KivFileCreate) for a read: the
// normalised relative name, or an absolute one inside the allowed folders.
bool script_read_name(EngineContext& ctx, const char* name, const char* command, std::string* out);

// The folders, native and without a trailing separator ("" when unknown).
std::string program_folder_path();
// The private temporary folder, made (0700) on first use.
std::string temp_folder_path(EngineContext& ctx);
// Removes the private temporary folder and what the script left in it.
void temp_folder_remove(EngineContext& ctx);

}  // namespace rovel
