// libFuzzer target: the favourites file reader over arbitrary bytes. What it
// reads has terminated fields without quotes, and writing it gives a file
// that reads back whole to the same lines.
#include <cstdint>
#include <cstring>
#include <string>

#include "text/favourites.h"

namespace {

rovel::FavouriteEntry first[rovel::kFavouriteLimit];
rovel::FavouriteEntry second[rovel::kFavouriteLimit];

bool field_ok(const char* field, size_t size) {
  const void* end = std::memchr(field, 0, size);
  return end && !std::memchr(field, '"', static_cast<size_t>(static_cast<const char*>(end) - field));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool clean = false;
  const int count = rovel::favourites_parse(data, size, first, rovel::kFavouriteLimit, &clean);
  if (count < 0 || count > rovel::kFavouriteLimit) __builtin_trap();
  int kept = 0;
  for (int n = 0; n < count; ++n) {
    const rovel::FavouriteEntry& e = first[n];
    if (!field_ok(e.name, sizeof e.name) || !field_ok(e.voice, sizeof e.voice) ||
        !field_ok(e.text, sizeof e.text))
      __builtin_trap();
    kept += e.number >= 0;
  }
  const std::string written = rovel::favourites_format(first, count);
  const int again = rovel::favourites_parse(reinterpret_cast<const uint8_t*>(written.data()), written.size(),
                                            second, rovel::kFavouriteLimit, &clean);
  if (again != kept || !clean) __builtin_trap();
  if (rovel::favourites_format(second, again) != written) __builtin_trap();
  return 0;
}
