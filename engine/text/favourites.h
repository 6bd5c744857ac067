// The favourite voices: up to 1024 voice lines (speaker, text, voice) the
// player marked, one store per process (neither reset nor saved), kept in a
// CRLF Shift-JIS file of its own and edited by the script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rovel {

struct EngineContext;

constexpr int kFavouriteLimit = 1024;
constexpr int32_t kFavouriteNumberLimit = 9999999;  // the file holds seven digits
constexpr int kFavouriteTextSize = 255;  // at most 254 bytes and the terminator
constexpr int kFavouriteVoiceSize = 32;
constexpr int kFavouriteMemoryCells = 4096;
constexpr int kFavouritePathSize = 512;

struct FavouriteEntry {
  int32_t number;  // -1: deleted
  char name[kFavouriteTextSize];
  char text[kFavouriteTextSize];
  char voice[kFavouriteVoiceSize];
  int8_t flag;  // free for the script
  uint8_t reserved;
};

// The favourites file: one line per entry in use,
//   number,flag,"name","voice","text" CR LF
// The reader takes lines in that exact form and stops at the first line
// that is not (a field too long for its place, a quote or line end missing,
// a number of more than 7 characters): what it read before stays, and
// `clean` says whether it reached the end. Returns the entries read.
int favourites_parse(const uint8_t* data, size_t size, FavouriteEntry* out, int limit, bool* clean);
// The file's lines for the entries in use. A double quote in a field becomes
// the full-width one and line ends are left out, so that every line reads
// back; fields are cut to their places on whole characters.
std::string favourites_format(const FavouriteEntry* entries, int count);

// Adds the backlog entry's line (name, voice, message) to the favourites:
// the file is read first and written after. False when the list is full,
// or when the file could not be read whole (writing it back would lose the
// rest of it).
bool favourites_add_from_backlog(EngineContext& ctx, const char* name, const char* voice,
                                 const char* message);

}  // namespace rovel
