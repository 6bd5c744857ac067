// The system's OpenSSL 3, loaded when the first request needs it: a game
// that never posts starts without mapping and relocating it.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace rovel {

struct TlsLibrary {
  decltype(&::TLS_client_method) tls_client_method;
  decltype(&::SSL_CTX_new) ctx_new;
  decltype(&::SSL_CTX_free) ctx_free;
  decltype(&::SSL_CTX_ctrl) ctx_ctrl;
  decltype(&::SSL_CTX_set_verify) ctx_set_verify;
  decltype(&::SSL_CTX_set_default_verify_paths) ctx_set_default_verify_paths;
  decltype(&::SSL_CTX_load_verify_locations) ctx_load_verify_locations;
  decltype(&::SSL_new) ssl_new;
  decltype(&::SSL_free) ssl_free;
  decltype(&::SSL_set_fd) set_fd;
  decltype(&::SSL_ctrl) ctrl;
  decltype(&::SSL_set1_host) set1_host;
  decltype(&::SSL_get0_param) get0_param;
  decltype(&::SSL_connect) connect;
  decltype(&::SSL_read) read;
  decltype(&::SSL_write) write;
  decltype(&::SSL_shutdown) shutdown;
  decltype(&::SSL_get_error) get_error;
  decltype(&::SSL_get_verify_result) get_verify_result;
  decltype(&::SSL_is_init_finished) is_init_finished;
  decltype(&::X509_VERIFY_PARAM_set1_ip_asc) param_set1_ip_asc;
  decltype(&::ERR_clear_error) err_clear_error;
  decltype(&::ERR_peek_error) err_peek_error;
  decltype(&::HMAC) hmac;
  decltype(&::EVP_sha1) evp_sha1;
  decltype(&::RAND_bytes) rand_bytes;
};

// Loads the libraries once, on first use, from any thread. Null when they
// or one of the functions above cannot be found: requests then fail the
// way an unreachable server does.
const TlsLibrary* tls_library();

}  // namespace rovel
