// prov_cipher.cpp: cipher contexts on the provider functions behind a
// fetched cipher.
#include "prov_cipher.h"

#include "internal.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <cstring>

namespace jem {
namespace {

// names_include tells whether the colon-separated |names| list |name|,
// ignoring ASCII case as libcrypto's name look-up does.
bool names_include(const char* names, const char* name) {
  const size_t len = std::strlen(name);
  for (const char* p = names; *p != '\0';) {
    const char* end = std::strchr(p, ':');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == len && OPENSSL_strncasecmp(p, name, n) == 0) return true;
    if (end == nullptr) break;
    p = end + 1;
  }
  return false;
}

// sizes_match checks the implementation's own sizes against the fetched
// cipher's, so that a look-up that found the wrong entry is never used.
bool sizes_match(OSSL_FUNC_cipher_get_params_fn* getParams, const EVP_CIPHER* evp) {
  size_t key = 0, iv = 0, block = 0;
  unsigned int mode = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_KEYLEN, &key),
      OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_IVLEN, &iv),
      OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_BLOCK_SIZE, &block),
      OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_MODE, &mode),
      OSSL_PARAM_construct_end()};
  return getParams(params) == 1 &&
         key == static_cast<size_t>(EVP_CIPHER_get_key_length(evp)) &&
         iv == static_cast<size_t>(EVP_CIPHER_get_iv_length(evp)) &&
         block == static_cast<size_t>(EVP_CIPHER_get_block_size(evp)) &&
         mode == static_cast<unsigned int>(EVP_CIPHER_get_mode(evp));
}

bool take_functions(const OSSL_DISPATCH* d, CipherFns* f,
                    OSSL_FUNC_cipher_get_params_fn** getParams) {
  for (; d->function_id != 0; ++d) {
    switch (d->function_id) {
      case OSSL_FUNC_CIPHER_NEWCTX: f->newctx = OSSL_FUNC_cipher_newctx(d); break;
      case OSSL_FUNC_CIPHER_FREECTX: f->freectx = OSSL_FUNC_cipher_freectx(d); break;
      case OSSL_FUNC_CIPHER_ENCRYPT_INIT: f->einit = OSSL_FUNC_cipher_encrypt_init(d); break;
      case OSSL_FUNC_CIPHER_DECRYPT_INIT: f->dinit = OSSL_FUNC_cipher_decrypt_init(d); break;
      case OSSL_FUNC_CIPHER_UPDATE: f->update = OSSL_FUNC_cipher_update(d); break;
      case OSSL_FUNC_CIPHER_FINAL: f->final = OSSL_FUNC_cipher_final(d); break;
      case OSSL_FUNC_CIPHER_GET_CTX_PARAMS: f->getCtxParams = OSSL_FUNC_cipher_get_ctx_params(d); break;
      case OSSL_FUNC_CIPHER_SET_CTX_PARAMS: f->setCtxParams = OSSL_FUNC_cipher_set_ctx_params(d); break;
      case OSSL_FUNC_CIPHER_GET_PARAMS: *getParams = OSSL_FUNC_cipher_get_params(d); break;
      default: break;
    }
  }
  return f->newctx != nullptr && f->freectx != nullptr && f->einit != nullptr &&
         f->dinit != nullptr && f->update != nullptr && f->final != nullptr &&
         f->getCtxParams != nullptr && f->setCtxParams != nullptr && *getParams != nullptr;
}

}  // namespace

bool resolve_cipher(const EVP_CIPHER* evp, CipherFns* fns, const char* func) {
  *fns = CipherFns();
  const OSSL_PROVIDER* prov = evp != nullptr ? EVP_CIPHER_get0_provider(evp) : nullptr;
  const char* name = evp != nullptr ? EVP_CIPHER_get0_name(evp) : nullptr;
  if (prov == nullptr || name == nullptr) {
    err_fail(kReasonUnsupported, func, "cipher has no provider implementation");
    return false;
  }
  int noCache = 0;
  const OSSL_ALGORITHM* algs = OSSL_PROVIDER_query_operation(prov, OSSL_OP_CIPHER, &noCache);
  bool found = false;
  for (const OSSL_ALGORITHM* a = algs; a != nullptr && a->algorithm_names != nullptr; ++a) {
    if (!names_include(a->algorithm_names, name)) continue;
    CipherFns f;
    OSSL_FUNC_cipher_get_params_fn* getParams = nullptr;
    if (take_functions(a->implementation, &f, &getParams) && sizes_match(getParams, evp)) {
      *fns = f;
      found = true;
      break;
    }
  }
  if (algs != nullptr) OSSL_PROVIDER_unquery_operation(prov, OSSL_OP_CIPHER, algs);
  if (!found) {
    err_fail(kReasonUnsupported, func, "cipher implementation not found");
    return false;
  }
  fns->evp = evp;
  fns->provctx = OSSL_PROVIDER_get0_provider_ctx(prov);
  fns->keyLen = static_cast<size_t>(EVP_CIPHER_get_key_length(evp));
  fns->ivLen = static_cast<size_t>(EVP_CIPHER_get_iv_length(evp));
  fns->blockSize = static_cast<size_t>(EVP_CIPHER_get_block_size(evp));
  return true;
}

}  // namespace jem
