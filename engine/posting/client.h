// The HTTP/1.0 POST client: one connection per request, TLS with the
// server's certificate chain and host name checked, every wait bounded.
#pragma once

#include <string>
#include <vector>

#include "posting/oauth.h"

namespace rovel {

struct HttpRequest {
  std::string url;  // https://host[:port]/path; the query is not sent
  std::string content_type;
  std::string body;
  std::vector<std::string> extra_lines;  // header lines after the fixed ones
};

// The request as it goes on the wire: the request line, the headers in their
// fixed order, an empty line, the body.
std::string http_request_text(const HttpRequest& request, const std::string& host, const std::string& path);

// Sends the request and reads the reply: the status with the body, or 0
// when there was no usable reply. Plain http is refused: these requests
// carry credentials.
int http_post(const HttpRequest& request, const ClientOptions& options, std::string* body);

}  // namespace rovel
