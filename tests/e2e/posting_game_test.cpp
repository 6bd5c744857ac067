// Posting from a running game: the script saves a layer of the screen as a
// PNG in its private temporary folder and posts it with a text to a fake
// service on a loopback HTTPS server that takes three seconds to answer;
// the game keeps running frames while the script polls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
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

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string reply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(PostingGame, ScreenshotPostWhileTheGameKeepsDrawing) {
  ASSERT_TRUE(rovel_test::have_x_display());
  ASSERT_TRUE(TestCertificates::get().ok());
  TlsServer server("good", [](const TlsRequest& r) {
    if (r.path() == "/1.1/media/upload.json") return reply("{\"media_id\":123456789012345678}");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return reply("{\"id\":1}");
  });
  Game game;
  const std::string port = std::to_string(server.port());
  const std::string ini = rovel_test::read_file(game.folder() + "/version.ini");
  game.write("version.ini", ini + "\r\n[Posting]\r\nApiHost=localhost:" + port + "\r\nUploadHost=localhost:" +
                                port + "\r\nCaFile=" + TestCertificates::get().ca() + "\r\n");
  rovel_test::install_program(game, U(u8R"rvs(
.entry main
main:   strcpy $1, "consumer-key-e2e", -1
        set_tweet_key 0, $1
        strcpy $1, "consumer-secret-e2e", -1
        set_tweet_key 1, $1
        strcpy $1, "access-token-e2e", -1
        set_tweet_key 2, $1
        strcpy $1, "access-secret-e2e", -1
        set_tweet_key 3, $1
        sp_create 0, @#FFFF0000, 0, 0, 16, 16
        run 0, 0, 0
        get_temp_folder $4 -> R1
        strcpy $2, $4, -1
        strcat $2, "/shot.png"
        save_png 0, $2 -> R1
        mov S[0], R1
        strcpy $3, "テスト", -1
        twitter $2, $3
poll:   is_tweet -> R1
        jz done, R1
        add S[1], 1
        gosub frames, 1
        jmp poll
done:   result_tweet -> R1
        mov S[2], R1
        mov S[9], 1
        game_end
forever: gosub frames, 100000
)rvs") + rovel_test::kFramesProc);
  ASSERT_FALSE(HasFatalFailure());
  game.automation("clock 16\nquit 50000000\n");
  const Result r = game.run({"/DIB"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<int32_t> s = rovel_test::system_memory(game);
  ASSERT_EQ(s.size(), 1024u);
  ASSERT_EQ(s[9], 1) << r.err << " " << s[0] << " " << s[1] << " " << s[2];
  EXPECT_EQ(s[0], 1);  // the frame was saved
  EXPECT_EQ(s[2], 1);  // and posted
  // Frames went on while the service took three seconds.
  EXPECT_GT(s[1], 20);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path(), "/1.1/media/upload.json");
  EXPECT_NE(requests[0].body.find("name=\"media\"\r\n\r\n\x89PNG\r\n"), std::string::npos);
  EXPECT_NE(requests[0].header("Authorization").find("oauth_token=access-token-e2e,"), std::string::npos);
  EXPECT_NE(requests[1].body.find("media_ids=123456789012345678"), std::string::npos);
  EXPECT_NE(requests[1].body.find("status=%E3%83%86%E3%82%B9%E3%83%88"), std::string::npos);
  for (const char* secret : {"consumer-secret-e2e", "access-secret-e2e", "access-token-e2e"})
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
}

}  // namespace
