/*
 * Loads the system's OpenSSL 3 at run time and binds the functions the posting code calls into one
 * TlsLibrary of function pointers. tls_library() runs load at most once per process, from
 * whichever thread calls first. Callers get either a table with every pointer bound or null.
 */
#include "posting/tls_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace rovel {
namespace {

// Filled in place by load; only published through g_loaded once every bind has succeeded.
TlsLibrary g_library;
// Stays null after a failed load, and because of call_once the load is never tried again.
const TlsLibrary* g_loaded = nullptr;
std::once_flag g_once;

// Looks the name up in this one handle, since RTLD_LOCAL keeps the symbols out of the global
// scope; false when it is absent.
template <typename T>
bool bind(void* library, const char* name, T* to) {
  *to = reinterpret_cast<T>(dlsym(library, name));
  return *to != nullptr;
}

void load() {
  // libssl brings its libcrypto; both stay loaded for the process.
  void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  // libssl is opened only once libcrypto has opened, so the message below reports whichever open
  // failed.
  void* ssl = crypto ? dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!ssl) {
    std::fprintf(stderr, "posting: OpenSSL 3 could not be loaded: %s\n", dlerror());
    return;
  }
  TlsLibrary& l = g_library;
  // The && chain stops at the first missing symbol, leaving later pointers unset; that is harmless
  // because g_library is then never published.
  const bool ok =
      bind(ssl, "TLS_client_method", &l.tls_client_method) && bind(ssl, "SSL_CTX_new", &l.ctx_new) &&
      bind(ssl, "SSL_CTX_free", &l.ctx_free) && bind(ssl, "SSL_CTX_ctrl", &l.ctx_ctrl) &&
      bind(ssl, "SSL_CTX_set_verify", &l.ctx_set_verify) &&
      bind(ssl, "SSL_CTX_set_default_verify_paths", &l.ctx_set_default_verify_paths) &&
      bind(ssl, "SSL_CTX_load_verify_locations", &l.ctx_load_verify_locations) &&
      bind(ssl, "SSL_new", &l.ssl_new) && bind(ssl, "SSL_free", &l.ssl_free) &&
      bind(ssl, "SSL_set_fd", &l.set_fd) && bind(ssl, "SSL_ctrl", &l.ctrl) &&
      bind(ssl, "SSL_set1_host", &l.set1_host) && bind(ssl, "SSL_get0_param", &l.get0_param) &&
      bind(ssl, "SSL_connect", &l.connect) && bind(ssl, "SSL_read", &l.read) &&
      bind(ssl, "SSL_write", &l.write) && bind(ssl, "SSL_shutdown", &l.shutdown) &&
      bind(ssl, "SSL_get_error", &l.get_error) && bind(ssl, "SSL_get_verify_result", &l.get_verify_result) &&
      bind(ssl, "SSL_is_init_finished", &l.is_init_finished) &&
      bind(crypto, "X509_VERIFY_PARAM_set1_ip_asc", &l.param_set1_ip_asc) &&
      bind(crypto, "ERR_clear_error", &l.err_clear_error) &&
      bind(crypto, "ERR_peek_error", &l.err_peek_error) && bind(crypto, "HMAC", &l.hmac) &&
      bind(crypto, "EVP_sha1", &l.evp_sha1) && bind(crypto, "RAND_bytes", &l.rand_bytes);
  if (!ok) {
    std::fprintf(stderr, "posting: the OpenSSL library lacks a function it needs\n");
    return;
  }
  g_loaded = &g_library;
}

}  // namespace

const TlsLibrary* tls_library() {
  std::call_once(g_once, load);
  return g_loaded;
}

}  // namespace rovel
