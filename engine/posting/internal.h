// Between the posting commands and the jobs they start.
#pragma once

#include <string>
#include <vector>

#include "posting/oauth.h"

namespace rovel {

struct PostInput {
  std::vector<std::string> media;  // native paths; "" = refused by the path policy
  std::string status;              // UTF-8
  bool sensitive = false;
};

bool posting_busy();
int posting_result();
// Keys 0-3: consumer key, consumer secret, token, token secret. Values are
// taken only while no job runs.
bool posting_set_key(int key, const std::string& value);
std::string posting_get_key(int key);
// False (and nothing started) while a job runs.
bool posting_start_authorize(const std::string& save_folder);
bool posting_start_post(const PostInput& input, const std::string& save_folder);

// The browser's return to the callback address, checked against the request
// token: 1 with the verifier, -1 denied or another page, -2 malformed or a
// token that is not ours.
int posting_callback_check(const std::string& target, const std::string& request_token,
                           std::string* verifier);
// A token reply "oauth_token=T&oauth_token_secret=S&...": false without a token.
bool posting_token_reply(const std::string& body, std::string* token, std::string* secret);

}  // namespace rovel
