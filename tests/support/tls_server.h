// A loopback HTTPS server for the posting tests, with its certificates made
// at test time by the openssl tool: a test CA, a server certificate it signs
// for localhost and 127.0.0.1, one it signs for another name, and a
// self-signed one for localhost that no one trusts. The server records every
// request it reads whole and answers through a handler.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_cache.h"
#include "support/temp_folder.h"

namespace rovel_test {

// The certificates, made once per test run (support/fixture_cache.h).
class TestCertificates {
 public:
  static const TestCertificates& get() {
    // A function-local static, so every test in the process shares one set of certificates, built
    // on the first call.
    static TestCertificates c;
    return c;
  }
  // False when cached_folder gave back an empty folder; servers built on top would then fail to
  // load their certificate files.
  bool ok() const { return !folder_.empty(); }
  std::string ca() const { return folder_ + "/ca.pem"; }
  // "good" (localhost, 127.0.0.1), "other" (other.example), "self" (self-signed localhost).
  std::string cert(const std::string& kind) const { return folder_ + "/" + kind + ".pem"; }
  std::string key(const std::string& kind) const { return folder_ + "/" + kind + ".key"; }

 private:
  // own_ is declared before folder_, so its folder already exists when this body hands its path
  // and make to cached_folder.
  TestCertificates() { folder_ = cached_folder("posting certificates", own_.path(), make); }

