#include "format/sjis.h"

#include <iconv.h>

namespace rovel::format {
namespace {

bool convert(const char* to, const char* from, std::string_view in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Three UTF-8 bytes at most for each byte of code page 932; two bytes of
  // code page 932 at most for each UTF-8 byte.
  std::string result(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = result.data();
  size_t dst_left = result.size();
  const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || src_left != 0) return false;
  result.resize(result.size() - dst_left);
  *out = std::move(result);
  return true;
}

}  // namespace

bool cp932_to_utf8(std::string_view in, std::string* out) { return convert("UTF-8", "CP932", in, out); }

bool utf8_to_cp932(std::string_view in, std::string* out) { return convert("CP932", "UTF-8", in, out); }

}  // namespace rovel::format
