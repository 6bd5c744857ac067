/*
 * Sends one HTTPS POST per call and returns the reply's status and body. http_post checks the
 * address, opens a Connection, writes the header text and then the body, and feeds what it reads
 * into a ReplyReader until the reader wants no more. Connection owns the socket and the TLS
 * objects for one request: open resolves the host and connects without blocking, then runs the
 * verified handshake. Every later read or write that cannot finish goes through wait_again and
 * wait_for, and all of these waits share the request deadline and the caller's cancel flag.
 */
#include "posting/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "posting/tls_library.h"
#include "posting/wire.h"

namespace rovel {
namespace {

using Clock = std::chrono::steady_clock;

// Waits in short slices so that a cancelled job stops within a moment.
// True when the socket is ready for `events` before the deadline.
bool wait_for(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* cancel) {
  // Polls in slices of at most 100 ms and rechecks cancel and the deadline between them: with 250
  // ms left it polls for 100, then 100, then 50 ms.
  for (;;) {
    if (cancel && cancel->load(std::memory_order_acquire)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    if (n > 0) return true;
    // A slice that times out loops back. An interrupted poll is retried, and any other poll error
    // ends the wait.
    if (n < 0 && errno != EINTR) return false;
  }
}

// Everything one request holds, released in reverse order.
class Connection {
 public:
  // The request deadline is fixed here, so it caps the whole request however many waits io_seconds
  // allows.
  explicit Connection(const ClientOptions& options)
      : options_(options), request_deadline_(Clock::now() + std::chrono::seconds(options.request_seconds)) {}
  // Released in reverse order of creation; each step is skipped when open stopped before reaching
  // it.
  ~Connection() {
    if (ssl_) {
      tls_->shutdown(ssl_);  // one try: the socket does not block
      tls_->ssl_free(ssl_);
    }
    if (context_) tls_->ctx_free(context_);
    if (fd_ >= 0) close(fd_);
    if (tls_) tls_->err_clear_error();
  }

  bool open(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // IPv4 only, and only the first address found is tried.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof(address));
    freeaddrinfo(found);
    // getaddrinfo was given no service, so the port is set on the copy.
    address.sin_port = htons(static_cast<uint16_t>(port));
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    const auto deadline = std::min(Clock::now() + std::chrono::seconds(options_.connect_seconds), request_deadline_);
    // A non-blocking connect usually reports EINPROGRESS. Writability then marks the end of the
    // connect, and SO_ERROR tells whether it succeeded.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      if (errno != EINPROGRESS || !wait_for(fd_, POLLOUT, deadline, options_.cancel)) return false;
      int error = 0;
      socklen_t size = sizeof(error);
      if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
    }
    return handshake(host, deadline);
  }

  bool write_all(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      // At most 64 KiB per call, so the count fits the int that the TLS write takes.
      const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - at, 1 << 16));
      const int n = tls_->write(ssl_, bytes.data() + at, chunk);
      if (n > 0) {
        at += static_cast<size_t>(n);
        continue;
      }
      // A write that made no progress waits for what TLS asked for; any other error fails the
      // request.
      if (!wait_again(n)) return false;
    }
    return true;
  }

  // One read of at most `size` bytes: the count, 0 at the close, -1 on a
  // failure or a timeout.
  int read_some(char* out, int size) {
    for (;;) {
      const int n = tls_->read(ssl_, out, size);
      if (n > 0) return n;
      const int error = tls_->get_error(ssl_, n);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      // A peer that closes without a TLS close is taken as the end too: the
      // reader decides whether what came is whole.
      if (error == SSL_ERROR_SYSCALL && tls_->err_peek_error() == 0) return 0;
      if (!wait_again(n)) return -1;
    }
  }

 private:
  bool handshake(const std::string& host, Clock::time_point deadline) {
    tls_ = tls_library();
    if (!tls_) return false;
    context_ = tls_->ctx_new(tls_->tls_client_method());
    if (!context_) return false;
    // Requires at least TLS 1.2. The peer's chain must verify against the configured CA file, or
    // against the default paths when none is set.
    tls_->ctx_ctrl(context_, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    tls_->ctx_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    const bool trusted = options_.ca_file.empty() ? tls_->ctx_set_default_verify_paths(context_) == 1
                                                  : tls_->ctx_load_verify_locations(
                                                        context_, options_.ca_file.c_str(), nullptr) == 1;
    if (!trusted) return false;
    ssl_ = tls_->ssl_new(context_);
    if (!ssl_ || tls_->set_fd(ssl_, fd_) != 1) return false;
    in6_addr ip6;
    in_addr ip4;
    const bool literal =
        inet_pton(AF_INET, host.c_str(), &ip4) == 1 || inet_pton(AF_INET6, host.c_str(), &ip6) == 1;
    // An address literal is checked against the certificate's IP entries. A name is sent in the
    // hello and checked as the host name.
    if (literal) {
      if (tls_->param_set1_ip_asc(tls_->get0_param(ssl_), host.c_str()) != 1) return false;
    } else {
      // The server name goes in the hello, as SSL_set_tlsext_host_name sends it.
      void* name = const_cast<char*>(host.c_str());
      if (tls_->ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name) != 1 ||
          tls_->set1_host(ssl_, host.c_str()) != 1)
        return false;
    }
    // Kept so that wait_again bounds the handshake's waits by the connect deadline.
    deadline_ = deadline;
    for (;;) {
      const int n = tls_->connect(ssl_);
      if (n == 1) break;
      if (!wait_again(n)) return false;
    }
    return tls_->get_verify_result(ssl_) == X509_V_OK;
  }

  // After a TLS call that did not finish: waits for what it asked for.
  // Each wait may take io_seconds (the handshake keeps the connect deadline).
  bool wait_again(int result) {
    const int error = tls_->get_error(ssl_, result);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ)
      events = POLLIN;
    else if (error == SSL_ERROR_WANT_WRITE)
      events = POLLOUT;
    else
      return false;
    // Once the handshake is done, each wait gets a fresh io_seconds. With 30, every read may wait
    // up to 30 s, but never past the request deadline.
    const auto deadline =
        tls_->is_init_finished(ssl_) ? Clock::now() + std::chrono::seconds(options_.io_seconds) : deadline_;
    return wait_for(fd_, events, std::min(deadline, request_deadline_), options_.cancel);
  }

  const ClientOptions& options_;
  const TlsLibrary* tls_ = nullptr;
  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  Clock::time_point deadline_{};
  Clock::time_point request_deadline_;
};

}  // namespace

