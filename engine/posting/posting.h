// Posting a screenshot with a text: the authorisation job and the post job,
// each on a thread of its own while the game keeps drawing, and the six
// commands of group 18 that drive them. One job runs at a time.
//
// The player authorises the game in the system browser (the launcher app_exec
// uses, one argument, no shell). The service sends the browser back to a
// listener on 127.0.0.1 that takes one connection; its token must be the
// request token. Where the service cannot send a browser to a loopback
// address, the "oob" flow asks the player for the PIN the service shows.
//
// Settings, in the game's version.ini, section [Posting]:
//   ApiHost     host[:port] of the API and the authorisation page
//   UploadHost  host[:port] of the media upload
//   CaFile      a CA bundle that replaces the system's trust store
//   Callback    "loopback" (default) or "oob"
//   AuthSeconds how long the authorisation waits for the browser (300)
// Every request is https with the certificate chain and host name checked.
//
// The access token an authorisation obtains is kept for later runs in
// "oauth.dat" in the save folder (mode 0600, replaced through a temporary
// file), together with the consumer key it belongs to; a run whose scenario
// sets the same consumer key posts without authorising again.
#pragma once

#include <atomic>
#include <string>

namespace rovel {

struct EngineContext;

struct PostingSettings {
  std::string api_host = "api.twitter.com";
  std::string upload_host = "upload.twitter.com";
  std::string ca_file;
  bool pin_flow = false;
  int auth_seconds = 300;
  std::string launcher;  // the system's opener, as app_exec uses it
};
// From version.ini in the program folder, defaults where it says nothing.
// Read on the game thread when a job starts; the job keeps its copy.
PostingSettings posting_settings();

// What the jobs ask of the outside, replaceable in tests.
struct PostingPlatform {
  // The PIN the player reads off the service's page, for the "oob" flow,
  // asked for on the authorisation thread: 1 with the PIN, -1 when the
  // player cancelled, `seconds` passed or `cancel` was set, 0 when there is
  // no way to ask. The default is posting_pin_from_entry.
  int (*pin_entry)(std::string* pin, int seconds, const std::atomic<bool>& cancel);
};
PostingPlatform& posting_platform();

// The PIN typed in the game's text entry (digits only, Enter takes it,
// Escape cancels). Runs on the authorisation thread and waits while the
// script thread's posting_frame_step drives the entry.
int posting_pin_from_entry(std::string* pin, int seconds, const std::atomic<bool>& cancel);
// Once a frame on the script thread: opens, runs and closes the PIN entry
// the authorisation asked for.
void posting_frame_step(EngineContext& ctx);

// Ends a running job (its waits stop within a moment) and joins its thread.
void posting_release();

}  // namespace rovel
