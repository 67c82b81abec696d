// core.h: the layout of the engine context and of the descriptors it owns.
// Only the core families include this; the others reach the context through
// the accessors of internal.h.
#ifndef VOK_JEMS_CORE_H
#define VOK_JEMS_CORE_H

#include "internal.h"
#include "prov_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jem {

// CcmReuse is one AES-CCM context kept for reuse by the one-call CCM
// functions, so that a message costs a rekey and not a context set-up. The
// thread that sets |busy| uses it; a thread that finds it set makes its own.
struct CcmReuse {
  std::atomic<bool> busy{false};
  ProvCipher* cipher = nullptr;    // set up for its key size and direction
  size_t ivLen = 0;                // the nonce and tag lengths it is set to
  size_t tagLen = 0;
};

// EcCache holds what the EC family builds once per context (pk_ec.cpp);
// release_ec frees it before the library context goes.
struct EcCache;
void release_ec(JEM_CTX* ctx);

// Which SP 800-90A mechanism a generator runs.
enum class DrbgKind : int { kHmacSha256 = 1, kCtrAes256 = 2 };

// Settings of a context; the process-wide copy is taken by JEM_Init.
struct Settings {
  bool fips = false;
  DrbgKind rng = DrbgKind::kCtrAes256;
  int seedSource = 0;           // 0 = TRNG_OS, 1..5 = TRNG_ALT..TRNG_ALT5
  int32_t rngInstances = 1;
  int32_t rngTuner = 65536;     // generate requests between reseeds
  int32_t disabledTrees = 0;    // bit 0: non-FIPS tree, bit 1: FIPS tree
};

constexpr int32_t kMaxRngInstances = 64;
constexpr int32_t kMaxRngTuner = 1 << 24;
constexpr int32_t kTreeNonFips = 1;
constexpr int32_t kTreeFips = 2;

}  // namespace jem

// A digest descriptor. |evp| is null for MD2, which the engine computes
// itself. |available| is false for digests refused by the context's mode.
struct jem_md_st {
  const EVP_MD* evp = nullptr;
  const char* name = "";
  int nid = 0;
  int size = 0;
  int blockSize = 0;
  bool md2 = false;
  bool available = false;
};

// A cipher descriptor.
struct jem_cipher_st {
  const EVP_CIPHER* evp = nullptr;
  jem::CipherFns fns;  // the implementation behind |evp|
  const char* name = "";
  int keyLength = 0;
  int ivLength = 0;
  int blockSize = 0;
  bool aead = false;
  bool available = false;
};

// A generator descriptor.
struct jem_rng_st {
  jem::DrbgKind kind = jem::DrbgKind::kCtrAes256;
  const char* name = "";
};

namespace jem {

// Digests the engine offers, in table order (index = DigestId).
enum DigestId : int {
  kMd2, kMd5, kSha1, kSha224, kSha256, kSha384, kSha512, kSha512_224,
  kSha512_256, kSha3_224, kSha3_256, kSha3_384, kSha3_512, kDigestCount
};

// Ciphers the engine offers by name (index = CipherId).
enum CipherId : int {
  kDesCbc, kDesEdeCbc, kDesEde3Cbc, kRc2_40Cbc, kRc2_64Cbc, kRc2Cbc, kRc4_40,
  kRc4, kAes128Cbc, kAes192Cbc, kAes256Cbc, kChaCha20Poly1305, kCipherCount
};

// One SP 800-90A generator with its own lock and the pid it was last seeded
// in, so that a forked child reseeds before its first draw.
class Drbg {
 public:
  Drbg() = default;
  Drbg(const Drbg&) = delete;
  Drbg& operator=(const Drbg&) = delete;
  ~Drbg();

  // instantiate makes the generator |rand| (of |kind|) under |parent|.
  // Returns true on success; a reason is queued otherwise.
  bool instantiate(EVP_RAND* rand, DrbgKind kind,
                   EVP_RAND_CTX* parent, unsigned strength,
                   bool predictionResistance, const unsigned char* pers,
                   size_t persLen, int32_t reseedRequests, const char* func);

