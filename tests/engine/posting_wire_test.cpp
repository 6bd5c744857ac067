// The posting requests' pieces: percent-encoding, Base64, HMAC-SHA1, the
// OAuth 1.0 signer against the service's published example, the multipart
// body, the JSON reader and the HTTP reply reader.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "posting/internal.h"
#include "posting/json.h"
#include "posting/oauth.h"
#include "posting/wire.h"

namespace {

// Two lowercase hex digits per byte, the high nibble first.
std::string hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string sha1(const std::string& data) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

// RFC 2104 written out here, over the plain hash, to check the runtime's.
std::string reference_hmac(std::string key, const std::string& data) {
  // HMAC-SHA1 is built here from SHA-1 alone: keys longer than the 64-byte block are hashed, then
  // padded with zeros, then wrapped in the 0x36 inner and 0x5C outer pads.
  if (key.size() > 64) key = sha1(key);
  key.resize(64, '\0');
  std::string inner = key, outer = key;
  for (char& c : inner) c ^= 0x36;
  for (char& c : outer) c ^= 0x5C;
  return sha1(outer + sha1(inner + data));
}

std::string b64(const std::string& bytes) {
  // Encodes with the runtime's Base64 so the tests compare its text directly.
  return rovel::base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(PostingWire, PercentEncodingKeepsOnlyUnreservedBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"AZaz09_.-~", "AZaz09_.-~"},
      {"a b", "a%20b"},
      {"+&=%/?:,!*'()", "%2B%26%3D%25%2F%3F%3A%2C%21%2A%27%28%29"},
      {std::string("\x00\x7F\x80\xFF", 4), "%00%7F%80%FF"},
      {"\xE3\x83\x86", "%E3%83%86"},
      {"", ""},
  };
  // Only letters, digits and "_.-~" are kept. Every other byte, including NUL, bytes from 0x80 up
  // and each byte of a UTF-8 sequence, becomes upper-case "%XX".
  for (const Case& c : cases) EXPECT_EQ(rovel::percent_encode(c.in), c.out) << c.in;
  const Case decoded[] = {
      {"a%20b", "a b"}, {"a+b", "a b"},   {"%2b%2B", "++"}, {"%", "%"},
      {"%4", "%4"},     {"%zz1", "%zz1"}, {"100%", "100%"},
  };
  // '+' decodes to a space, and both "%2b" and "%2B" give '+'. Escapes that are cut short or not
  // hex, such as "%", "%4" and "%zz1", are kept literally.
  for (const Case& c : decoded) EXPECT_EQ(rovel::percent_decode(c.in), c.out) << c.in;
}

