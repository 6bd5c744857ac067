/*
 * Byte-level encoders and parsers used to build the posting requests and read their replies.
 * percent_encode, base64_encode and the multipart pair produce request bytes. url_parse splits an
 * address. ReplyReader is fed the reply in pieces, says through wanted how much to read next, and
 * through finish gives the status and body. reply_parse runs the same reader over a buffer already
 * complete.
 */
#include "posting/wire.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace rovel {
namespace {

// The unreserved set of percent-encoding: exactly the bytes percent_encode leaves as they are.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '~';
}

// -1 marks a byte that is not a hex digit, so callers can check before combining two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equals_ignoring_case(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// "HTTP/%u.%u %u": the code, or 0 when the line is no status line.
int status_code(const std::string& line) {
  if (line.size() < 6 || line.compare(0, 5, "HTTP/") != 0) return 0;
  size_t at = 5;
  // Reads up to nine digits but accepts only up to limit, so "HTTP/1.1 2000" fails instead of
  // reading 200.
  auto digits = [&](int limit) {
    const size_t start = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && at - start < 9) ++at;
    return at > start && at - start <= static_cast<size_t>(limit);
  };
  if (!digits(3) || at >= line.size() || line[at++] != '.' || !digits(3)) return 0;
  if (at >= line.size() || line[at] != ' ') return 0;
  while (at < line.size() && line[at] == ' ') ++at;
  const size_t start = at;
  if (!digits(3)) return 0;
  const int code = std::stoi(line.substr(start, at - start));
  // Values below 100, such as "099", are no status.
  return code >= 100 ? code : 0;
}

}  // namespace

// Each byte is encoded separately: a space becomes "%20", and the byte 0xE9 becomes "%E9" (high
// nibble, then low).
std::string percent_encode(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Each successfully decoded escape advances i by two more, so the two hex digits are not copied
// again.
std::string percent_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Each 3-byte group becomes 4 characters. A short final group pads with '='. Example: "Ma" makes n
// = 77<<16 | 97<<8, which gives "TWE=".
std::string base64_encode(const uint8_t* data, size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t n = static_cast<uint32_t>(data[i]) << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) |
                       (i + 2 < size ? data[i + 2] : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < size ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Grows the boundary while scanning forward, and the longer boundary is what later positions are
// compared with. Example: for "a-1b", the "-" at index 1 is followed by '1', so the boundary
// becomes "-2", which does not occur at index 2, and the result is "-2-".
std::string multipart_boundary(const std::string& data) {
  std::string boundary = "-";
  for (size_t i = 0; i + boundary.size() < data.size(); ++i) {
    if (data.compare(i, boundary.size(), boundary) != 0) continue;
    const char next = data[i + boundary.size()];
    // A following '9' or non-digit byte adds '0'; a digit 0–8 adds the next digit up.
    boundary += next >= '0' && next <= '8' ? static_cast<char>(next + 1) : '0';
  }
  return boundary + "-";
}

std::string multipart_body(const std::string& boundary, const std::string& data) {
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"media\"\r\n\r\n";
  body += data;
  body += "\r\n--" + boundary + "--\r\n";
  return body;
}

bool url_parse(const std::string& text, Url* out) {
  *out = Url{};
  size_t at = 0;
  const size_t scheme_end = text.find("://");
  if (scheme_end != std::string::npos) {
    out->scheme = text.substr(0, scheme_end);
    at = scheme_end + 3;
  }
  const size_t slash = text.find('/', at);
  if (slash == std::string::npos) return false;
  std::string host = text.substr(at, slash - at);
  // rfind takes the last colon, so only the text after it is read as the port.
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    const std::string port = host.substr(colon + 1);
    host.resize(colon);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out->port = std::stoi(port);
    if (out->port < 1 || out->port > 65535) return false;
  }
  if (host.empty()) return false;
  // The host goes into a header line and to the resolver: no controls, no
  // spaces, no user part.
  for (unsigned char c : host)
    if (c <= 0x20 || c >= 0x7F || c == '@') return false;
  out->host = host;
  out->path = text.substr(slash);
  for (unsigned char c : out->path)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// Called at every CR or LF. An empty line_ (the LF after a CR) does nothing, so "\r\n" ends one
// line, not two.
void ReplyReader::header_line() {
  if (line_.empty()) return;
  if (!first_line_seen_) status_line_ = line_;
  first_line_seen_ = true;
  const size_t colon = line_.find(':');
  if (colon != std::string::npos && equals_ignoring_case(line_.substr(0, colon), "content-length")) {
    size_t at = colon + 1;
    while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) ++at;
    long long value = 0;
    size_t digits = 0;
    for (; at < line_.size() && std::isdigit(static_cast<unsigned char>(line_[at])); ++at, ++digits) {
      value = value * 10 + (line_[at] - '0');
      // Checked after every digit, so value never exceeds kReplyLimit*10+9 and cannot overflow.
      if (value > static_cast<long long>(kReplyLimit)) {
        failed_ = true;
        return;
      }
    }
    while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) ++at;
    // A length that is not a plain number, or two that disagree, cannot be trusted.
    if (digits == 0 || at != line_.size() || (content_length_ >= 0 && content_length_ != value)) {
      failed_ = true;
      return;
    }
    content_length_ = value;
  }
  line_.clear();
}

