// prov_cipher.h: cipher contexts driven through the functions of the
// provider implementation that libcrypto fetched.
//
// EVP's cipher context asks the implementation for its key and nonce lengths
// on every Init that passes a key or nonce (a parameter query, about a
// quarter of a short AEAD message). The engine knows those lengths, so it
// calls the implementation's documented provider functions (provider-cipher)
// itself, with the same arguments EVP would pass, and keeps EVP's behaviour
// where it adds any: the output room it announces, the padding switch that
// outlives a change of cipher, the direction kept by an Init with -1.
#ifndef VOK_JEMS_PROV_CIPHER_H
#define VOK_JEMS_PROV_CIPHER_H

#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <climits>
#include <cstddef>

namespace jem {

// CipherFns are the provider functions and the fixed sizes of one fetched
// cipher. |evp| is the fetched cipher they belong to (not owned).
struct CipherFns {
  const EVP_CIPHER* evp = nullptr;
  void* provctx = nullptr;
  OSSL_FUNC_cipher_newctx_fn* newctx = nullptr;
  OSSL_FUNC_cipher_freectx_fn* freectx = nullptr;
  OSSL_FUNC_cipher_encrypt_init_fn* einit = nullptr;
  OSSL_FUNC_cipher_decrypt_init_fn* dinit = nullptr;
  OSSL_FUNC_cipher_update_fn* update = nullptr;
  OSSL_FUNC_cipher_final_fn* final = nullptr;
  OSSL_FUNC_cipher_get_ctx_params_fn* getCtxParams = nullptr;
  OSSL_FUNC_cipher_set_ctx_params_fn* setCtxParams = nullptr;
  size_t keyLen = 0;
  size_t ivLen = 0;
  size_t blockSize = 0;
};

// resolve_cipher fills |fns| from the implementation behind |evp| in its
// provider's cipher table. It fails, queueing a reason for |func|, when the
// implementation is not found, lacks a function, or reports other sizes than
// the fetched cipher.
bool resolve_cipher(const EVP_CIPHER* evp, CipherFns* fns, const char* func);

// ProvCipher is one provider cipher context. Its failures leave libcrypto's
// reasons queued, as the EVP calls they replace do.
class ProvCipher {
 public:
  ProvCipher() = default;
  ~ProvCipher() { reset(); }
  ProvCipher(const ProvCipher&) = delete;
  ProvCipher& operator=(const ProvCipher&) = delete;

  // init starts an operation. A non-null |fns| makes a new implementation
  // context for that cipher (null keeps the current one); |enc| is 1 to
  // encrypt, 0 to decrypt, -1 for the direction of the last Init. A null
  // |key| keeps the key and a null |iv| the nonce; |ivLen| is the nonce's
  // length.
  bool init(const CipherFns* fns, int enc, const unsigned char* key,
            const unsigned char* iv, size_t ivLen,
            const OSSL_PARAM* params = nullptr);
  // update passes |inLen| bytes (additional data when |out| is null for an
  // AEAD cipher); the output room announced is EVP's: the input plus a block.
  bool update(unsigned char* out, int* outLen, const unsigned char* in, int inLen);
  bool final(unsigned char* out, int* outLen);
  bool setParams(const OSSL_PARAM* params);
  bool getParams(OSSL_PARAM* params);
  // setPadding switches a block cipher's padding; the switch also applies to
  // a context made for another cipher later, as in EVP.
  bool setPadding(bool on);
  // reset releases the implementation context (which wipes its key
  // schedule) and forgets the cipher and the padding switch.
  void reset();

  bool live() const { return algctx_ != nullptr; }
  // encrypting tells the direction of the last Init.
  bool encrypting() const { return enc_ != 0; }

 private:
  CipherFns fns_;
  void* algctx_ = nullptr;
  EVP_CIPHER* ref_ = nullptr;  // keeps the implementation's provider loaded
  int enc_ = 1;
  bool noPadding_ = false;
};

inline bool ProvCipher::init(const CipherFns* fns, int enc, const unsigned char* key,
                      const unsigned char* iv, size_t ivLen, const OSSL_PARAM* params) {
  if (fns != nullptr) {
    // As in EVP, naming a cipher starts from a new implementation context.
    if (algctx_ != nullptr) fns_.freectx(algctx_);
    algctx_ = nullptr;
    EVP_CIPHER_free(ref_);
    ref_ = nullptr;
    EVP_CIPHER* ref = const_cast<EVP_CIPHER*>(fns->evp);
    if (EVP_CIPHER_up_ref(ref) != 1) {
      ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
      return false;
    }
    ref_ = ref;
    fns_ = *fns;
    algctx_ = fns_.newctx(fns_.provctx);
    if (algctx_ == nullptr) {
      ERR_raise(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
      return false;
    }
    if (noPadding_ && !setPadding(false)) return false;
  }
  if (algctx_ == nullptr) {
    ERR_raise(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
    return false;
  }
  if (enc != -1) enc_ = enc != 0 ? 1 : 0;
  const size_t keyLen = key != nullptr ? fns_.keyLen : 0;
  if (iv == nullptr) ivLen = 0;
  return (enc_ != 0 ? fns_.einit(algctx_, key, keyLen, iv, ivLen, params)
                    : fns_.dinit(algctx_, key, keyLen, iv, ivLen, params)) == 1;
}

inline bool ProvCipher::update(unsigned char* out, int* outLen, const unsigned char* in, int inLen) {
  *outLen = 0;
  if (algctx_ == nullptr || inLen < 0) {
    ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
    return false;
  }
  const size_t len = static_cast<size_t>(inLen);
  size_t written = 0;
  if (fns_.update(algctx_, out, &written, len + (fns_.blockSize == 1 ? 0 : fns_.blockSize), in, len) != 1)
    return false;
  if (written > INT_MAX) {
    ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
    return false;
  }
  *outLen = static_cast<int>(written);
  return true;
}

inline bool ProvCipher::final(unsigned char* out, int* outLen) {
  *outLen = 0;
  if (algctx_ == nullptr) {
    ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
    return false;
  }
  size_t written = 0;
  if (fns_.final(algctx_, out, &written, fns_.blockSize == 1 ? 0 : fns_.blockSize) != 1) return false;
  if (written > INT_MAX) {
    ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
    return false;
  }
  *outLen = static_cast<int>(written);
  return true;
}

inline bool ProvCipher::setParams(const OSSL_PARAM* params) {
  if (algctx_ == nullptr) {
    ERR_raise(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
    return false;
  }
  return fns_.setCtxParams(algctx_, params) == 1;
}

inline bool ProvCipher::getParams(OSSL_PARAM* params) {
  if (algctx_ == nullptr) {
    ERR_raise(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
    return false;
  }
  return fns_.getCtxParams(algctx_, params) == 1;
}

inline bool ProvCipher::setPadding(bool on) {
  noPadding_ = !on;
  unsigned int pad = on ? 1 : 0;
  OSSL_PARAM params[2] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_PADDING, &pad),
                          OSSL_PARAM_construct_end()};
  return setParams(params);
}

inline void ProvCipher::reset() {
  if (algctx_ != nullptr) fns_.freectx(algctx_);
  algctx_ = nullptr;
  EVP_CIPHER_free(ref_);
  ref_ = nullptr;
  fns_ = CipherFns();
  enc_ = 1;
  noPadding_ = false;
}

}  // namespace jem

#endif  // VOK_JEMS_PROV_CIPHER_H