std::string http_request_text(const HttpRequest& request, const std::string& host, const std::string& path) {
  // HTTP/1.0 with Connection: close, so the reply ends when the server closes, which read_some
  // reports as 0.
  std::string text = "POST " + path + " HTTP/1.0\r\n";
  text += "Host: " + host + "\r\n";
  text += "User-Agent: Generic Web Client\r\n";
  text += "Accept: */*\r\n";
  text += "Connection: close\r\n";
  text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  text += "Content-Type: " +
          (request.content_type.empty() ? std::string("application/octet-stream") : request.content_type) +
          "\r\n";
  // Extra lines go in as given, each ended with CRLF.
  for (const std::string& line : request.extra_lines) text += line + "\r\n";
  text += "\r\n";
  return text;
}

int http_post(const HttpRequest& request, const ClientOptions& options, std::string* body) {
  body->clear();
  Url url;
  if (!url_parse(request.url, &url) || url.scheme != "https") return 0;
  // The query is cut from the request line: a path "/a.json?x=1" is sent as "/a.json".
  const std::string path = url.path.substr(0, url.path.find('?'));
  Connection connection(options);
  // A port of 0 means the address named none, so 443 is used.
  if (!connection.open(url.host, url.port ? url.port : 443)) return 0;
  if (!connection.write_all(http_request_text(request, url.host, path)) ||
      !connection.write_all(request.body))
    return 0;
  ReplyReader reader;
  char chunk[4096];
  for (;;) {
    const size_t want = reader.wanted(sizeof(chunk));
    if (want == 0) break;
    const int n = connection.read_some(chunk, static_cast<int>(want));
    if (n < 0) return 0;
    // The close, or a chunk the reader refuses, ends reading; finish then decides whether the
    // reply is usable.
    if (n == 0 || !reader.feed(chunk, static_cast<size_t>(n))) break;
  }
  return reader.finish(body);
}

}  // namespace rovel
