// The byte-level pieces of the posting requests, free of sockets and TLS so
// that they can be tested and fuzzed alone: percent-encoding, Base64, the
// multipart body and its boundary, addresses, and the bounded reader of an
// HTTP reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rovel {

// Letters, digits and "_.-~" stay; every other byte becomes "%XX" (upper
// case), a space included.
std::string percent_encode(const std::string& bytes);
// '+' is a space, "%XX" its byte; anything else, a lone '%' included, stays.
std::string percent_decode(const std::string& text);
// Standard alphabet with '=' padding.
std::string base64_encode(const uint8_t* data, size_t size);

// The multipart boundary made from the data: "-" grown by one digit for each
// place where the data repeats it, then "-".
std::string multipart_boundary(const std::string& data);
// One part named "media" holding the data.
std::string multipart_body(const std::string& boundary, const std::string& data);

// scheme://host[:port]/path; false when there is no host or no path.
struct Url {
  std::string scheme;
  std::string host;
  int port = 0;  // 0 = none given
  std::string path;
};
bool url_parse(const std::string& text, Url* out);

// The largest reply taken whole; a longer one is no usable reply.
constexpr size_t kReplyLimit = 8u << 20;
constexpr size_t kReplyHeaderLimit = 64u << 10;

// Reads an HTTP reply as it arrives. The header ends at two line feeds in a
// row; a Content-Length is obeyed, else the body runs to the close. The
// reply is usable only when it has a status line and its body arrived whole
// within kReplyLimit.
class ReplyReader {
 public:
  // Takes the next bytes; false once the reply can only fail (too large, a
  // broken length) or is complete, when reading should stop.
  bool feed(const char* data, size_t size);
  // How many bytes to ask for next (at most `chunk`), 0 when complete.
  size_t wanted(size_t chunk) const;
  // At the close (or after feed said stop): the status (0 = no usable
  // reply) and the body.
  int finish(std::string* body);

 private:
  void header_byte(char c);
  void header_line();
  std::string buffer_;
  std::string line_;
  std::string status_line_;
  size_t header_length_ = 0;
  long long content_length_ = -1;
  int line_feeds_ = 0;
  bool first_line_seen_ = false;
  bool header_done_ = false;
  bool failed_ = false;
};

// A whole reply in one piece, as the reader takes it.
int reply_parse(const std::string& bytes, std::string* body);

}  // namespace rovel
