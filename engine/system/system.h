// The system and utility commands: string utilities, data files, ini files,
// files and folders under the path policy, access records, date and input
// queries, debug output and the program launcher.
#pragma once

#include <cstdint>
#include <ctime>

#include "kiv.h"

struct ifaddrs;

namespace rovel {

struct EngineContext;

constexpr int kOpenFileCount = 64;
constexpr int kSystemPathSize = 260;

// A data file read by open_file: the numbers, then the string pool.
struct OpenDataFile {
  uint8_t* data;          // from KivMemoryAlloc
  uint32_t position;      // read position in bytes
  uint32_t size;          // numbers and pool
  uint32_t number_bytes;  // the number area
};

struct UtilityRegion {
  // A script holds an open data file as its slot + 1, so 0 is never a
  // handle and a forged value names no memory.
  OpenDataFile* files[kOpenFileCount];
  // The private temporary folder (0700), made on first use; "" until then.
  char temp_folder[kSystemPathSize];
  // The edit dialog: 1 while it is open, and the window size its placement
  // was made for.
  int32_t edit_open;
  int32_t edit_width, edit_height;
};

// What the commands ask of the operating system, replaceable in tests.
struct SystemPlatform {
  time_t (*now)();                                // local date: time(nullptr)
  int (*interfaces)(struct ifaddrs** out);        // getifaddrs
  void (*free_interfaces)(struct ifaddrs* list);  // freeifaddrs
  int (*debug_is)();                              // KivDebugIs
  const char* (*program_folder)();                // KivGetFilePath
  const char* launcher;                           // the opener app_exec runs: "xdg-open"
};
SystemPlatform& system_platform();

// Frees every open data file and removes the private temporary folder.
void system_release(EngineContext& ctx);

// Closes an open edit dialog without taking its text (reset all, release).
void system_close_edit(EngineContext& ctx);

// Makes the process ignore SIGPIPE: a peer that closes a pipe or socket
// during a write must not end the game.
void system_ignore_broken_pipes();

}  // namespace rovel
