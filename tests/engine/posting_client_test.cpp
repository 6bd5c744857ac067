// The HTTPS client against a loopback server whose certificates the test
// makes: the wire format of a signed request, the multipart upload, and the
// refusal of certificates that are not trusted or not for the host.
#include <gtest/gtest.h>

#include <string>

#include "posting/client.h"
#include "posting/oauth.h"
#include "support/temp_folder.h"
#include "support/tls_server.h"
#include "system/system.h"

namespace {

using rovel_test::TempFolder;
using rovel_test::TestCertificates;
using rovel_test::TlsRequest;
using rovel_test::TlsServer;

// Builds a minimal HTTP/1.0 200 reply whose Content-Length is the body's byte count.
std::string ok_reply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class PostingClient : public ::testing::Test {
 protected:
  void SetUp() override {
    rovel::system_ignore_broken_pipes();
    ASSERT_TRUE(TestCertificates::get().ok()) << "the openssl tool could not make the test certificates";
    // Only the test CA file is trusted, so these servers' certificates verify. A case below clears
    // this to use the default store.
    options_.ca_file = TestCertificates::get().ca();
    options_.connect_seconds = 5;
    options_.io_seconds = 5;
  }
  rovel::ClientOptions options_;
};

TEST_F(PostingClient, SignedFormRequestKeepsTheWireFormat) {
  TlsServer server("good", [](const TlsRequest&) { return ok_reply("{\"id\":1}"); });
  rovel::TweetCredentials c;
  c.consumer_key = "ck";
  c.consumer_secret = "cs";
  const rovel::SignedRequest r =
      rovel::oauth_sign(server.base() + "/1.1/statuses/update.json?status=a%20b", c);
  std::string reply;
  // The post returns the HTTP status and also records it in the credentials' last_status.
  EXPECT_EQ(rovel::oauth_post(r, nullptr, c, options_, &reply), 200);
  EXPECT_EQ(c.last_status, 200);
  EXPECT_EQ(reply, "{\"id\":1}");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const TlsRequest& got = requests[0];
  // The header order is fixed exactly. Host is localhost with no port, and the signed
  // Authorization line generated for this request comes last.
  const std::string expected_head =
      "POST /1.1/statuses/update.json HTTP/1.0\r\nHost: localhost\r\n"
      "User-Agent: Generic Web Client\r\nAccept: */*\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(r.parameters.size()) + "\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
      rovel::oauth_header(r);
  EXPECT_EQ(got.head, expected_head);
  EXPECT_EQ(got.body, r.parameters);
  EXPECT_NE(got.body.find("status=a%20b"), std::string::npos);
}

TEST_F(PostingClient, UploadIsOneMultipartPartAndAnEmptyFileSendsNothing) {
  // The server answers an empty body with 400. Because only one request arrives, the empty and
  // missing files must send nothing at all and return 0.
  TlsServer server("good", [](const TlsRequest& r) {
    return r.body.empty() ? std::string("HTTP/1.0 400 Bad\r\n\r\n")
                          : ok_reply("{\"media_id\":123456789012345678}");
  });
  TempFolder files{"posting_upload"};
  files.write("dash.bin", "-5");
  files.write("empty.bin", "");
  rovel::TweetCredentials c;
  c.consumer_key = "ck";
  const rovel::SignedRequest r = rovel::oauth_sign(server.base() + "/1.1/media/upload.json", c);
  std::string reply;
  const std::string dash = files / "dash.bin";
  EXPECT_EQ(rovel::oauth_post(r, &dash, c, options_, &reply), 200);
  EXPECT_EQ(reply, "{\"media_id\":123456789012345678}");
  const std::string empty = files / "empty.bin", missing = files / "missing.bin";
  EXPECT_EQ(rovel::oauth_post(r, &empty, c, options_, &reply), 0);
  EXPECT_EQ(rovel::oauth_post(r, &missing, c, options_, &reply), 0);
  EXPECT_EQ(reply, "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Type"), "multipart/form-data; boundary=-6-");
  EXPECT_EQ(requests[0].header("Content-Length"), "68");
  EXPECT_EQ(requests[0].body,
            "---6-\r\nContent-Disposition: form-data; name=\"media\"\r\n\r\n-5\r\n---6---\r\n");
  // substr(15) drops the 15 characters of "Authorization: ", leaving only the header's value.
  EXPECT_EQ(requests[0].header("Authorization"), rovel::oauth_header(r).substr(15));
}

