/*
 * Builds and sends OAuth 1.0 signed POST requests. oauth_sign gathers the address's query
 * parameters and the credentials' oauth fields, sorts them, signs the base string with hmac_sha1
 * and appends the signature. oauth_header turns that same parameter text into the Authorization
 * line. oauth_post sends the request with either the parameters as a form body or a file as
 * multipart. The TLS library supplies both the HMAC and the nonce's random bytes; without it both
 * return empty strings.
 */
#include "posting/oauth.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "posting/client.h"
#include "posting/tls_library.h"
#include "posting/wire.h"

namespace rovel {
namespace {

// Only a "name=" prefix counts, so "oauth_nonce_x=1" does not match "oauth_nonce".
bool present(const std::vector<std::string>& parameters, const std::string& name) {
  for (const std::string& p : parameters)
    if (p.size() > name.size() && p.compare(0, name.size(), name) == 0 && p[name.size()] == '=') return true;
  return false;
}

// Names are written as they are and only values are percent-encoded; an entry without '=' becomes
// "name=".
std::string written(const std::vector<std::string>& parameters) {
  std::string out;
  for (const std::string& p : parameters) {
    if (!out.empty()) out += '&';
    const size_t equals = p.find('=');
    if (equals == std::string::npos) {
      out += p + "=";
    } else {
      out += p.substr(0, equals + 1);
      out += percent_encode(p.substr(equals + 1));
    }
  }
  return out;
}

bool read_whole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

}  // namespace

std::string hmac_sha1(const std::string& key, const std::string& data) {
  const TlsLibrary* tls = tls_library();
  if (!tls) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!tls->hmac(tls->evp_sha1(), key.data(), static_cast<int>(key.size()),
                 reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size))
    return "";
  return std::string(reinterpret_cast<char*>(digest), size);
}

std::string oauth_nonce() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  const TlsLibrary* tls = tls_library();
  unsigned char r[31];
  if (!tls || tls->rand_bytes(r, sizeof(r)) != 1) return "";
  std::string nonce;
  // r[0] picks a length of 15 to 30, and r[1] through r[30] pick the characters, so 31 bytes cover
  // the longest nonce.
  const int length = 15 + r[0] % 16;
  for (int i = 0; i < length; ++i) nonce += kAlphabet[r[1 + i] % 63];
  return nonce;
}

SignedRequest oauth_sign(const std::string& url, const TweetCredentials& c, std::string* base_string) {
  SignedRequest request;
  const size_t question = url.find('?');
  request.base_url = url.substr(0, question);
  std::vector<std::string> parameters;
  if (question != std::string::npos) {
    size_t start = question + 1;
    // The query is split at both '?' and '&', and each piece is decoded; empty pieces such as the
    // one in "a&&b" are skipped.
    while (start <= url.size()) {
      size_t end = url.find_first_of("?&", start);
      if (end == std::string::npos) end = url.size();
      if (end > start) parameters.push_back(percent_decode(url.substr(start, end - start)));
      start = end + 1;
    }
  }
  if (!c.callback.empty()) parameters.push_back("oauth_callback=" + c.callback);
  if (!c.verifier.empty()) parameters.push_back("oauth_verifier=" + c.verifier);
  // A nonce, timestamp or version already in the query is kept, which lets tests fix them.
  if (!present(parameters, "oauth_nonce")) parameters.push_back("oauth_nonce=" + oauth_nonce());
  if (!present(parameters, "oauth_timestamp"))
    parameters.push_back("oauth_timestamp=" + std::to_string(static_cast<long long>(std::time(nullptr))));
  if (!c.token.empty()) parameters.push_back("oauth_token=" + c.token);
  parameters.push_back("oauth_consumer_key=" + c.consumer_key);
  parameters.push_back("oauth_signature_method=HMAC-SHA1");
  if (!present(parameters, "oauth_version")) parameters.push_back("oauth_version=1.0");
  // Sorting compares whole decoded "name=value" strings and runs before the signature is added, so
  // the signature stays last.
  std::sort(parameters.begin(), parameters.end());

  const std::string base = percent_encode("POST") + "&" + percent_encode(request.base_url) + "&" +
                           percent_encode(written(parameters));
  // An empty token secret still leaves the trailing '&' in the key.
  const std::string key = percent_encode(c.consumer_secret) + "&" + percent_encode(c.token_secret);
  const std::string digest = hmac_sha1(key, base);
  parameters.push_back("oauth_signature=" +
                       base64_encode(reinterpret_cast<const uint8_t*>(digest.data()), digest.size()));
  request.parameters = written(parameters);
  if (base_string) *base_string = base;
  return request;
}

std::string oauth_header(const SignedRequest& request) {
  std::string line = "Authorization: OAuth " + request.parameters;
  std::replace(line.begin(), line.end(), '&', ',');
  return line;
}

int oauth_post(const SignedRequest& request, const std::string* file_path, TweetCredentials& credentials,
               const ClientOptions& options, std::string* reply) {
  reply->clear();
  credentials.last_status = 0;
  HttpRequest http;
  http.url = request.base_url;
  if (file_path) {
    std::string data;
    // An unreadable or empty file sends nothing and returns 0, with reply empty and last_status 0.
    if (!read_whole(*file_path, &data) || data.empty()) return 0;
    const std::string boundary = multipart_boundary(data);
    http.body = multipart_body(boundary, data);
    http.content_type = "multipart/form-data; boundary=" + boundary;
  } else {
    // Without a file, the parameters travel both in the body and in the Authorization line.
    http.body = request.parameters;
    http.content_type = "application/x-www-form-urlencoded";
  }
  http.extra_lines.push_back(oauth_header(request));
  const int status = http_post(http, options, reply);
  credentials.last_status = status;
  return status;
}

}  // namespace rovel
