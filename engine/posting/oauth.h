// OAuth 1.0 request signing (HMAC-SHA1) and the signed POST. Runs on the
// posting jobs' threads. Nothing here logs a key, a secret or a signature.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace rovel {

struct TweetCredentials {
  std::string consumer_key;
  std::string consumer_secret;
  std::string token;  // request or access token; empty = not sent
  std::string token_secret;
  std::string callback;  // empty = not sent
  std::string verifier;  // empty = not sent
  bool sensitive = false;
  int32_t last_status = 0;  // of the last signed request; 0 = no usable reply
};

struct SignedRequest {
  std::string base_url;    // the address up to its first '?'
  std::string parameters;  // name=encoded value, joined with '&', the signature last
};

// Where and how requests go: the CA file that replaces the system's trust
// store (tests), the time limits, and a flag that ends a request early.
struct ClientOptions {
  std::string ca_file;
  int connect_seconds = 30;
  int io_seconds = 30;
  // The whole request, connection to the reply's end: a peer that sends a
  // byte now and then cannot keep a job running for ever.
  int request_seconds = 120;
  const std::atomic<bool>* cancel = nullptr;
};

// 20 bytes, RFC 2104 over SHA-1.
std::string hmac_sha1(const std::string& key, const std::string& data);
// 15 to 30 characters of [a-zA-Z0-9_] from the system's random source.
std::string oauth_nonce();

// The parameter list of the address and the credentials, sorted, signed.
// `base_string` (tests) receives the text that was signed.
SignedRequest oauth_sign(const std::string& url, const TweetCredentials& credentials,
                         std::string* base_string = nullptr);
// "Authorization: OAuth " and the parameters with ',' for '&'.
std::string oauth_header(const SignedRequest& request);

// POSTs a signed request: the parameters as a form body, or, with a file,
// the file's bytes as the multipart part "media". Returns the HTTP status
// (also kept in last_status) with the body in `reply`, or 0 with `reply`
// empty when nothing usable came back (no file, no connection, a refused
// certificate, a broken or oversized reply). Only https addresses are used.
int oauth_post(const SignedRequest& request, const std::string* file_path, TweetCredentials& credentials,
               const ClientOptions& options, std::string* reply);

}  // namespace rovel
