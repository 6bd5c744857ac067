// libFuzzer target: the HTTP reply reader over arbitrary bytes, fed whole
// and in uneven pieces as a socket delivers them. Both ways agree, a body is
// never larger than the limit or than the input, and a reply without a
// status carries no body.
#include <cstdint>
#include <string>

#include "posting/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string whole;
  const int status = rovel::reply_parse(bytes, &whole);
  if (whole.size() > rovel::kReplyLimit || whole.size() > size) __builtin_trap();
  if (status == 0 && !whole.empty()) __builtin_trap();
  if (status != 0 && (status < 100 || status > 999)) __builtin_trap();

  rovel::ReplyReader reader;
  size_t at = 0, step = 1;
  while (at < size) {
    const size_t want = reader.wanted(step);
    if (want == 0) break;
    const size_t n = want < size - at ? want : size - at;
    if (!reader.feed(bytes.data() + at, n)) break;
    at += n;
    step = step % 7 + 1;
  }
  std::string pieces;
  if (reader.finish(&pieces) != status || pieces != whole) __builtin_trap();
  return 0;
}