TEST(PostingWire, Base64AndHmacMatchTheirStandards) {
  const std::pair<std::string, std::string> rfc4648[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  // "foo" encodes to 4 characters with no padding. One or two leftover bytes give "==" or "="
  // respectively.
  for (const auto& [in, out] : rfc4648) EXPECT_EQ(b64(in), out);
  EXPECT_EQ(hex(rovel::hmac_sha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  // An 80-byte key is longer than the 64-byte block, so this case covers the hash-the-key-first
  // branch.
  EXPECT_EQ(hex(rovel::hmac_sha1(std::string(80, '\xAA'),
                                 "Test Using Larger Than Block-Size Key - Hash Key First")),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  // The signing key and base string of the example in RFC 5849 (OAuth 1.0).
  const std::string key = "j49sk3j29djd&dh893hdasih9";
  const std::string base =
      "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%"
      "2540%3D"
      "%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%"
      "3DHMAC-"
      "SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk9d7dh3k39sjv7";
  EXPECT_EQ(b64(rovel::hmac_sha1(key, base)), "r6/TJjbCOr97/+UU0NsvSne7s5g=");
  // The runtime's MAC equals the one built here byte for byte.
  EXPECT_EQ(rovel::hmac_sha1(key, base), reference_hmac(key, base));
}

TEST(PostingWire, SignerReproducesThePublishedStatusUpdate) {
  rovel::TweetCredentials c;
  c.consumer_key = "xvz1evFS4wEEPTGEFPHBog";
  c.consumer_secret = "kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc";
  c.token = "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb";
  c.token_secret = "LsukesMgRwP8rfpOu3erTl4C94tRXMEQjU6YOh0gV";
  // The parameters come in the URL's query, already percent-encoded once, and the signer reads
  // them from there.
  const std::string url =
      "https://api.twitter.com/1.1/statuses/update.json?include_entities=true&status=Hello%20Ladies%20%2B%20"
      "Gentlemen%2C%20a%20signed%20OAuth%20request%21&oauth_nonce=kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"
      "&oauth_timestamp=1318622958";
  std::string base;
  // The third argument receives the base string the signer built.
  const rovel::SignedRequest r = rovel::oauth_sign(url, c, &base);
  const std::string expected_base =
      "POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&include_entities%3Dtrue%26oauth_"
      "consumer_"
      "key%3Dxvz1evFS4wEEPTGEFPHBog%26oauth_nonce%3DkYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg%26oauth_"
      "signature_"
      "method%3DHMAC-SHA1%26oauth_timestamp%3D1318622958%26oauth_token%3D370773112-"
      "GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS"
      "9weJAEb%26oauth_version%3D1.0%26status%3DHello%2520Ladies%2520%252B%2520Gentlemen%252C%2520a%"
      "2520signed%2520"
      "OAuth%2520request%2521";
  // Parameters are sorted by name and encoded a second time inside the base string, so "%20"
  // becomes "%2520".
  EXPECT_EQ(base, expected_base);
  const std::string key = c.consumer_secret + "&" + c.token_secret;
  EXPECT_EQ(b64(reference_hmac(key, expected_base)), "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");
  EXPECT_EQ(r.base_url, "https://api.twitter.com/1.1/statuses/update.json");
  // The signature comes last and is percent-encoded, so '+' becomes "%2B" and '=' becomes "%3D".
  const std::string tail = "&oauth_signature=hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D";
  ASSERT_GE(r.parameters.size(), tail.size());
  EXPECT_EQ(r.parameters.substr(r.parameters.size() - tail.size()), tail);
  // Sorted order puts include_entities before the oauth_ parameters.
  EXPECT_EQ(r.parameters.find("include_entities=true&oauth_consumer_key=xvz1evFS4wEEPTGEFPHBog&"), 0u);
  // The header carries every parameter, still encoded, with ',' between them.
  const std::string header = rovel::oauth_header(r);
  EXPECT_EQ(header.find("Authorization: OAuth include_entities=true,oauth_consumer_key="), 0u);
  EXPECT_NE(header.find(",status=Hello%20Ladies%20%2B%20Gentlemen%2C%20a%20signed%20OAuth%20request%21,"),
            std::string::npos);
}

TEST(PostingWire, SignerAddsFreshNoncesAndSortsOnTheDecodedText) {
  rovel::TweetCredentials c;
  c.consumer_key = "k";
  std::string base;
  const rovel::SignedRequest r = rovel::oauth_sign(
      "https://h/1.1/statuses/update.json?status=a%20b&oauth_token_secret=y&media_ids=1", c, &base);
  EXPECT_EQ(r.base_url, "https://h/1.1/statuses/update.json");
  // The "%20" already in the URL is encoded again as "%2520".
  EXPECT_NE(base.find("status%3Da%2520b"), std::string::npos);  // twice encoded in the base string
  EXPECT_NE(r.parameters.find("&status=a%20b&"), std::string::npos);
  EXPECT_NE(r.parameters.find("media_ids=1&"), std::string::npos);
  // Empty secrets sign with the key "&".
  const std::string signature = r.parameters.substr(r.parameters.rfind("oauth_signature=") + 16);
  // No consumer or token secret is set, so the key is the bare "&".
  EXPECT_EQ(rovel::percent_encode(b64(reference_hmac("&", base))), signature);

  c.token = "x";
  const rovel::SignedRequest t = rovel::oauth_sign("https://h/p?oauth_token_secret=y", c);
  // Sorting on decoded text puts "oauth_token" before "oauth_token_secret", because a prefix sorts
  // first.
  EXPECT_LT(t.parameters.find("oauth_token=x"), t.parameters.find("oauth_token_secret=y"));

  // Nonces: 15 to 30 characters of the alphabet, and no two alike.
  std::vector<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string n = rovel::oauth_nonce();
    EXPECT_GE(n.size(), 15u);
    EXPECT_LE(n.size(), 30u);
    EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
              std::string::npos);
    // Each nonce is compared with all earlier ones, about 20,000 comparisons over 200 nonces.
    for (const std::string& s : seen) EXPECT_NE(s, n);
    seen.push_back(n);
  }
}

TEST(PostingWire, MultipartBoundaryAvoidsTheData) {
  const std::pair<std::string, std::string> boundaries[] = {{"abc", "--"},    {"", "--"},     {"-5", "-6-"},
                                                            {"-9", "-0-"},    {"--x", "-0-"}, {"-", "--"},
                                                            {"-1-20", "-21-"}};
  // The boundary is made of dashes and digits and changes with the data. "-5" gives "-6-", and
  // both "-9" and "--x" give "-0-".
  for (const auto& [data, boundary] : boundaries)
    EXPECT_EQ(rovel::multipart_boundary(data), boundary) << data;
  for (const auto& [data, boundary] : boundaries) {
    if (data.empty()) continue;
    // The closing delimiter never occurs inside the data.
    EXPECT_EQ(data.find("--" + boundary), std::string::npos) << data;
  }
  // The layout is "--" and the boundary, the media disposition, a blank line, the data, CRLF, then
  // "--", the boundary and "--".
  EXPECT_EQ(rovel::multipart_body("-6-", "-5"),
            "---6-\r\nContent-Disposition: form-data; name=\"media\"\r\n\r\n-5\r\n---6---\r\n");
}

TEST(PostingWire, JsonReaderTable) {
  rovel::JsonNode root;
  const std::string reply =
      R"({"media_id":123456789012345678,"media_id_string":"123456789012345678",)"
      R"("size":12,"image":{"w":16,"h":16,"type":"image\/png"},"ok":true,"no":false,"x":null,)"
      R"("list":[1,"two",[3]]})";
  // The return value is the number of bytes consumed, here the whole reply.
  EXPECT_EQ(rovel::json_parse(reply, &root), reply.size());
  EXPECT_EQ(root.kind, rovel::kJsonObject);
  const rovel::JsonNode id = rovel::json_find(root, "/media_id");
  EXPECT_EQ(id.kind, rovel::kJsonLiteral);
  // Numbers are kept as their text, so all 18 digits survive.
  EXPECT_EQ(id.value, "123456789012345678");
  EXPECT_TRUE(id.children.empty());
  struct Lookup {
    const char* path;
    int kind;
    const char* value;
  };
  // A leading '/' is optional and repeated slashes are skipped. "\/" reads as '/'. Booleans read
  // as "1" or "0", while null and containers have no value.
  const Lookup lookups[] = {
      {"media_id_string", rovel::kJsonString, "123456789012345678"},
      {"/image/type", rovel::kJsonString, "image/png"},
      {"//image//w", rovel::kJsonLiteral, "16"},
      {"/ok", rovel::kJsonBoolean, "1"},
      {"/no", rovel::kJsonBoolean, "0"},
      {"/x", rovel::kJsonNull, ""},
      {"/list", rovel::kJsonArray, ""},
      {"/missing", rovel::kJsonNothing, ""},
      {"/image/missing", rovel::kJsonNothing, ""},
  };
  for (const Lookup& l : lookups) {
    const rovel::JsonNode n = rovel::json_find(root, l.path);
    EXPECT_EQ(n.kind, l.kind) << l.path;
    EXPECT_EQ(n.value, l.value) << l.path;
  }
  // The root's children are in document order, so the last one is "list" with its three items.
  ASSERT_EQ(root.children.back().children.size(), 3u);

  rovel::JsonNode s;
  EXPECT_GT(rovel::json_parse(R"("a\"b\\c\n\x41\101\q")", &s), 0u);
  // \x41 in hex and \101 in octal both give 'A', and an unknown escape such as \q keeps only its
  // letter.
  EXPECT_EQ(s.value, "a\"b\\c\nAAq");
  // An open container keeps what it read and reports 0.
  rovel::JsonNode open;
  // The open array makes the call return 0, yet the members read before it are still in the tree.
  EXPECT_EQ(rovel::json_parse(R"({"media_id":5,"b":[1,2)", &open), 0u);
  EXPECT_EQ(rovel::json_find(open, "/media_id").value, "5");
  // Nesting beyond the limit stops the reader, not the stack.
  rovel::JsonNode deep;
  // Deep nesting returns 0 instead of recursing 100000 levels.
  EXPECT_EQ(rovel::json_parse(std::string(100000, '['), &deep), 0u);
  // One level under the limit is accepted, and all 2 x (limit - 1) brackets are consumed.
  EXPECT_EQ(
      rovel::json_parse(
          std::string(rovel::kJsonDepthLimit - 1, '[') + std::string(rovel::kJsonDepthLimit - 1, ']'), &deep),
      static_cast<size_t>(2 * (rovel::kJsonDepthLimit - 1)));
  for (const char* bad : {"", "   ", "{", "[", "\"open", "{\"a\"", "{\"a\":", "{a:1}", "[1 2]"}) {
    rovel::JsonNode n;
    EXPECT_EQ(rovel::json_parse(bad, &n), 0u) << bad;
  }
}

TEST(PostingWire, ReplyReaderTable) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    std::string body;
  };
  // 10 << 20 is 10485760 bytes, and it is rejected both when announced and when read to the close.
  const std::string big(10u << 20, 'x');
  const Case cases[] = {
      {"json", "HTTP/1.0 200 OK\r\nContent-Length: 24\r\n\r\n{\"media_id\":12345678901}", 200,
       "{\"media_id\":12345678901}"},
      {"unauthorised", "HTTP/1.1 401 Unauthorized\r\ncontent-length: 6\r\n\r\ndenied", 401, "denied"},
      {"read to the close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of it", 200, "all of it"},
      {"length 0", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nignored", 200, ""},
      {"bare line feeds", "HTTP/1.0 403 Forbidden\nContent-Length: 2\n\nno", 403, "no"},
      {"more than announced", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nabcd", 200, "ab"},
      {"no status line", "Content-Length: 2\r\n\r\nab", 0, ""},
      {"not http", "HTTX/1.0 200 OK\r\n\r\n", 0, ""},
      {"status without code", "HTTP/1.0 OK\r\n\r\n", 0, ""},
      {"header cut off", "HTTP/1.0 200 OK\r\nContent-Len", 0, ""},
      {"close mid-body", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0, ""},
      {"bad length", "HTTP/1.0 200 OK\r\nContent-Length: 1x\r\n\r\nab", 0, ""},
      {"two lengths", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 0, ""},
      {"huge length", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 0, ""},
      {"10 MB announced",
       "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big, 0, ""},
      {"10 MB to the close", "HTTP/1.0 200 OK\r\n\r\n" + big, 0, ""},
      {"endless header", "HTTP/1.0 200 OK\r\nX: " + std::string(100000, 'a'), 0, ""},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    // Body starts as "stale", and every failing case expects "", so a failure clears it.
    std::string body = "stale";
    // Header names match in any case. With no length the body runs to the close, bytes past the
    // length are dropped, bare line feeds are accepted, and two lengths or an overflowing length
    // fail.
    EXPECT_EQ(rovel::reply_parse(c.bytes, &body), c.status) << c.name;
    EXPECT_EQ(body, c.body) << c.name;
  }
  // Fed a byte at a time, the reader stops asking once the body is whole.
  rovel::ReplyReader reader;
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc";
  size_t fed = 0;
  while (reader.wanted(1) > 0 && fed < reply.size()) reader.feed(&reply[fed++], 1);
  // All bytes were taken, so the reader asked for the body's last byte and did not stop early.
  EXPECT_EQ(fed, reply.size());
  std::string body;
  EXPECT_EQ(reader.finish(&body), 200);
  EXPECT_EQ(body, "abc");
}

TEST(PostingWire, CallbackMustCarryOurTokenAndAVerifier) {
  struct Case {
    const char* target;
    int outcome;
    const char* verifier;
  };
  const Case cases[] = {
      {"/callback/oauth.php?oauth_token=RT&oauth_verifier=V1", 1, "V1"},
      {"/callback/oauth.php?oauth_verifier=V2&oauth_token=RT", 1, "V2"},
      {"/callback/oauth.php?denied=RT", -1, ""},
      {"/elsewhere?oauth_token=RT&oauth_verifier=V", -1, ""},
      {"/callback/oauth.php?oauth_token=RT", -2, ""},
      {"/callback/oauth.php", -2, ""},
      {"/callback/oauth.php?oauth_token=XX&oauth_verifier=V", -2, ""},
      {"/callback/oauth.php?oauth_token=RT&oauth_verifier=", -2, ""},
  };
  for (const Case& c : cases) {
    std::string verifier = "stale";
    // A match gives 1 whatever the parameter order. Refusal or another path gives -1. A missing or
    // empty verifier, or another token, gives -2. Every outcome other than 1 leaves the verifier
    // empty.
    EXPECT_EQ(rovel::posting_callback_check(c.target, "RT", &verifier), c.outcome) << c.target;
    EXPECT_EQ(verifier, c.verifier) << c.target;
  }
  std::string token, secret;
  // Reads the token and its secret from a form-encoded reply.
  EXPECT_TRUE(rovel::posting_token_reply("oauth_token=RT&oauth_token_secret=RS&oauth_callback_confirmed=true",
                                         &token, &secret));
  EXPECT_EQ(token, "RT");
  EXPECT_EQ(secret, "RS");
  EXPECT_FALSE(rovel::posting_token_reply("error=1", &token, &secret));
  // An empty token counts as a failure, just as a missing one does.
  EXPECT_FALSE(rovel::posting_token_reply("oauth_token=&x=1", &token, &secret));
}

}  // namespace
