// The posting commands run by the real VM against a fake service on a
// loopback HTTPS server: request token, the player's browser (a recorder on
// PATH, followed to the loopback callback by the test), access token, media
// upload and status update, every signature checked here on its own terms.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "posting/posting.h"
#include "support/temp_folder.h"
#include "support/tls_server.h"
#include "support/vm_harness.h"
#include "system/system.h"

namespace {

using rovel_test::TempFolder;
using rovel_test::TestCertificates;
using rovel_test::TlsRequest;
using rovel_test::TlsServer;
using rovel_test::utf8;
using rovel_test::VmHarness;

// The fake service accepts only this consumer key and signs with these secrets. The first test
// also searches the debug output for both secrets.
constexpr const char* kConsumerKey = "consumer-key-1";
constexpr const char* kConsumerSecret = "consumer-secret-Zq8";
constexpr const char* kAccessSecret = "access-secret-Wm3";

// Start procedure handed to KivInit. It does no work and returns 1.
int start_nothing() { return 1; }

// ---- the fake service's own OAuth check ----

std::string encode(const std::string& s) {
  // Keeps the RFC 3986 unreserved bytes and writes every other byte as "%XX" in upper-case hex, so
  // a space becomes "%20" and '+' becomes "%2B". The buffer holds the three characters plus the
  // terminating NUL.
  std::string out;
  char buffer[4];
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buffer, sizeof(buffer), "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

std::string decode(const std::string& s) {
  std::string out;
  // A '%' counts as an escape only when two characters follow it, so "a%2Cb" gives "a,b". A
  // trailing "%4" or a lone '%' is copied as it stands. '+' is left alone.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Returns the raw 20-byte SHA-1 digest as a string, not as hex.
std::string sha1(const std::string& data) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

std::string hmac_base64(std::string key, const std::string& data) {
  // HMAC-SHA1 is written out here so the service's check shares no code with the runtime's signer.
  // A key longer than the 64-byte block is hashed first, and any key is then zero-padded to 64
  // bytes.
  if (key.size() > 64) key = sha1(key);
  key.resize(64, '\0');
  std::string inner = key, outer = key;
  for (char& c : inner) c ^= 0x36;
  for (char& c : outer) c ^= 0x5C;
  // The inner hash covers the key XOR 0x36 followed by the data. The outer hash covers the key XOR
  // 0x5C followed by the inner digest.
  const std::string mac = sha1(outer + sha1(inner + data));
  unsigned char text[64];
  // The 20-byte MAC encodes to 28 Base64 characters plus a NUL, which fits the 64-byte buffer.
  // EVP_EncodeBlock writes that NUL, so the cast below reads a terminated string.
  EVP_EncodeBlock(text, reinterpret_cast<const unsigned char*>(mac.data()), static_cast<int>(mac.size()));
  return reinterpret_cast<char*>(text);
}

// The decoded parameters of the Authorization header.
std::multimap<std::string, std::string> oauth_parameters(const TlsRequest& r) {
  std::multimap<std::string, std::string> out;
  std::string line = r.header("Authorization");
  // A missing header or any other scheme yields an empty map. signature_valid then fails on every
  // field.
  if (line.compare(0, 6, "OAuth ") != 0) return out;
  // A comma is appended so the last parameter is also closed by a ',' and picked up by the loop.
  line = line.substr(6) + ",";
  for (size_t start = 0, end; (end = line.find(',', start)) != std::string::npos; start = end + 1) {
    const std::string piece = line.substr(start, end - start);
    const size_t eq = piece.find('=');
    // Pieces without '=' are dropped. Names and values are taken unquoted and decoded, matching a
    // header of the form "name=value,name=value".
    if (eq != std::string::npos) out.emplace(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
  }
  return out;
}

// Returns the first value stored for the name, or "" when the name is absent.
std::string value(const std::multimap<std::string, std::string>& p, const std::string& name) {
  const auto it = p.find(name);
  return it == p.end() ? "" : it->second;
}

// RFC 5849 3.4: the signature over the method, the address and the
// parameters, sorted by encoded name and value.
bool signature_valid(const TlsRequest& r, int port, const std::string& token_secret) {
  const auto p = oauth_parameters(r);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [k, v] : p)
    if (k != "oauth_signature") pairs.emplace_back(encode(k), encode(v));
  // Pairs are sorted after encoding, comparing names first and then values.
  std::sort(pairs.begin(), pairs.end());
  std::string joined;
  for (const auto& [k, v] : pairs) joined += (joined.empty() ? "" : "&") + k + "=" + v;
  // Only the header's parameters enter the base string, so a request passes only when its header
  // carries every signed parameter. The method is always POST and the address is rebuilt from
  // localhost, the server's port and the request path.
  const std::string base =
      "POST&" + encode("https://localhost:" + std::to_string(port) + r.path()) + "&" + encode(joined);
  // The key is the encoded consumer secret, then '&', then the encoded token secret. With no token
  // secret it is "consumer-secret-Zq8&". The check also requires the expected consumer key,
  // HMAC-SHA1 as the method, and a nonce of at least 15 characters.
  return value(p, "oauth_signature") ==
             hmac_base64(encode(kConsumerSecret) + "&" + encode(token_secret), base) &&
         value(p, "oauth_consumer_key") == kConsumerKey &&
         value(p, "oauth_signature_method") == "HMAC-SHA1" && value(p, "oauth_nonce").size() >= 15;
}

// Builds an HTTP/1.0 reply with an exact Content-Length. The reason phrase is always "X".
std::string reply(int status, const std::string& body) {
  return "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Plays the three OAuth steps and the two posting endpoints. It also records the callback each
// request-token call named.
class FakeService {
 public:
  // The handler captures this. server_ is declared last, so the mutex and fields are built before
  // the server exists and are destroyed after it.
  FakeService() : server_("good", [this](const TlsRequest& r) { return handle(r); }) {}

  std::string handle(const TlsRequest& r) {
    const auto p = oauth_parameters(r);
    const std::string path = r.path();
    // The lock is held for the whole request, delay included. Requests are therefore handled one
    // at a time, and callback() or set_delay() wait while a slow request is in progress.
    std::lock_guard<std::mutex> hold(lock_);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    // Step one is signed with an empty token secret. It always grants the token RT with the secret
    // RS.
    if (path == "/oauth/request_token") {
      if (!signature_valid(r, server_.port(), "")) return reply(401, "bad signature");
      callback_ = value(p, "oauth_callback");
      return reply(200, "oauth_token=RT&oauth_token_secret=RS&oauth_callback_confirmed=true");
    }
    if (path == "/oauth/access_token") {
      // Step two must be signed with RS and must carry RT together with the verifier V7. Any other
      // pair gets a 401, so a run that never obtained V7 never reaches the access token.
      if (!signature_valid(r, server_.port(), "RS")) return reply(401, "bad signature");
      if (value(p, "oauth_token") != "RT" || value(p, "oauth_verifier") != "V7")
        return reply(401, "bad verifier");
      return reply(200, std::string("oauth_token=AT&oauth_token_secret=") + kAccessSecret + "&user_id=1");
    }
    // Every other path needs the access token AT signed with the access secret. A post therefore
    // works only after the exchange, or after the token has been set directly.
    if (value(p, "oauth_token") != "AT" || !signature_valid(r, server_.port(), kAccessSecret))
      return reply(401, "bad signature");
    // The id is beyond what a double holds exactly, so finding it unchanged in the status update
    // shows it was carried as text.
    if (path == "/1.1/media/upload.json") return reply(200, "{\"media_id\":123456789012345678,\"size\":3}");
    if (path == "/1.1/statuses/update.json") return reply(200, "{\"id\":1}");
    return reply(404, "");
  }

  // Read under the lock because handle runs alongside the test.
  std::string callback() {
    std::lock_guard<std::mutex> hold(lock_);
    return callback_;
  }
  void set_delay(int ms) {
    std::lock_guard<std::mutex> hold(lock_);
    delay_ms = ms;
  }
  TlsServer& server() { return server_; }

 private:
  std::mutex lock_;
  std::string callback_;
  int delay_ms = 0;
  TlsServer server_;
};

// Sends the browser's return to the loopback listener.
bool visit(const std::string& callback, const std::string& query) {
  // Only a plain-HTTP loopback callback is followed. Anything else returns false, and the caller's
  // assertion prints the callback.
  const std::string prefix = "http://127.0.0.1:";
  if (callback.compare(0, prefix.size(), prefix) != 0) return false;
  const int port = std::stoi(callback.substr(prefix.size()));
  const std::string path = callback.substr(callback.find('/', prefix.size()));
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Each step runs only if the one before it succeeded. The socket is closed in every case.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  const std::string request = "GET " + path + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a listener that has already closed into a failed send instead of a SIGPIPE
  // that would end the test binary.
  ok = ok && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  char page[512];
  // Waiting for some reply bytes means the listener has read the request before visit returns.
  ok = ok && recv(fd, page, sizeof(page), 0) > 0;
  close(fd);
  return ok;
}

class PostingFlow : public ::testing::Test {
 protected:
  // The VM harness is bound once for the whole suite. If binding fails, every test in the suite
  // stops.
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }

  void SetUp() override {
    ASSERT_TRUE(TestCertificates::get().ok());
    // Dummy SDL drivers let KivInit run without a display. The audio driver is overridden only
    // when none is already set.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("KIV_MSGBOX", "ok", 1);
    unsetenv("KIV_AUTOMATION");
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.start_proc = start_nothing;
    // Turns off 3D and uses a 320x240 client area, the same size as the screen.
    p.system_flags &= ~kKivFlag3D;
    p.client_width = p.screen_width = 320;
    p.client_height = p.screen_height = 240;
    // KivInit is given the program folder's path. program_ outlives the engine because it is
    // destroyed after TearDown.
    p.instance = const_cast<char*>(program_.path().c_str());
    ASSERT_EQ(1, KivInit(&p));
    // started_ is set only after KivInit succeeds, so TearDown never calls KivUninit on an engine
    // that did not start.
    started_ = true;
    // snprintf truncates the path to the size of the context's save_folder buffer.
    std::snprintf(vm_.ctx().data.save_folder, sizeof(vm_.ctx().data.save_folder), "%s", save_.path().c_str());
    settings(60);
    // The player's browser: records the address it was given.
    bin_.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (bin_ / "opened.txt") + "\"\n");
    ::chmod((bin_ / "xdg-open").c_str(), 0755);
    // PATH is saved, or "" when unset, and is restored in TearDown.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // With bin_ first on PATH, a launcher looked up by name finds the recorder script before any
    // system opener.
    setenv("PATH", (bin_.path() + ":" + saved_path_).c_str(), 1);
    saved_launcher_ = rovel::system_platform().launcher;
  }
  void TearDown() override {
    // Posting is released first. The hooks, PATH and the VM context are restored after it, and
    // KivUninit runs only if KivInit succeeded.
    rovel::posting_release();
    rovel::posting_platform() = saved_posting_;
    rovel::system_platform().launcher = saved_launcher_;
    setenv("PATH", saved_path_.c_str(), 1);
    rovel::system_release(vm_.ctx());
    if (started_) KivUninit();
  }

  void settings(int auth_seconds, const char* callback = "loopback") {
    // Points both API and upload hosts at the fake server, which trusts the test CA. AuthSeconds
    // is how long the browser return is awaited; BrowserOutcomes uses 1 so its no-return case ends
    // quickly.
    program_.write("version.ini", std::string("[Posting]\nCallback=") + callback +
                                      "\nApiHost=localhost:" + std::to_string(service_.server().port()) +
                                      "\nUploadHost=localhost:" + std::to_string(service_.server().port()) +
                                      "\nCaFile=" + TestCertificates::get().ca() +
                                      "\nAuthSeconds=" + std::to_string(auth_seconds) + "\n");
  }

  void run(const std::string& source) {
    // A script that fails to load stops the test. vm_.run() then runs the loaded script until it
    // ends.
    ASSERT_TRUE(vm_.load(source, false));
    vm_.run();
  }

  // The consumer key and secret, and a token pair ("" to clear it).
  void keys(const std::string& token, const std::string& secret) {
    // Slots 0 to 3 are the consumer key, the consumer secret, the token and the token secret.
    // keys("", "") leaves no token, which forces authorisation unless one was kept from an earlier
    // run.
    run(std::string("        strcpy $1, \"") + kConsumerKey +
        "\", -1\n        set_tweet_key 0, $1\n"
        "        strcpy $1, \"" +
        kConsumerSecret +
        "\", -1\n        set_tweet_key 1, $1\n"
        "        strcpy $1, \"" +
        token +
        "\", -1\n        set_tweet_key 2, $1\n"
        "        strcpy $1, \"" +
        secret + "\", -1\n        set_tweet_key 3, $1\n");
  }

  // Polls is_tweet as a script does until the job ends; the result_tweet
  // that follows. `busy_polls` counts the polls that found the job running.
  int wait_for_job(int* busy_polls = nullptr) {
    int busy = 0;
    // Polls at most 1000 times, 20 ms apart, which is about 20 s. A zero in U[0] means no job is
    // running.
    for (int i = 0; i < 1000; ++i) {
      run("        is_tweet -> R1\n        mov U[0], R1\n");
      if (vm_.user(0) == 0) break;
      ++busy;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (busy_polls) *busy_polls = busy;
    // A job still running after the last poll fails the test, but the result is read anyway.
    EXPECT_EQ(vm_.user(0), 0) << "the job never ended";
    run("        result_tweet -> R1\n        mov U[1], R1\n");
    return vm_.user(1);
  }

  // Waits for the browser to be opened, then answers at the callback.
  void browser_returns(const std::string& query) {
    // Waits up to 500 x 10 ms for the recorder to write the address. The address carries RT, so
    // the request-token call, and with it the recorded callback, came first.
    for (int i = 0; i < 500 && bin_.read("opened.txt").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(visit(service_.callback(), query)) << service_.callback();
  }

  std::vector<std::string> paths() {
    std::vector<std::string> out;
    // Paths in the order the server received them, accumulated over the whole test.
    for (const TlsRequest& r : service_.server().requests()) out.push_back(r.path());
    return out;
  }

  TempFolder program_{"posting_program"};
  TempFolder save_{"posting_save"};
  TempFolder bin_{"posting_bin"};
  FakeService service_;
  VmHarness vm_;
  bool started_ = false;
  std::string saved_path_;
  const char* saved_launcher_ = nullptr;
  // Captured when the fixture is built, before any test replaces pin_entry, and put back in
  // TearDown.
  rovel::PostingPlatform saved_posting_ = rovel::posting_platform();
};

TEST_F(PostingFlow, AuthoriseThenPostWithTheKeptToken) {
  // No token is set, so the post needs authorisation first.
  keys("", "");
  run("        tweet_authorize\n");
  // Answers with the token the service granted and the verifier it expects.
  browser_returns("?oauth_token=RT&oauth_verifier=V7");
  EXPECT_EQ(wait_for_job(), 1);
  const std::string port = std::to_string(service_.server().port());
  EXPECT_EQ(bin_.read("opened.txt"), "https://localhost:" + port + "/oauth/authorize?oauth_token=RT\n");
  EXPECT_EQ(service_.callback().find("http://127.0.0.1:"), 0u);
  // Reads the slots back: the access token and its secret replaced the empty pair, and the
  // consumer secret is unchanged.
  run("        get_tweet_key 2, $5\n        get_tweet_key 3, $6\n        get_tweet_key 1, $7\n");
  EXPECT_STREQ(vm_.vm().strings[5], "AT");
  EXPECT_STREQ(vm_.vm().strings[6], kAccessSecret);
  EXPECT_STREQ(vm_.vm().strings[7], kConsumerSecret);
  // The token is kept for later runs, readable by the player alone.
  struct stat st;
  ASSERT_EQ(::stat((save_ / "oauth.dat").c_str(), &st), 0);
  // The stored file must have mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file holds the consumer key, the token and the token secret, one per line. The consumer
  // secret is not stored.
  EXPECT_EQ(save_.read("oauth.dat"), std::string(kConsumerKey) + "\nAT\n" + kAccessSecret + "\n");

  // A later run sets only the consumer key and secret: the kept token posts.
  keys("", "");
  // The image is named relative to the save folder.
  save_.write("shot.png", "\x89PNG-5--0-9 image bytes");
  run(
      utf8(u8R"rvs(
        strcpy $2, "shot.png", -1
        strcpy $3, "テスト", -1
        twitter $2, $3
)rvs"));
  EXPECT_EQ(wait_for_job(), 1);
  auto requests = service_.server().requests();
  // Only two OAuth calls were made: the second run posts with the token kept from the first.
  ASSERT_EQ(paths(), (std::vector<std::string>{"/oauth/request_token", "/oauth/access_token",
                                               "/1.1/media/upload.json", "/1.1/statuses/update.json"}));
  // The multipart upload carries the image bytes unchanged.
  EXPECT_NE(requests[2].body.find("\x89PNG-5--0-9 image bytes"), std::string::npos);
  const std::string update = requests[3].body;
  EXPECT_NE(update.find("media_ids=123456789012345678"), std::string::npos) << update;
  // The status is sent as its percent-encoded UTF-8 bytes.
  EXPECT_NE(update.find("status=%E3%83%86%E3%82%B9%E3%83%88"), std::string::npos) << update;
  EXPECT_EQ(update.find("possibly_sensitive"), std::string::npos);

  // The mosaic flag marks the post as possibly sensitive.
  vm_.ctx().saves.mosaic = 1;
  // $2 and $3 still hold the values from the previous run, since VM strings persist between runs.
  run("        twitter $2, $3\n");
  EXPECT_EQ(wait_for_job(), 1);
  requests = service_.server().requests();
  // Two more requests, an upload and an update, and no new authorisation.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_NE(requests[5].body.find("possibly_sensitive=true"), std::string::npos);

  // No secret reached the debug output.
  for (const auto& line : vm_.printed()) {
    // Any printed line containing "AT" fails too, so the access token cannot appear in any form.
    EXPECT_EQ(line.text.find(kConsumerSecret), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(kAccessSecret), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("AT"), std::string::npos) << line.text;
  }
  // Secrets are printed only as byte counts. The consumer secret is 19 bytes and was set by both
  // keys calls. The access secret is 17 bytes and was read once.
  EXPECT_EQ(vm_.count("set_tweet_key 1, (19 bytes)"), 2);
  EXPECT_EQ(vm_.count("get_tweet_key 3, (17 bytes)"), 1);
}

TEST_F(PostingFlow, BrowserOutcomes) {
  struct Case {
    const char* name;
    const char* query;  // nullptr: the player never comes back
    int result;
  };
  // The -1 outcomes are a refusal and a timeout. The -2 outcomes are a return without a usable
  // verifier or with a token the service did not issue.
  const Case cases[] = {
      {"denied", "?denied=RT", -1},
      {"no verifier", "?oauth_token=RT", -2},
      {"another request's token", "?oauth_token=XX&oauth_verifier=V7", -2},
      {"no return in time", nullptr, -1},
  };
  // A one-second wait makes the no-return case time out quickly.
  settings(1);
  for (const Case& c : cases) {
    keys("", "");
    // Clears the record so browser_returns waits for this round's open rather than the last one.
    bin_.write("opened.txt", "");
    run("        tweet_authorize\n");
    if (c.query) browser_returns(c.query);
    EXPECT_EQ(wait_for_job(), c.result) << c.name;
  }
  // Only request tokens were asked for: no verifier ever reached the service.
  for (const std::string& path : paths()) EXPECT_EQ(path, "/oauth/request_token");
  // A browser that cannot be started, or an opener that finds none, ends
  // the job at once, long before the minute the player is given.
  settings(60);
  // A launcher that starts but exits with status 3.
  bin_.write("failing-open", "#!/bin/sh\nexit 3\n");
  ::chmod((bin_ / "failing-open").c_str(), 0755);
  for (const char* launcher : {"/nonexistent/xdg-open", "failing-open"}) {
    rovel::system_platform().launcher = launcher;
    keys("", "");
    run("        tweet_authorize\n");
    int polls = 0;
    // A failed open ends with 0, which sets it apart from the -1 of a timeout. Fewer than 500
    // polls means about 10 s at most, well short of the 60 s allowed.
    EXPECT_EQ(wait_for_job(&polls), 0) << launcher;
    EXPECT_LT(polls, 500) << launcher;
  }
}

TEST_F(PostingFlow, PostsThatMustNotLeaveTheMachine) {
  // With a stored token no authorisation is needed. Any request that appears comes from the post
  // itself.
  keys("AT", kAccessSecret);
  program_.write("game.png", "program file");
  struct Case {
    const char* image;
    const char* status;
    int result;
    size_t requests;  // the service saw this many in all
  };
  const Case cases[] = {
      {"missing.png", "text", 0, 0},
      {"/etc/passwd", "text", 0, 0},
      {"..\\\\..\\\\etc\\\\passwd", "text", 0, 0},
      {"shot.png", "", 0, 1},  // uploads the image, then posts nothing
  };
  save_.write("shot.png", "png");
  for (const Case& c : cases) {
    run(std::string("        strcpy $2, \"") + c.image + "\", -1\n        strcpy $3, \"" + c.status +
        "\", -1\n        twitter $2, $3\n");
    EXPECT_EQ(wait_for_job(), c.result) << c.image;
    // Request counts add up across cases. The first three add none, and the empty status adds only
    // its upload.
    EXPECT_EQ(service_.server().requests().size(), c.requests) << c.image;
  }
  // A game file is not the game's to send either.
  run(std::string("        strcpy $2, \"") + (program_ / "game.png") + "\", -1\n        twitter $2, $3\n");
  // $3 is still empty from the last case, and the count stays at 1. The program folder's file was
  // refused before any upload.
  EXPECT_EQ(wait_for_job(), 0);
  EXPECT_EQ(service_.server().requests().size(), 1u);
}

TEST_F(PostingFlow, SlowServiceNeverStallsThePollingScript) {
  keys("AT", kAccessSecret);
  save_.write("shot.png", "png");
  // Each of the two requests now takes at least 3 s.
  service_.set_delay(3000);
  run("        strcpy $2, \"shot.png\", -1\n        strcpy $3, \"hello\", -1\n        twitter $2, $3\n");
  // A second post while the first runs is refused and changes nothing.
  run("        strcpy $3, \"other\", -1\n        twitter $2, $3\n        set_tweet_key 3, $3\n");
  // The refused twitter call and the refused set_tweet_key call are each reported once.
  EXPECT_EQ(vm_.count("twitter : posting is busy"), 1);
  EXPECT_EQ(vm_.count("set_tweet_key : posting is busy"), 1);
  int busy_polls = 0;
  EXPECT_EQ(wait_for_job(&busy_polls), 1);
  // Each poll answered at once while the service took its time.
  EXPECT_GT(busy_polls, 10);
  const auto requests = service_.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  // The refused call changed $3 to "other", but the running job still posted "hello".
  EXPECT_NE(requests[1].body.find("status=hello"), std::string::npos);
}

TEST_F(PostingFlow, PinFlowWhereTheServiceCannotCallBack) {
  // "oob" makes the service show a PIN instead of calling back.
  settings(60, "oob");
  struct Case {
    int entered;
    const char* pin;
    int result;
  };
  // The entry hook's return value is the outcome. The third case gets 1 only if the trailing
  // newline is dropped, because the service accepts exactly "V7".
  const Case cases[] = {
      {0, "", 0},      // no way to ask the player
      {-1, "", -1},    // the player cancelled
      {1, "V7\n", 1},  // the PIN off the service's page
  };
  for (const Case& c : cases) {
    // The lambda captures nothing and reads the current case through this static.
    static const Case* current;
    current = &c;
    rovel::posting_platform().pin_entry = [](std::string* pin, int, const std::atomic<bool>&) {
      *pin = current->pin;
      return current->entered;
    };
    keys("", "");
    run("        tweet_authorize\n");
    EXPECT_EQ(wait_for_job(), c.result) << c.entered;
  }
  EXPECT_EQ(service_.callback(), "oob");
  EXPECT_EQ(service_.server().requests().back().path(), "/oauth/access_token");
  // The access-token request names the callback again.
  EXPECT_EQ(value(oauth_parameters(service_.server().requests().back()), "oauth_callback"), "oob");
  run("        get_tweet_key 2, $5\n");
  EXPECT_STREQ(vm_.vm().strings[5], "AT");
  // An opener that cannot show the page ends the wait for the PIN at once,
  // long before the minute the player is given.
  bin_.write("failing-open", "#!/bin/sh\nexit 3\n");
  ::chmod((bin_ / "failing-open").c_str(), 0755);
  rovel::system_platform().launcher = "failing-open";
  // Waits up to seconds x 100 ticks of 10 ms and stops early once cancel is set. The job ending in
  // under 500 polls shows that a failed open sets cancel.
  rovel::posting_platform().pin_entry = [](std::string*, int seconds, const std::atomic<bool>& cancel) {
    for (int i = 0; i < seconds * 100 && !cancel.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return -1;  // the player never typed
  };
  keys("", "");
  run("        tweet_authorize\n");
  int polls = 0;
  EXPECT_EQ(wait_for_job(&polls), 0);
  EXPECT_LT(polls, 500);
}

}  // namespace
