// The authorisation and post jobs. The job record and the credentials are
// shared between the game thread's commands and one worker thread: the
// credentials under a lock, busy and result as atomics (the result is
// stored before busy returns to 0).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "common/ini.h"
#include "posting/internal.h"
#include "posting/json.h"
#include "posting/posting.h"
#include "posting/wire.h"
#include "system/paths.h"
#include "system/system.h"

// Passed to posix_spawnp, so the browser opener inherits the game's environment.
extern char** environ;

namespace rovel {
namespace {

// Lives in the save folder; store_token and load_token are its only users here.
constexpr const char* kTokenFile = "oauth.dat";
// Used both to build the loopback callback address and to check the browser's return against it.
constexpr const char* kCallbackPath = "/callback/oauth.php";

// One record per process. The game thread reads busy and result without the lock, and the worker
// and the listener poll cancel.
struct Posting {
  std::mutex lock;  // the credentials and the consumer key buffers
  TweetCredentials credentials;
  std::string consumer_key, consumer_secret;
  // 1 from start until finish. While it is 1, keys cannot be set and no new job starts.
  std::atomic<int> busy{0};
  std::atomic<int> result{0};
  std::atomic<bool> cancel{false};
  std::thread thread;
  // An exit that skipped the release still ends the job before the record goes.
  ~Posting() {
    cancel.store(true, std::memory_order_release);
    if (thread.joinable()) thread.join();
  }
};

// Created on first use. Its destructor runs at exit and cancels and joins any worker still
// running.
Posting& posting() {
  static Posting p;
  return p;
}

// Copies the record under the lock; the job signs with its own copy.
TweetCredentials snapshot() {
  // The consumer key and secret live in their own buffers, written by posting_set_key. They are
  // copied into the record here so that signing sees them.
  Posting& p = posting();
  std::lock_guard<std::mutex> hold(p.lock);
  TweetCredentials c = p.credentials;
  c.consumer_key = p.consumer_key;
  c.consumer_secret = p.consumer_secret;
  return c;
}

// Stores the job's whole record, including anything the job cleared, so the keys read back
// afterwards reflect this job.
void publish(const TweetCredentials& c) {
  Posting& p = posting();
  std::lock_guard<std::mutex> hold(p.lock);
  p.credentials = c;
}

// Only the CA file and the cancel flag are set; the other options keep their defaults.
ClientOptions client_options(const PostingSettings& s) {
  ClientOptions o;
  o.ca_file = s.ca_file;
  o.cancel = &posting().cancel;
  return o;
}

std::string api(const PostingSettings& s, const char* path) { return "https://" + s.api_host + path; }

// ---- the stored access token ----

std::string token_path(const std::string& save_folder) { return save_folder + "/" + kTokenFile; }

// The file holds three lines: consumer key, token, token secret.
void store_token(const std::string& save_folder, const TweetCredentials& c) {
  // With no save folder, nothing is stored.
  if (save_folder.empty()) return;
  const std::string path = token_path(save_folder);
  // Written to a temporary name and then renamed, so the real file is either the old one or the
  // whole new one.
  const std::string temp = path + ".tmp";
  // O_NOFOLLOW refuses a symlink at the temporary name. fchmod sets 0600 even on a file that
  // already existed, which O_CREAT would leave with its old mode.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  fchmod(fd, 0600);
  const std::string text = c.consumer_key + "\n" + c.token + "\n" + c.token_secret + "\n";
  bool ok = true;
  // Loops over partial writes and retries on EINTR; a zero or failed write stops with ok false.
  for (size_t at = 0; ok && at < text.size();) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += static_cast<size_t>(n);
  }
  // The data is synced before the rename, so the rename never exposes unsynced contents.
  ok = fsync(fd) == 0 && ok;
  close(fd);
  // On any failure the temporary file is removed and the old token file stays.
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

// The stored token when it belongs to this consumer key.
bool load_token(const std::string& save_folder, const std::string& consumer_key, std::string* token,
                std::string* secret) {
  // Without a consumer key no stored token could match, so the file is not read.
  if (save_folder.empty() || consumer_key.empty()) return false;
  const int fd = open(token_path(save_folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[1024];
  // A single read of up to 1024 bytes. A read that fills the buffer is taken as too long and
  // refused.
  const ssize_t n = read(fd, buffer, sizeof(buffer));
  close(fd);
  if (n <= 0 || static_cast<size_t>(n) == sizeof(buffer)) return false;
  std::string lines[3];
  size_t line = 0;
  // Splits on newlines: "K\nT\nS\n" gives three lines. A file whose last line has no newline
  // counts only two lines and is refused.
  for (ssize_t i = 0; i < n && line < 3; ++i) {
    if (buffer[i] == '\n')
      ++line;
    else
      lines[line] += buffer[i];
  }
  // The token must belong to this consumer key and be non-empty; the secret may be empty.
  if (line != 3 || lines[0] != consumer_key || lines[1].empty()) return false;
  *token = lines[1];
  *secret = lines[2];
  return true;
}

// ---- the browser and the callback listener ----

// Starts the opener with the address as its one argument, no shell.
pid_t launch_browser(const std::string& launcher_name, const std::string& address) {
  std::string launcher = launcher_name;
  std::string argument = address;
  // posix_spawnp takes non-const char*, so argv points into local copies.
  char* argv[] = {launcher.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // A failed spawn returns 0, which authorise_in_browser treats as nothing shown.
  if (posix_spawnp(&pid, launcher.c_str(), nullptr, nullptr, argv, environ) != 0) return 0;
  return pid;
}

// The opener's state: running (1), ended well (0), or failed (-1), when it
// could not open anything (no browser, no desktop).
int opener_state(pid_t* pid) {
  // With no child, the state is "ended well".
  if (*pid <= 0) return 0;
  int status = 0;
  // With WNOHANG, 0 means the child is still running.
  const pid_t done = waitpid(*pid, &status, WNOHANG);
  if (done == 0) return 1;
  *pid = 0;
  // A waitpid error is counted as ended well, not as a failed opener.
  if (done < 0) return 0;
  // A non-zero exit or a death by signal gives -1.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// An opener still running when the job is done is reaped in the background.
void reap_later(pid_t pid) {
  if (pid <= 0) return;
  // The detached thread blocks in waitpid until the child exits, so no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

class Listener {
 public:
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  // Binds 127.0.0.1 on a port of the system's choosing; 0 on failure.
  int open() {
    // Non-blocking, so accept4 never stalls; poll decides when a connection is ready.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return 0;
    return ntohs(a.sin_port);
  }
  // Takes one connection and returns its request target ("" when none came
  // in time, the job was cancelled or the request was no GET line). The
  // browser gets a short page either way.
  std::string accept_one(int seconds, pid_t* opener, bool* opener_failed) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::atomic<bool>& cancel = posting().cancel;
    int client = -1;
    // Waits in 100 ms slices and returns early on cancel, on the deadline, or on a failed opener.
    while (client < 0) {
      if (cancel.load(std::memory_order_acquire) || std::chrono::steady_clock::now() >= deadline) return "";
      if (opener_state(opener) < 0) {
        *opener_failed = true;
        return "";
      }
      pollfd p{fd_, POLLIN, 0};
      // A failed accept4 leaves client negative, so the loop keeps waiting.
      if (poll(&p, 1, 100) > 0) client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // Closing the listening socket here means no second browser request can reach the job.
    close(fd_);  // one connection only
    fd_ = -1;
    std::string request;
    const auto read_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads until the first newline arrives, 8 KiB are buffered, 10 s pass, the job is cancelled,
    // or the peer closes.
    while (request.find('\n') == std::string::npos && request.size() < 8192) {
      if (cancel.load(std::memory_order_acquire) || std::chrono::steady_clock::now() >= read_deadline) break;
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[1024];
      const ssize_t n = recv(client, chunk, sizeof(chunk), 0);
      if (n <= 0) break;
      request.append(chunk, static_cast<size_t>(n));
    }
    static const char kPage[] =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
        "<!DOCTYPE html><html><body><p>You can close this page and return to the game.</p></body></html>\n";
    // The page is sent whatever the request held. MSG_NOSIGNAL keeps a browser that has already
    // closed from raising SIGPIPE.
    send(client, kPage, sizeof(kPage) - 1, MSG_NOSIGNAL);
    close(client);
    const size_t end = request.find_first_of("\r\n");
    // Only a GET line counts. "GET /callback/oauth.php?oauth_token=a&oauth_verifier=b HTTP/1.1"
    // yields the text between "GET " and the next space.
    if (end == std::string::npos || request.compare(0, 4, "GET ") != 0) return "";
    const std::string line = request.substr(4, end - 4);
    return line.substr(0, line.find(' '));
  }

 private:
  int fd_ = -1;
};

// ---- the jobs ----

void finish(int result) {
  Posting& p = posting();
  // The result is stored before busy is cleared. A reader that sees busy at 0 with acquire
  // ordering therefore also sees this result.
  p.result.store(result, std::memory_order_release);
  p.busy.store(0, std::memory_order_release);
}

// Browser outcome: 1 with the verifier, -1, -2, or 0 when nothing could be shown.
int authorise_in_browser(const PostingSettings& s, const std::string& request_token, Listener& listener,
                         std::string* verifier) {
  // The request token is percent-encoded into the authorisation address the browser opens.
  const std::string address = api(s, "/oauth/authorize") + "?oauth_token=" + percent_encode(request_token);
  pid_t opener = launch_browser(s.launcher, address);
  // No opener could be started, so the caller reports that the browser failed.
  if (opener == 0) return 0;
  int outcome = -1;
  if (s.pin_flow) {
    // The entry waits for the player; an opener that could not show the page
    // ends the wait at once (the player would wait for a page that never
    // comes), as the player's cancel does.
    std::atomic<bool> stop{false}, opener_failed{false};
    // The watcher updates its own copy while it polls. After the join it is copied back, so
    // reap_later sees whether the child was already reaped.
    pid_t watched = opener;
    std::thread watcher([&] {
      while (!stop.load()) {
        if (posting().cancel.load()) stop.store(true);
        if (opener_state(&watched) < 0) {
          opener_failed.store(true);
          stop.store(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::string pin;
    // stop ends the entry early when the player cancels the job or the opener fails.
    const int entered = posting_platform().pin_entry(&pin, s.auth_seconds, stop);
    stop.store(true);
    watcher.join();
    opener = watched;
    while (!pin.empty() && (pin.back() == ' ' || pin.back() == '\r' || pin.back() == '\n')) pin.pop_back();
    if (opener_failed.load()) {
      outcome = 0;
    } else if (entered == 1 && !pin.empty()) {
      *verifier = pin;
      outcome = 1;
    } else {
      // An entry result of 0 gives 0; any other failed entry, or an empty PIN, gives -1.
      outcome = entered == 0 ? 0 : -1;
    }
  } else {
    bool opener_failed = false;
    const std::string target = listener.accept_one(s.auth_seconds, &opener, &opener_failed);
    // Nothing came: the opener failed (0), or the player cancelled or let
    // the time run out (-1).
    outcome = !target.empty() ? posting_callback_check(target, request_token, verifier)
              : opener_failed ? 0
                              : -1;
  }
  // An opener still running is reaped in the background.
  reap_later(opener);
  return outcome;
}

int authorise(const PostingSettings& s, const std::string& save_folder) {
  const ClientOptions options = client_options(s);
  std::fprintf(stderr, "Request token..\n");
  TweetCredentials c = snapshot();
  // The old token is cleared, so the request-token call is signed with the consumer key alone.
  c.token.clear();
  c.token_secret.clear();
  c.verifier.clear();
  Listener listener;
  // The PIN flow names "oob". Otherwise the loopback listener is opened first, so its port can go
  // into the callback address.
  if (s.pin_flow) {
    c.callback = "oob";
  } else {
    const int port = listener.open();
    if (port == 0) return 0;
    c.callback = "http://127.0.0.1:" + std::to_string(port) + kCallbackPath;
  }
  // The access-token request names the callback again, as the service's
  // steps have it.
  const std::string callback = c.callback;
  std::string reply;
  // The callback must be set before this call, because the request-token request carries it.
  int status = oauth_post(oauth_sign(api(s, "/oauth/request_token"), c), nullptr, c, options, &reply);
  c.callback.clear();
  // Publishing here stores the cleared token, so keys 2 and 3 read empty until an access token
  // arrives.
  publish(c);
  // A non-200 status becomes the job's result as it stands: a 401 reply yields 401.
  if (status != 200) {
    std::fprintf(stderr, "failed to get request token.\n");
    return status;
  }
  std::string request_token, request_secret;
  if (!posting_token_reply(reply, &request_token, &request_secret)) {
    std::fprintf(stderr, "failed to get request token.\n");
    return 0;
  }
  std::fprintf(stderr, "Authorize..\n");
  std::string verifier;
  const int outcome = authorise_in_browser(s, request_token, listener, &verifier);
  // Browser outcomes map to results: -2 denied or malformed, -1 cancelled or timed out, 0 nothing
  // shown.
  if (outcome == -2) {
    std::fprintf(stderr, "denied  to get access token.\n");
    return -2;
  }
  if (outcome == -1) {
    std::fprintf(stderr, "cansel web browser.\n");
    return -1;
  }
  if (outcome != 1) {
    std::fprintf(stderr, "failed web browser.\n");
    return 0;
  }
  // The request token pair and the verifier sign the access-token request.
  c.token = request_token;
  c.token_secret = request_secret;
  c.verifier = verifier;
  std::fprintf(stderr, "access_token..\n");
  c.callback = callback;
  status = oauth_post(oauth_sign(api(s, "/oauth/access_token"), c), nullptr, c, options, &reply);
  c.callback.clear();
  c.verifier.clear();
  if (status != 200) {
    publish(c);
    std::fprintf(stderr, "failed to get access token.\n");
    return status;
  }
  std::string token, secret;
  if (!posting_token_reply(reply, &token, &secret)) {
    publish(c);
    std::fprintf(stderr, "Authorize..Cansel\n");
    // A 200 reply with no token gives -3.
    return -3;
  }
  c.token = token;
  c.token_secret = secret;
  publish(c);
  // The consumer key goes on the file's first line, so load_token later accepts the token only for
  // the same key.
  store_token(save_folder, c);
  std::fprintf(stderr, "access_token..OK\n");
  return 1;
}

int post(const PostingSettings& s, const PostInput& input) {
  const ClientOptions options = client_options(s);
  // Every path is checked before anything is uploaded. An empty path is the one the posting
  // command's path policy refused.
  for (const std::string& path : input.media) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "media file is invalid: %s\n", path.c_str());
      return 0;
    }
  }
  TweetCredentials c = snapshot();
  std::vector<std::string> ids;
  for (const std::string& path : input.media) {
    std::string reply;
    // Each file is uploaded on its own to the upload host, and every upload must yield an id.
    const int status = oauth_post(oauth_sign("https://" + s.upload_host + "/1.1/media/upload.json", c), &path,
                                  c, options, &reply);
    std::string id;
    if (status == 200 && !reply.empty()) {
      JsonNode root;
      json_parse(reply, &root);
      const JsonNode found = json_find(root, "/media_id");
      // The id goes back into a signed address: digits only.
      if (found.kind == kJsonLiteral || found.kind == kJsonString) {
        id = found.value;
        // Any non-digit clears the whole id: "123" is kept, while "12a" becomes empty and ends the
        // job.
        for (char ch : id)
          if (ch < '0' || ch > '9') id.clear();
      }
    }
    if (id.empty()) {
      std::fprintf(stderr, "upload is invalid: %s\n", path.c_str());
      publish(c);
      // The job's result is the credentials' last_status here, not a fixed code.
      return c.last_status;
    }
    ids.push_back(id);
  }
  c.sensitive = input.sensitive;
  // With empty text nothing is posted and the result is 0, even after uploads.
  if (input.status.empty()) {
    publish(c);
    return 0;
  }
  std::string address = api(s, "/1.1/statuses/update.json") + "?status=" + percent_encode(input.status);
  if (c.sensitive) address += "&possibly_sensitive=true";
  std::string joined;
  for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
  // Ids are joined with commas: ids "1" and "2" give "&media_ids=1,2".
  if (!joined.empty()) address += "&media_ids=" + joined;
  std::string reply;
  const int status = oauth_post(oauth_sign(address, c), nullptr, c, options, &reply);
  publish(c);
  // 200 becomes 1; any other status, or 0 when there was no usable reply, is returned as it is.
  return status == 200 ? 1 : status;
}

// Starts a job unless one runs; the thread of a finished job is joined first.
template <typename Job>
bool start(int initial_result, Job job) {
  Posting& p = posting();
  if (p.busy.load(std::memory_order_acquire)) return false;
  // A finished job's thread must be joined before the member is reassigned; assigning to a
  // joinable std::thread terminates the program.
  if (p.thread.joinable()) p.thread.join();
  system_ignore_broken_pipes();
  // Cancel is reset and the result seeded before busy goes to 1. Until the job finishes,
  // result_tweet reads 0 for an authorisation and 1 for a post.
  p.cancel.store(false, std::memory_order_release);
  p.result.store(initial_result, std::memory_order_release);
  p.busy.store(1, std::memory_order_release);
  // The job is copied into the thread, and its return value goes through finish.
  p.thread = std::thread([job] { finish(job()); });
  return true;
}

}  // namespace

PostingSettings posting_settings() {
  PostingSettings s;
  const std::string ini = program_folder_path() + "/version.ini";
  char value[512];
  // Each value comes from version.ini's Posting section; an empty or unread value keeps the
  // settings' default.
  if (ini_read_string(ini.c_str(), "Posting", "ApiHost", "", value, sizeof(value)) && value[0])
    s.api_host = value;
  if (ini_read_string(ini.c_str(), "Posting", "UploadHost", "", value, sizeof(value)) && value[0])
    s.upload_host = value;
  if (ini_read_string(ini.c_str(), "Posting", "CaFile", "", value, sizeof(value)) && value[0]) {
    s.ca_file = value;
    // A relative CA path is taken from the program folder.
    if (s.ca_file[0] != '/') s.ca_file = program_folder_path() + "/" + s.ca_file;
  }
  // When the key is read, "oob" selects the PIN flow and any other value the loopback listener.
  if (ini_read_string(ini.c_str(), "Posting", "Callback", "", value, sizeof(value)))
    s.pin_flow = std::strcmp(value, "oob") == 0;
  const char* launcher = system_platform().launcher;
  s.launcher = launcher ? launcher : "";
  const int seconds = ini_read_int(ini.c_str(), "Posting", "AuthSeconds", 300);
  // Only 1 to 3600 seconds are taken. 0 or 7200 leaves the settings' own default in place.
  if (seconds > 0 && seconds <= 3600) s.auth_seconds = seconds;
  return s;
}

PostingPlatform& posting_platform() {
  static PostingPlatform p{posting_pin_from_entry};
  return p;
}

// Cancels the job and waits for its thread; the waits above notice cancel between their polls.
void posting_release() {
  Posting& p = posting();
  p.cancel.store(true, std::memory_order_release);
  if (p.thread.joinable()) p.thread.join();
}

bool posting_busy() { return posting().busy.load(std::memory_order_acquire) != 0; }
int posting_result() { return posting().result.load(std::memory_order_acquire); }

bool posting_set_key(int key, const std::string& value) {
  Posting& p = posting();
  // Checked before the lock: while a job runs, keys are left unchanged and the caller gets false.
  if (posting_busy()) return false;
  std::lock_guard<std::mutex> hold(p.lock);
  switch (key) {
    case 0:
      p.consumer_key = value;
      break;
    case 1:
      p.consumer_secret = value;
      break;
    case 2:
      p.credentials.token = value;
      break;
    case 3:
      p.credentials.token_secret = value;
      break;
    // An unknown key changes nothing, yet the call still reports true.
    default:
      break;
  }
  return true;
}

std::string posting_get_key(int key) {
  Posting& p = posting();
  std::lock_guard<std::mutex> hold(p.lock);
  switch (key) {
    // Keys 0 and 1 are read from the credentials record, which holds whatever consumer key and
    // secret the last publish stored there.
    case 0:
      return p.credentials.consumer_key;
    case 1:
      return p.credentials.consumer_secret;
    case 2:
      return p.credentials.token;
    case 3:
      return p.credentials.token_secret;
    default:
      return "";
  }
}

bool posting_start_authorize(const std::string& save_folder) {
  const PostingSettings s = posting_settings();
  return start(0, [s, save_folder] { return authorise(s, save_folder); });
}

bool posting_start_post(const PostInput& input, const std::string& save_folder) {
  {
    // A token kept by an earlier run serves when the script set none.
    Posting& p = posting();
    // A running job's credentials are left untouched, and start would refuse anyway.
    if (p.busy.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> hold(p.lock);
    std::string token, secret;
    // The stored token is loaded only when the script set none, and only when it matches the
    // current consumer key.
    if (p.credentials.token.empty() && load_token(save_folder, p.consumer_key, &token, &secret)) {
      p.credentials.token = token;
      p.credentials.token_secret = secret;
    }
  }
  const PostingSettings s = posting_settings();
  return start(1, [s, input] { return post(s, input); });
}

int posting_callback_check(const std::string& target, const std::string& request_token,
                           std::string* verifier) {
  verifier->clear();
  const size_t question = target.find('?');
  // Any other path, such as a second request the browser makes, gives -1. So does a query
  // containing "denied".
  if (target.substr(0, question) != kCallbackPath) return -1;
  if (target.find("denied") != std::string::npos) return -1;
  // The callback path with no query gives -2.
  if (question == std::string::npos) return -2;
  std::string token;
  bool has_token = false, has_verifier = false;
  size_t start = question + 1;
  // The bound is <= so the last piece is read. "a=1&b=2" gives the pieces "a=1" and "b=2", and
  // start then passes the end.
  while (start <= target.size()) {
    size_t end = target.find('&', start);
    if (end == std::string::npos) end = target.size();
    const std::string piece = target.substr(start, end - start);
    const size_t equals = piece.find('=');
    if (equals != std::string::npos) {
      const std::string name = piece.substr(0, equals);
      const std::string value = percent_decode(piece.substr(equals + 1));
      // The first occurrence of each name wins; repeats are ignored.
      if (name == "oauth_token" && !has_token) {
        token = value;
        has_token = true;
      } else if (name == "oauth_verifier" && !has_verifier) {
        *verifier = value;
        has_verifier = true;
      }
    }
    start = end + 1;
  }
  // Both values must be present, the verifier non-empty, and the token equal to the one this job
  // requested.
  if (!has_token || !has_verifier || verifier->empty() || token != request_token) {
    verifier->clear();
    return -2;
  }
  return 1;
}

bool posting_token_reply(const std::string& body, std::string* token, std::string* secret) {
  token->clear();
  secret->clear();
  // A body without any token name is refused before it is split.
  if (body.find("oauth_token=") == std::string::npos) return false;
  size_t start = 0;
  bool has_token = false;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string piece = body.substr(start, end - start);
    const size_t equals = piece.find('=');
    if (equals != std::string::npos) {
      const std::string name = piece.substr(0, equals);
      // The first token wins, and so does the first non-empty secret.
      if (name == "oauth_token" && !has_token) {
        *token = percent_decode(piece.substr(equals + 1));
        has_token = true;
      } else if (name == "oauth_token_secret" && secret->empty()) {
        *secret = percent_decode(piece.substr(equals + 1));
      }
    }
    start = end + 1;
  }
  // True only with a non-empty token; the secret may be empty.
  return !token->empty();
}

}  // namespace rovel
