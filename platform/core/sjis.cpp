/*
 * Converts code page 932 text to NUL-terminated UTF-8 in the caller's buffer through one shared
 * iconv descriptor under a mutex, copying the bytes raw if the descriptor could not open.
 */
#include <iconv.h>

#include <cstring>
#include <mutex>

#include "core.h"

namespace kiv {

const char* sjis_to_utf8(const char* text, char* out, int size) {
  if (!out || size <= 0) return "";
  out[0] = 0;
  if (!text) return out;
  static std::mutex mutex;
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  std::lock_guard<std::mutex> lock(mutex);
  char* in = const_cast<char*>(text);
  size_t in_left = std::strlen(text);
  char* dst = out;
  size_t out_left = static_cast<size_t>(size) - 1;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::strncpy(out, text, out_left);
    out[out_left] = 0;
    return out;
  }
  // Resets conversion state left by the previous call.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0 && out_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<size_t>(-1)) break;
    // Output full: the text is cut short but still terminated.
    if (errno == E2BIG) break;
    // A byte that is not valid code page 932: keep it and go on.
    *dst++ = *in++;
    --in_left;
    --out_left;
  }
  *dst = 0;
  return out;
}

}  // namespace kiv
