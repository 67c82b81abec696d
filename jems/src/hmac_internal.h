// hmac_internal.h: the HMAC steps behind the JEM_HMAC_* entry points, shared
// with the key derivations (HKDF), which run HMAC without going through the
// scripted entry points.
#ifndef VOK_JEMS_HMAC_INTERNAL_H
#define VOK_JEMS_HMAC_INTERNAL_H

#include "core.h"

namespace jem {

// Each returns what the entry point of the same name returns, and queues a
// reason under |func| on failure.
JEM_HMAC_CTX* hmac_new(JEM_CTX* ctx, const char* func);
void hmac_free(JEM_HMAC_CTX* h);
int hmac_init(JEM_CTX* ctx, JEM_HMAC_CTX* h, const void* key, int keyLen,
              const JEM_EVP_MD* md, const char* func);
int hmac_update(JEM_HMAC_CTX* h, const unsigned char* data, size_t len,
                const char* func);
int hmac_final(JEM_HMAC_CTX* h, unsigned char* out, unsigned int* outLen,
               const char* func);

}  // namespace jem

#endif  // VOK_JEMS_HMAC_INTERNAL_H