TEST_F(PostingClient, ServerStatusesAndBrokenRepliesPassThrough) {
  int n = 0;
  TlsServer server("good", [&n](const TlsRequest&) -> std::string {
    switch (n++) {
      case 0:
        // A 401 is passed back with its body, so the caller sees the server's own error text.
        return "HTTP/1.1 401 Unauthorized\r\nContent-Length: 12\r\n\r\nbad token!!!";
      case 1:
        // With no Content-Length, the body is read until the server closes.
        return "HTTP/1.0 200 OK\r\n\r\nto the close";
      case 2:
        // The reply promises 50 bytes but sends 9, so the post returns 0 and empties the body
        // instead of keeping the partial text.
        return "HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\ncut short";
      default:
        return "garbage\r\n\r\n";
    }
  });
  rovel::HttpRequest request;
  request.url = server.base() + "/x";
  std::string body;
  EXPECT_EQ(rovel::http_post(request, options_, &body), 401);
  EXPECT_EQ(body, "bad token!!!");
  EXPECT_EQ(rovel::http_post(request, options_, &body), 200);
  EXPECT_EQ(body, "to the close");
  EXPECT_EQ(rovel::http_post(request, options_, &body), 0);
  EXPECT_EQ(body, "");
  EXPECT_EQ(rovel::http_post(request, options_, &body), 0);
}

TEST_F(PostingClient, UntrustedOrMisnamedCertificatesAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* kind;
    const char* host;
    bool use_test_ca;
    int status;
  };
  // The good certificate passes for both localhost and 127.0.0.1. A self-signed certificate, a
  // certificate for another name, and a store without the test CA are each refused.
  const Case cases[] = {
      {"good", "localhost", true, 200}, {"good", "127.0.0.1", true, 200},
      {"self", "localhost", true, 0},   // self-signed, not in the trust store
      {"other", "localhost", true, 0},  // signed by the CA for another name
      {"good", "localhost", false, 0},  // the system store does not know the test CA
  };
  for (const Case& c : cases) {
    TlsServer server(c.kind, [](const TlsRequest&) { return ok_reply("fine"); });
    rovel::ClientOptions options = options_;
    if (!c.use_test_ca) options.ca_file.clear();
    rovel::HttpRequest request;
    request.url = server.base(c.host) + "/x";
    // The body is sent only after the certificate is accepted. Zero requests at the server for the
    // refused cases shows that "secret=1" never left the client.
    request.body = "secret=1";
    std::string body;
    EXPECT_EQ(rovel::http_post(request, options, &body), c.status) << c.kind << " " << c.host;
    EXPECT_EQ(server.requests().size(), c.status ? 1u : 0u) << c.kind << " " << c.host;
  }
  // Plain http is never used for these requests.
  rovel::HttpRequest plain;
  // Port 1 over plain http gives 0, the same failure value as a refused certificate.
  plain.url = "http://localhost:1/x";
  std::string body;
  EXPECT_EQ(rovel::http_post(plain, options_, &body), 0);
}

// A server that answers one byte at a time, each well within the wait for
// a read, never keeps the request alive past its whole-request time.
TEST_F(PostingClient, ADribblingServerEndsAtTheRequestsDeadline) {
  TlsServer server("good", [](const TlsRequest&) { return ok_reply(std::string(400, 'x')); });
  // Each byte arrives well within the 2-second read wait, so only the 2-second whole-request limit
  // can end the post. The 20-second bound leaves room for slow machines.
  server.dribble(100);  // the reply alone would take over 40 s
  rovel::ClientOptions options = options_;
  options.io_seconds = 2;
  options.request_seconds = 2;
  rovel::HttpRequest request;
  request.url = server.base() + "/x";
  std::string body;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rovel::http_post(request, options, &body), 0);
  EXPECT_TRUE(body.empty());
  // Ended by the deadline, not by the reply's end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(PostingClient, SilentServerTimesOutAndCancelEndsTheWait) {
  // A listener that accepts and never answers.
  TlsServer server("good", [](const TlsRequest&) {
    // The 2.5-second delay outlasts the 1-second read wait, so the first post times out with 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return ok_reply("late");
  });
  rovel::ClientOptions options = options_;
  options.io_seconds = 1;
  rovel::HttpRequest request;
  request.url = server.base() + "/x";
  std::string body;
  EXPECT_EQ(rovel::http_post(request, options, &body), 0);
  // The cancel flag is already set while the read wait is 30 seconds. The second post returning 0
  // shows that cancelling, not a timeout, ended it.
  std::atomic<bool> cancel{true};
  options.io_seconds = 30;
  options.cancel = &cancel;
  EXPECT_EQ(rovel::http_post(request, options, &body), 0);
}

}  // namespace
