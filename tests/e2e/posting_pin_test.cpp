// The PIN of the "oob" authorisation, typed by the player in the game's
// text entry while the authorisation thread waits: digits only, Enter takes
// it (not while it is empty), Escape or the time running out cancels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/display.h"
#include "support/scenario_game.h"
#include "support/tls_server.h"

namespace {

using rovel_test::Game;
using rovel_test::Result;
using rovel_test::TestCertificates;
using rovel_test::TlsRequest;
using rovel_test::TlsServer;

std::string reply(int status, const std::string& body) {
  return "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// The service: a request token for anyone, the access token for the
// verifier 4711 alone.
std::string service(const TlsRequest& r) {
  if (r.path() == "/oauth/request_token")
    return reply(200, "oauth_token=RT&oauth_token_secret=RS&oauth_callback_confirmed=true");
  if (r.path() == "/oauth/access_token") {
    const std::string header = r.header("Authorization") + ",";
    const size_t at = header.find("oauth_verifier=");
    std::string verifier =
        at == std::string::npos ? "" : header.substr(at + 15, header.find(',', at) - at - 15);
    verifier.erase(std::remove(verifier.begin(), verifier.end(), '"'), verifier.end());
    if (verifier != "4711") return reply(401, "bad verifier");
    return reply(200, "oauth_token=AT&oauth_token_secret=AS&user_id=1");
  }
  return reply(404, "");
}

std::string key(int frame, const std::string& name) {
  return "at " + std::to_string(frame) + " key down " + name + "\nat " + std::to_string(frame + 1) +
         " key up " + name + "\n";
}

TEST(PostingPin, ThePlayerTypesThePinTheBrowserShows) {
  ASSERT_TRUE(rovel_test::have_x_display());
  ASSERT_TRUE(TestCertificates::get().ok());
  struct Case {
    const char* name;
    int seconds;        // AuthSeconds
    std::string input;  // automation directives
    int result;         // result_tweet
    bool asked;         // the access token was asked for
  };
  // The real clock, 60 frames a second: by frame 240 (four seconds) the
  // request token is long in and the entry open.
  const Case cases[] = {
      // Enter on the empty entry is refused; letters never get in.
      {"typed", 30, key(230, "Enter") + "at 240 text 47a1-1\n" + key(245, "Enter"), 1, true},
      {"escape", 30, "at 240 text 4711\n" + key(245, "Escape"), -1, false},
      {"timeout", 1, "", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer server("good", service);
    Game game;
    const std::string port = std::to_string(server.port());
    const std::string ini = rovel_test::read_file(game.folder() + "/version.ini");
    game.write("version.ini", ini + "\r\n[Posting]\r\nApiHost=localhost:" + port +
                                  "\r\nUploadHost=localhost:" + port +
                                  "\r\nCaFile=" + TestCertificates::get().ca() +
                                  "\r\nCallback=oob\r\nAuthSeconds=" + std::to_string(c.seconds) + "\r\n");
    // The browser: a recorder of the address it was given.
    const std::string bin = game.root() + "/bin";
    mkdir(bin.c_str(), 0700);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << bin << "/opened.txt\"\n";
    chmod((bin + "/xdg-open").c_str(), 0700);
    rovel_test::install_program(game, R"rvs(
.entry main
main:   strcpy $1, "consumer-key-e2e", -1
        set_tweet_key 0, $1
        strcpy $1, "consumer-secret-e2e", -1
        set_tweet_key 1, $1
        tweet_authorize
poll:   is_tweet -> R1
        jz done, R1
        gosub frames, 1
        jmp poll
done:   result_tweet -> R1
        mov S[2], R1
        mov S[9], 1
        game_end
)rvs" + std::string(rovel_test::kFramesProc));
    ASSERT_FALSE(HasFatalFailure());
    game.automation(c.input + "quit 50000000\n");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const Result r = game.run({"/DIB"}, "no", {{"PATH", bin + ":" + path}});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<int32_t> s = rovel_test::system_memory(game);
    ASSERT_EQ(s.size(), 1024u);
    ASSERT_EQ(s[9], 1) << r.err;
    EXPECT_EQ(s[2], c.result) << r.err;
    EXPECT_EQ(rovel_test::read_file(bin + "/opened.txt"),
              "https://localhost:" + port + "/oauth/authorize?oauth_token=RT\n");
    bool asked = false;
    for (const TlsRequest& q : server.requests()) asked |= q.path() == "/oauth/access_token";
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