  // Each openssl command runs through the shell with its output discarded. The && chain skips
  // every later command after the first failure, so any failing step makes make return false. The
  // CA comes first because the good and other certificates are signed with ca.pem and ca.key.
  static bool make(const std::string& f) {
    // A fresh P-256 key for each certificate; -nodes leaves it unencrypted so
    // SSL_CTX_use_PrivateKey_file can load it without a passphrase.
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    auto run = [](const std::string& command) {
      return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    // x509 -req copies no extensions from the request, so the subjectAltName and CA:FALSE of the
    // signed certificates come only from these -extfile files.
    std::ofstream(f + "/good.ext")
        << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    std::ofstream(f + "/other.ext") << "subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\n";
    bool ok = run("openssl req -x509" + key + " -keyout " + f + "/ca.key -out " + f +
                  "/ca.pem -days 2 -subj /CN=Rovel-Test-CA -addext basicConstraints=critical,CA:TRUE"
                  " -addext keyUsage=critical,keyCertSign,cRLSign");
    for (const char* kind : {"good", "other"}) {
      const std::string k = kind;
      const std::string cn = k == "good" ? "localhost" : "other.example";
      ok = ok && run("openssl req" + key + " -keyout " + f + "/" + k + ".key -out " + f + "/" + k +
                     ".csr -subj /CN=" + cn);
      // -CAcreateserial writes a serial file next to ca.pem the first time and reuses it for the
      // second certificate.
      ok = ok && run("openssl x509 -req -in " + f + "/" + k + ".csr -CA " + f + "/ca.pem -CAkey " + f +
                     "/ca.key -CAcreateserial -days 2 -out " + f + "/" + k + ".pem -extfile " + f + "/" + k +
                     ".ext");
    }
    // The self certificate is not signed by the test CA, so a client that trusts only ca.pem
    // rejects it even though its names match.
    return ok &&
           run("openssl req -x509" + key + " -keyout " + f + "/self.key -out " + f +
               "/self.pem -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
  }

  TempFolder own_{"posting_certs"};
  std::string folder_;
};

struct TlsRequest {
  std::string head;  // request line and headers, up to the empty line
  std::string body;
  std::string line() const { return head.substr(0, head.find("\r\n")); }
  std::string path() const {
    const std::string l = line();
    const size_t a = l.find(' '), b = l.rfind(' ');
    // The text between the first and the last space. For "POST /up HTTP/1.1" that is "/up"; a line
    // with fewer than two spaces gives "".
    return a == std::string::npos || b <= a ? "" : l.substr(a + 1, b - a - 1);
  }
  std::string header(const std::string& name) const {
    // The match must follow a CRLF and is case-sensitive. So the request line never counts as a
    // header, and "content-length" would not match "Content-Length".
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Skips the CRLF, the name and ": ", which is 4 bytes plus the name. For "Content-Length" (14
    // bytes) the value starts 18 bytes after at.
    const size_t start = at + 4 + name.size();
    // On the last header there is no CRLF after it, and npos minus start makes substr take the
    // rest of head.
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

class TlsServer {
 public:
  using Handler = std::function<std::string(const TlsRequest&)>;

  // Any failed step returns early with port_ still 0 and no thread started. The destructor frees
  // only what was made.
  TlsServer(const std::string& kind, Handler handler) : handler_(std::move(handler)) {
    const TestCertificates& c = TestCertificates::get();
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_, c.cert(kind).c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, c.key(kind).c_str(), SSL_FILETYPE_PEM) != 1)
      return;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    // Binding port 0 on loopback lets the kernel choose a free port; getsockname then reads the
    // chosen port back into a.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
    // The thread starts only after context_, fd_ and port_ are set, since serve reads them.
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsServer() {
    // serve checks stop_ between connections, at least every 50 ms, and inside the reply loop.
    // Joining before close keeps the thread from using a closed socket. A client that stays silent
    // can hold the join for up to the 5 s receive timeout.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    if (context_) SSL_CTX_free(context_);
  }

  int port() const { return port_; }
  // Replies one byte every `ms` milliseconds from now on (a peer that keeps
  // a connection alive without ever finishing).
  void dribble(int ms) { dribble_ms_ = ms; }
  std::string base(const char* host = "localhost") const {
    return "https://" + std::string(host) + ":" + std::to_string(port_);
  }
  std::vector<TlsRequest> requests() {
    std::lock_guard<std::mutex> hold(lock_);
    // A copy is taken under the lock because serve appends from its own thread.
    return requests_;
  }
  // Bytes that reached the server on connections that never completed a
  // handshake or a request (none must, for a refused certificate).
  size_t stray_bytes() const { return stray_.load(); }

 private:
  // Handles one connection at a time: accept, handshake, one request, one reply, then close. A
  // failed handshake or a partial request frees the connection and records nothing.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      timeval tv{5, 0};
      // The 5 s receive timeout bounds SSL_accept and SSL_read against a client that never sends.
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, client);
      if (SSL_accept(ssl) == 1) {
        TlsRequest request;
        if (read_request(ssl, &request)) {
          {
            // The request is recorded before the handler runs, so it is visible even when the
            // reply is never finished.
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
          }
          const std::string reply = handler_(request);
          size_t at = 0;
          // Read once per reply, so a dribble set mid-reply only applies from the next connection.
          // For example, a 10-byte reply at 100 ms takes about one second.
          const int dribble = dribble_ms_.load();
          while (at < reply.size() && !stop_) {
            const size_t piece = dribble > 0 ? 1 : std::min<size_t>(reply.size() - at, 1 << 16);
            const int n = SSL_write(ssl, reply.data() + at, static_cast<int>(piece));
            // A failed write, such as from a client that hung up, ends the reply early; the
            // connection is still shut down and freed.
            if (n <= 0) break;
            at += static_cast<size_t>(n);
            if (dribble > 0) std::this_thread::sleep_for(std::chrono::milliseconds(dribble));
          }
          SSL_shutdown(ssl);
        }
      }
      SSL_free(ssl);
      close(client);
      // Clears this thread's OpenSSL error queue so failures on one connection do not carry over
      // to the next.
      ERR_clear_error();
    }
  }

  // Reads until the blank line ends the head, then until Content-Length bytes of body have
  // arrived. A missing or unparsable length counts as 0, and bytes past the body are dropped.
  bool read_request(SSL* ssl, TlsRequest* out) {
    std::string data;
    char chunk[4096];
    size_t header_end = std::string::npos;
    size_t length = 0;
    for (;;) {
      if (header_end == std::string::npos) {
        header_end = data.find("\r\n\r\n");
        if (header_end != std::string::npos) {
          out->head = data.substr(0, header_end);
          length = std::strtoul(out->header("Content-Length").c_str(), nullptr, 10);
        }
      }
      // For example, with header_end 40 and length 5 it needs 40 + 4 + 5 = 49 bytes.
      if (header_end != std::string::npos && data.size() >= header_end + 4 + length) break;
      const int n = SSL_read(ssl, chunk, sizeof(chunk));
      if (n <= 0) {
        // Every byte read on a connection that closed, failed or timed out before its request was
        // whole counts as stray.
        stray_ += data.size();
        return false;
      }
      data.append(chunk, static_cast<size_t>(n));
    }
    out->body = data.substr(header_end + 4, length);
    return true;
  }

  Handler handler_;
  SSL_CTX* context_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> stray_{0};
  std::atomic<int> dribble_ms_{0};
  std::thread thread_;
  std::mutex lock_;
  std::vector<TlsRequest> requests_;
};

}  // namespace rovel_test
