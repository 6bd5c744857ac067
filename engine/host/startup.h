// Start-up of the game executable: version block, save folder, single
// instance, configuration file, command-line switches and the script check.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "kiv.h"

namespace rovel {

constexpr int kPathSize = 260;

struct HostGlobals {
  char caption[kPathSize];
  char product_file[kPathSize];    // with its extension
  char company_folder[kPathSize];  // up to the first '/', blanks and tabs removed
  char program_folder[kPathSize];  // the game's folder, no trailing separator
  char save_folder[kPathSize];
  // Where the game writes its own files besides the saves (the debug
  // reports, the debug windows' places): the game folder, or the per-user
  // folder when the game folder cannot be written.
  char write_folder[kPathSize];
  int svga;
};

extern HostGlobals g_host;

// Reads version.ini in the program folder. Returns null, or the message to
// show when a needed value is missing.
const char* read_version_block(HostGlobals& host);

// Chooses (and creates) the save folder and the write folder. `data_home` is
// the per-user data folder. The installer's SaveFold wins; else a game folder
// that can be written keeps "save" beside the game, and one that cannot (a
// packaged game, a read-only mount) gets
// <data_home>/rovel/<company>/<product>/save, said once on standard error.
// Returns null or the message to show.
const char* choose_save_folder(HostGlobals& host, const char* data_home, char* message, int size);

// True when a file can really be made in `folder`: mode bits say nothing
// for root, and a read-only mount or an immutable folder only to a write.
bool folder_writable(const char* folder);

// <data_home>/rovel/<company>/<product> with the two names in UTF-8 and made
// safe as single path components. Empty when it would not fit in kPathSize.
std::string per_user_folder(const char* data_home, const char* company, const char* product);

// The per-user data folder: $XDG_DATA_HOME, else ~/.local/share.
void user_data_home(char* out, int size);

// The command line: the game folder (the first argument naming an existing
// folder), the switches, and the terminal's own options.
struct CommandLine {
  // kMistake: an argument before the game folder that names no folder.
  enum Kind { kPlay, kHelp, kVersion, kMistake, kUnknownOption } kind = kPlay;
  std::string game_folder;  // empty: the executable's folder
  std::string switches;     // the other arguments, joined by blanks
  std::string mistake;      // what was wrong, for standard error
};
CommandLine parse_command_line(int argc, const char* const* argv);

// The usage text of --help.
const char* usage_text();

// What a player at a terminal is told when the game in `folder` cannot
// start: what was looked for and where. `message` is the box's text from
// read_version_block.
std::string version_problem(const char* folder, const char* message);

// Holds the lock of one running game (its caption and its save folder);
// false when another instance of the same game has it. Copies of the process
// made by fork do not hold it.
class InstanceLock {
 public:
  ~InstanceLock() { release(); }
  bool acquire(const char* caption, const char* save_folder, const char* lock_folder);
  void release();

 private:
  int fd_ = -1;
};

// The "/DIB", "/DX", "/NA", "/VS" and "/DEBUG" switches, case-sensitive, possibly glued.
void apply_switches(const char* command_line, KivSystemParameters& params);

// config.dat: nine little-endian 32-bit fields.
constexpr int kConfigSize = 36;
bool load_config(const char* save_folder, KivSystemParameters& params);
FileWrite write_config(const char* save_folder, const KivSystemParameters& params);
// Loads config.dat, or centres the window at (centre_x, centre_y) and writes
// a fresh file when there is no complete one.
void prepare_config(const char* save_folder, KivSystemParameters& params, int centre_x, int centre_y);

// True when the saved system data was made by the script of this identity
// (or there is none yet). `script_found` false: the script cannot be read.
bool script_check(const char* save_folder, bool script_found, uint32_t script_identity);
// Deletes every "*.dat" file of the save folder; false when it cannot be read.
bool delete_data_files(const char* save_folder);

}  // namespace rovel