  // generate fills |out|; |*reseeded| tells whether a fork reseed ran first.
  bool generate(unsigned char* out, size_t len, const unsigned char* adin,
                size_t adinLen, bool* reseeded, const char* func);

  // reseed pulls fresh entropy and mixes |adin| in as additional input.
  bool reseed(const unsigned char* adin, size_t adinLen, const char* func);

  bool live() const { return ctx_ != nullptr; }

 private:
  bool reseedLocked(const unsigned char* adin, size_t adinLen,
                    const char* func);
  bool forkCheckLocked(bool* reseeded, const char* func);

  std::mutex mu_;
  EVP_RAND_CTX* ctx_ = nullptr;
  size_t maxRequest_ = 0;
  unsigned strength_ = 0;  // the strength asked for at instantiation
  int predictionResistance_ = 0;
  pid_t pid_ = 0;
};

}  // namespace jem

struct jem_ctx_st {
  std::string path;
  jem::Settings settings;
  std::atomic<bool> attachedFlag{false};
  // Claimed by the one JEM_Attach that sets the context up; a second caller
  // (attached already, or racing the first) is turned away, never let to
  // overwrite and leak the first one's set-up.
  std::atomic<bool> attachClaimed{false};
  bool fipsMode = false;

  OSSL_LIB_CTX* lib = nullptr;
  OSSL_PROVIDER* provDefault = nullptr;
  OSSL_PROVIDER* provLegacy = nullptr;

  jem_md_st digests[jem::kDigestCount];
  jem_cipher_st ciphers[jem::kCipherCount];
  jem_rng_st rngs[2];
  EVP_CIPHER* gcm[3] = {nullptr, nullptr, nullptr};  // AES-128/192/256-GCM
  EVP_CIPHER* ccm[3] = {nullptr, nullptr, nullptr};  // AES-128/192/256-CCM
  jem::CipherFns gcmFns[3];  // the implementations behind gcm and ccm
  jem::CipherFns ccmFns[3];
  jem::CcmReuse ccmReuse[3][2];  // [key size][decrypt, encrypt]
  EVP_RAND* randHmac = nullptr;
  EVP_RAND* randCtr = nullptr;

  // The default generators behind JEM_RAND_bytes; threads are spread over
  // them.
  std::vector<std::unique_ptr<jem::Drbg>> pool;

  // The EC curve groups and key points of the context (pk_ec.cpp), made on
  // first use; released with the other fetched objects.
  std::atomic<jem::EcCache*> ec{nullptr};

  // Description of the most recent failure that JEM_ERR_FAILURE stands for.
  std::mutex statusMu;
  std::string lastFailure;

  ~jem_ctx_st();
};

namespace jem {

// rand_of returns the libcrypto DRBG algorithm of |kind| fetched for |ctx|.
EVP_RAND* rand_of(const JEM_CTX* ctx, DrbgKind kind);

// cleanse wipes |len| bytes at |p| in a way the compiler keeps.
void cleanse(void* p, size_t len);

// test_fips_startup_fails is the test build's switch (always false in the
// shipped build).
bool test_fips_startup_fails();

// Family set-up run by JEM_Attach, each fetching its descriptors once for
// the context's mode. Each returns true on success; a reason is queued
// otherwise.
bool setup_digests(JEM_CTX* ctx);
bool setup_ciphers(JEM_CTX* ctx);
// get_tag and set_tag read and set an AEAD tag of |len| bytes on |c| as a
// cipher parameter, which spares libcrypto the control's translation.
bool get_tag(ProvCipher& c, unsigned char* tag, int len);
bool set_tag(ProvCipher& c, const unsigned char* tag, int len);
// release_ccm frees the CCM contexts kept for reuse (they wipe their keys).
void release_ccm(JEM_CTX* ctx);
bool setup_random(JEM_CTX* ctx);

// ascii_iequal compares two NUL-terminated texts ignoring ASCII case.
bool ascii_iequal(const char* a, const char* b);

}  // namespace jem

#endif  // VOK_JEMS_CORE_H