// line_feeds_ is reset only by a byte that is neither CR nor LF. So "\r\n\r\n" and "\n\n" both
// count two line feeds and end the header.
void ReplyReader::header_byte(char c) {
  ++header_length_;
  if (c != '\r' && c != '\n') {
    line_ += c;
    line_feeds_ = 0;
    return;
  }
  header_line();
  if (c == '\n' && ++line_feeds_ == 2) header_done_ = true;
}

// Header bytes are taken one at a time until the blank line. The rest of the same chunk goes
// straight into the body buffer, even past Content-Length; finish trims it.
bool ReplyReader::feed(const char* data, size_t size) {
  if (failed_) return false;
  size_t at = 0;
  for (; at < size && !header_done_ && !failed_; ++at) {
    header_byte(data[at]);
    if (header_length_ > kReplyHeaderLimit) failed_ = true;
  }
  if (failed_) return false;
  if (header_done_) {
    buffer_.append(data + at, size - at);
    if (buffer_.size() > kReplyLimit) failed_ = true;
  }
  // False both on failure and when the announced length has arrived; the caller tells them apart
  // through finish.
  return !failed_ && wanted(1) > 0;
}

// Before the header ends, or without a Content-Length, any chunk is wanted. Example: length 5 with
// 3 body bytes buffered gives min(chunk, 2).
size_t ReplyReader::wanted(size_t chunk) const {
  if (failed_) return 0;
  if (!header_done_ || content_length_ < 0) return chunk;
  const size_t length = static_cast<size_t>(content_length_);
  if (buffer_.size() >= length) return 0;
  return std::min(chunk, length - buffer_.size());
}

// The body is swapped out of the reader, so its buffer is empty afterwards.
int ReplyReader::finish(std::string* body) {
  body->clear();
  if (failed_ || !header_done_) return 0;
  const int code = status_code(status_line_);
  if (code == 0) return 0;
  if (content_length_ >= 0) {
    // A body cut short is no usable reply; more than announced is dropped.
    if (buffer_.size() < static_cast<size_t>(content_length_)) return 0;
    buffer_.resize(static_cast<size_t>(content_length_));
  }
  body->swap(buffer_);
  return code;
}

// Feeds at most wanted(4096) bytes at a time and stops early once the reader is complete or
// failed.
int reply_parse(const std::string& bytes, std::string* body) {
  ReplyReader reader;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t n = std::min(reader.wanted(4096), bytes.size() - at);
    if (n == 0 || !reader.feed(bytes.data() + at, n)) break;
    at += n;
  }
  return reader.finish(body);
}

}  // namespace rovel
