// jemkryapi.h: the engine binding. JEMKRYAPI is the handle through which the
// provider reaches the JEM engine; the key records and engine-held keys that
// the binding converts live here too.
#ifndef VOK_KRYJEM_JEMKRYAPI_H
#define VOK_KRYJEM_JEMKRYAPI_H

#include "jem.h"

#include "vokrux.h"
#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "vokkrykey.h"
#include "vokasnkeyrecords.h"
#include "asnbase.h"

#include <ctime>
#include <mutex>
#include <string>

// ---- Handle, shared engine state and lock set ---------------------------------

// Source file named in every trace record and exception of the binding.
inline constexpr const char* kJEMKRYSourceFile = "./kryjem/src/jemkryapi";

// Trace component and levels of the binding.
inline constexpr unsigned kJEMKRYTraceComponent = 0x1000;
inline constexpr unsigned kJEMKRYTraceEntry = VOK_TRACE_ENTRY;
inline constexpr unsigned kJEMKRYTraceExit = VOK_TRACE_EXIT;
inline constexpr unsigned kJEMKRYTraceInfo = VOK_TRACE_INFO;
inline constexpr unsigned kJEMKRYTraceError = VOK_TRACE_ERROR;
inline constexpr unsigned kJEMKRYTraceWarning = VOK_TRACE_WARNING;

// jemkryTraceEnabled returns true when a record of |level| for the binding's
// component would be written.
inline bool jemkryTraceEnabled(unsigned level) {
  VOKTrace* t = VOKTrace::s_defaultTracePtr;
  return t != nullptr && t->isActive(kJEMKRYTraceComponent, level);
}

// jemkryTraceLine writes one record of |level| with the binding's component
// and source file, when the trace masks let it through.
void jemkryTraceLine(unsigned level, int line, const VOKString& text);

// JEMKRYTraceScope writes the entry record of a method when it is made and
// the exit record when it goes out of scope, so the exit record is written on
// every path, exceptions included. |method| must outlive the scope (a
// literal).
class JEMKRYTraceScope : public VOKTraceScope {
 public:
  JEMKRYTraceScope(int line, const char* method) noexcept
      : VOKTraceScope(kJEMKRYTraceComponent, kJEMKRYSourceFile, line, method) {}
};

// JEMKRY_TRACE_METHOD opens the entry/exit records of the enclosing method.
#define JEMKRY_TRACE_METHOD(name) VOK_TRACE_SCOPE(kJEMKRYTraceComponent, kJEMKRYSourceFile, name)

// initJEMStatus presets |status| before an engine status call: the record is
// zero-filled, then majRC -2, minRC 10 and the description "JEM is not
// initialized", so a status the engine never touched reads as not
// initialized.
void initJEMStatus(JEMStatus* status);

// jemkryFipsEngineVersion reads an engine version text: 1 when it marks a
// FIPS-capable engine, 0 when it does not, -1 when it has no '.' to tell.
int jemkryFipsEngineVersion(const char* version);

// attributeName returns the name of engine attribute |id|, or "?" for an id
// the binding does not know.
const char* attributeName(int id);

class JEMKRYAPI;

// JEMKRYGlobalLockSet is the process-wide lock set. rngMutex serialises the
// dedicated generator context, the old generator and its seeding state;
// callCount and lastSeedTime are that seeding state and are read and written
// only under rngMutex.
class JEMKRYGlobalLockSet {
 public:
  JEMKRYGlobalLockSet() = default;
  JEMKRYGlobalLockSet(const JEMKRYGlobalLockSet&) = delete;
  JEMKRYGlobalLockSet& operator=(const JEMKRYGlobalLockSet&) = delete;

  long callCount = 0;
  time_t lastSeedTime = 0;
  VOKMutex mutex1;
  VOKMutex mutex2;
  VOKMutex mutex3;
  VOKMutex mutex4;
  VOKMutex mutex5;
  VOKMutex mutex6;
  VOKMutex mutex7;
  long refCount = 0;  // changed only through vok_atomic_swap_deprecated
  VOKMutex rngMutex;
};

// JEMKRYAPIAttrs is the engine state of one mode (FIPS or standard): the
// engine context and the start-up settings. Its constructor is the engine
// start-up; JEMKRYAPIAttrs::destroy releases one handle's reference and shuts
// the mode down with the last one.
class JEMKRYAPIAttrs {
 public:
  // The engine start-up of one mode. Throws VOKJEMException and leaves
  // nothing behind on failure (no context, no count, no lock-set hold).
  JEMKRYAPIAttrs(bool fipsMode, bool* fipsJemInNonFipsMode, int prngSelection,
                 int trngSelection, int numRNGInstances, bool aesniDisabled,
                 const VOKAgent* setAgent, const VOKAgent* getAgent,
                 bool nTreeDisabled, bool cTreeDisabled);
  JEMKRYAPIAttrs(const JEMKRYAPIAttrs&) = delete;
  JEMKRYAPIAttrs& operator=(const JEMKRYAPIAttrs&) = delete;

  // destroy releases one handle's reference to |p|. The last handle of the
  // mode frees the generator context, cleans up the engine context (a failure
  // is traced, not thrown), deletes the record, sets |p| to null and releases
  // the lock set. Never throws.
  static void destroy(JEMKRYAPIAttrs*& p);

  int getPID() const {
    JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::getPID");
    return pid;
  }
  void setPID(int newPid) {
    JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::setPID");
    pid = newPid;
  }

  // makes rngCtx from prngSelection; called by the start-up only.
  void createRandomDataGenCtx();

  // Status text of |status|; |ctx| (may be null) is read only for majRC 3.
  static VOKString toString(JEM_CTX* ctx, const JEMStatus& status);
  // Drains the engine error queue of |ctx| into one text ("" for null).
  static VOKString getErrorString(JEM_CTX* ctx);
  // statusText and errorText are the texts of toString and getErrorString;
  // with |traced| false they write no trace records at all (the version
  // check runs outside the binding's tracing).
  static VOKString statusText(JEM_CTX* ctx, const JEMStatus& status, bool traced);
  static VOKString errorText(JEM_CTX* ctx, bool traced);

  // Status-record wrappers: each presets |status| and calls the engine
  // function of the same name, returning its result.
  static int JEM_GetStatus(JEM_CTX* ctx, JEMStatus* status);
  static JEM_CTX* JEM_Init(JEMStatus* status, const char* path);
  static int JEM_SetValue(JEM_CTX* ctx, JEMStatus* status, int id, const void* value);
  static int JEM_GetValue(JEM_CTX* ctx, JEMStatus* status, int id, char* buffer, int length);
  static int JEM_GetValue(JEM_CTX* ctx, JEMStatus* status, int id, int* value, int length);
  static int JEM_Attach(JEM_CTX* ctx, JEMStatus* status);
  static int JEM_Cleanup(JEM_CTX* ctx, JEMStatus* status);

  JEM_CTX* ctx = nullptr;
  bool fipsMode;
  int prngSelection;
  int trngSelection;
  int numRNGInstances;
  bool aesniDisabled;
  JEM_RNG_CTX* rngCtx = nullptr;
  const VOKAgent* setAgent;
  const VOKAgent* getAgent;
  bool nTreeDisabled;
  bool cTreeDisabled;
  int pid;

 private:
  void startUp(bool* fipsJemInNonFipsMode, char* pathBuffer);
  void traceAttributes(JEMStatus* status);
  void releaseEngine(JEMStatus* status);
};

// JEMKRYAPI is the engine-binding handle. Every copy shares the engine state
// of its mode; the mode shuts down when its last handle goes. Handles are not
// assignable: every handle is made by the start-up constructor or as a copy.
class JEMKRYAPI {
 public:
  // Signature-scheme name; "RSASSAPSS" switches signing and verification of
  // this handle to PSS. Empty in every new handle, copies included.
  VOKString schemeName;

  // The start-up constructor: starts the engine of the mode with the attach
  // settings. Throws what the start-up throws.
  JEMKRYAPI(bool fipsMode, bool* fipsJemInNonFipsMode, int prngSelection,
            int trngSelection, int numRNGInstances, bool aesniDisabled,
            const VOKAgent* setAgent, const VOKAgent* getAgent,
            bool nTreeDisabled, bool cTreeDisabled);
  // Shares |other|'s engine state; never throws.
  JEMKRYAPI(const JEMKRYAPI& other);
  JEMKRYAPI& operator=(const JEMKRYAPI&) = delete;
  ~JEMKRYAPI();

  // getContext returns the engine context of the handle's mode; no check.
  JEM_CTX* getContext() const { return d_this->ctx; }
  // The shared engine state of the handle's mode.
  JEMKRYAPIAttrs* getAttrs() const { return d_this; }

  // globalLockSet acquires (non-zero) or releases (zero) the process-wide
  // lock set; the set is made at the first acquire and destroyed at the last
  // release.
  static void globalLockSet(int acquire);
  // The current lock set, or null when no holder is left.
  static JEMKRYGlobalLockSet* getGlobalLockSet();
  // The number of live handles of a mode.
  static long getUseCount(bool fipsMode);

  // Clock of the old generator's reseed rules; a test may put its own in
  // place. Returns the previous one.
  using TimeFunction = time_t (*)(time_t*);
  static TimeFunction setTimeFunction(TimeFunction fn);

  // ---- Errors --------------------------------------------------------------
  // Status text of |status| with this handle's engine context.
  VOKString toString(const JEMStatus& status) const;
  // The engine's queued error texts of this handle's context, as one text.
  VOKString getErrorString() const;

  // throwError throws the four-argument VOKJEMException (file, |line|,
  // |code|, |message|).
  [[noreturn]] static void throwError(int line, int code, const VOKString& message);
  // throwEngineError throws the engine-failure VOKJEMException: |function|,
  // the engine's result |rc| and the error text drained from the queue.
  [[noreturn]] void throwEngineError(int line, int code, const char* function, int rc) const;
  // The same with an explicit engine text (status-record calls).
  [[noreturn]] static void throwEngineError(int line, int code, const VOKString& function,
                                            int rc, const VOKString& text);
  // traceEngineError builds the engine-failure exception and writes it to
  // the trace instead of throwing it (failed releases).
  void traceEngineError(int line, int code, const char* function, int rc) const;
  // checkASN throws a VOKASNException with |rc| and an empty text, raised at
  // |line|, when the ASN.1 call's result |rc| is not 0.
  static void checkASN(int line, int rc);

  // ---- Digests and HMAC ------------------------------------------------------
  // Engine failures throw VOKJEMException with the engine's error text:
  // 572006 for an unknown digest, 571001 for a context the engine did not
  // make, 572012 for the digest steps and 572013 for the HMAC steps.

  // getDigest returns the engine digest named |name| (the engine owns it).
  // A name "RSA-SHA3-..." the engine does not know is tried once more as
  // "sha3_" + its three size digits + "WithRSAEncryption".
  const JEM_EVP_MD* getDigest(const VOKString& name) const;
  // createDigestContext returns a new digest context owned by the caller.
  JEM_EVP_MD_CTX* createDigestContext() const;
  // destroyDigestContext frees |c| (null does nothing) and sets it to null; a
  // failed cleanup is traced. Never throws.
  void destroyDigestContext(JEM_EVP_MD_CTX*& c) const;
  // digestInit starts a message of |md| in |c| and returns the digest size.
  int digestInit(JEM_EVP_MD_CTX* c, const JEM_EVP_MD* md) const;
  // digestUpdate hashes |data| (empty data too).
  void digestUpdate(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& data) const;
  // digestFinal returns the digest, not marked sensitive. |size| is what
  // digestInit returned; the output has room for any digest whatever it is.
  VOKBuffer digestFinal(JEM_EVP_MD_CTX* c, unsigned size) const;
  // digestDataIterated returns |md| applied |count| times to |data| (count 0
  // returns the data), marked sensitive. It runs in a context of its own and
  // leaves |c| untouched; data shorter than the digest fails with
  // "buffer overrun".
  VOKBuffer digestDataIterated(JEM_EVP_MD_CTX* c, const JEM_EVP_MD* md,
                               const VOKASNCBuffer& data, unsigned long count) const;
  // createHMACContext returns a new HMAC context owned by the caller.
  JEM_HMAC_CTX* createHMACContext() const;
  // destroyHMACContext frees |h| (null does nothing) and sets it to null.
  void destroyHMACContext(JEM_HMAC_CTX*& h) const;
  // hmacInit starts a MAC of |md| under |key| and returns the MAC size.
  int hmacInit(JEM_HMAC_CTX* h, const VOKBuffer& key, const JEM_EVP_MD* md) const;
  // hmacUpdate authenticates |data|.
  void hmacUpdate(JEM_HMAC_CTX* h, const VOKASNCBuffer& data) const;
  // hmacFinal returns the MAC, not marked sensitive.
  VOKBuffer hmacFinal(JEM_HMAC_CTX* h, unsigned size) const;
  // copyHMACContext makes |out| a copy of |in|, running message included.
  void copyHMACContext(JEM_HMAC_CTX* out, const JEM_HMAC_CTX* in) const;

  // ---- Ciphers and AEAD tags -------------------------------------------------
  // Update and Final write at the end of |out| and add the engine's count to
  // its length, also when the call fails; the caller reserves the room (the
  // input plus 16 bytes for an Update, 16 bytes for a Final). Input or AAD
  // the engine cannot take (above INT_MAX less a block) is refused before
  // it. Encryption failures throw 572016, decryption failures 572017.

  // getCipher returns the engine cipher for |key|: its algorithm and, for
  // RC2, RC4, AES and ChaCha20, its blob length choose the name. Unsupported
  // keys throw 572006.
  const JEM_EVP_CIPHER* getCipher(const VOKKRYKey& key) const;
  // createCipherContext returns a new cipher context owned by the caller.
  JEM_EVP_CIPHER_CTX* createCipherContext() const;
  // destroyCipherContext frees |c| (null does nothing) and sets it to null; a
  // failed cleanup is traced. Never throws.
  void destroyCipherContext(JEM_EVP_CIPHER_CTX*& c) const;
  // encryptInit and decryptInit start a message under the key blob's bytes
  // and |iv| (empty: none). A key shorter than the cipher's throws 572006, a
  // non-empty IV shorter than the cipher's (or a ChaCha20-Poly1305 nonce that
  // is not 12 bytes) the direction's code.
  void encryptInit(JEM_EVP_CIPHER_CTX* c, const JEM_EVP_CIPHER* cipher, const VOKBuffer& key,
                   const VOKASNCBuffer& iv, bool padding) const;
  void decryptInit(JEM_EVP_CIPHER_CTX* c, const JEM_EVP_CIPHER* cipher, const VOKBuffer& key,
                   const VOKASNCBuffer& iv, bool padding) const;
  // encryptUpdate does nothing for empty input; decryptUpdate always calls
  // the engine.
  void encryptUpdate(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out, const VOKASNCBuffer& in) const;
  void decryptUpdate(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out, const VOKASNCBuffer& in) const;
  // decryptFinal also fails when an AEAD tag does not match.
  void encryptFinal(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out) const;
  void decryptFinal(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out) const;
  // encryptUpdateAAD and decryptUpdateAAD hand |aad| to an AEAD message;
  // empty AAD reaches the engine only when decrypting.
  void encryptUpdateAAD(JEM_EVP_CIPHER_CTX* c, const VOKASNCBuffer& aad) const;
  void decryptUpdateAAD(JEM_EVP_CIPHER_CTX* c, const VOKASNCBuffer& aad) const;
  // encryptFinalTag writes the 16-byte tag at the start of |out| and sets its
  // length to 16.
  void encryptFinalTag(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out) const;
  // decryptUpdateTag hands the expected 16-byte tag to the engine before the
  // Final; another length throws 572016.
  void decryptUpdateTag(JEM_EVP_CIPHER_CTX* c, const VOKASNCBuffer& tag) const;

  // ---- Base64 ----------------------------------------------------------------
  // Update and Final append to |out| like the cipher operations, and refuse
  // input whose text or result the engine cannot count in an int. The engine
  // writes lines of 64 characters, each followed by a line feed.

  // createEncodeContext returns a new encode context owned by the caller.
  JEM_EVP_ENCODE_CTX* createEncodeContext() const;
  // destroyEncodeContext frees |e| (null does nothing) and sets it to null; a
  // failed free is traced. Never throws.
  void destroyEncodeContext(JEM_EVP_ENCODE_CTX*& e) const;
  // The encoding steps report no engine failure.
  void encodeInit(JEM_EVP_ENCODE_CTX* e) const;
  void encodeUpdate(JEM_EVP_ENCODE_CTX* e, VOKASNBuffer& out, const VOKASNCBuffer& in) const;
  void encodeFinal(JEM_EVP_ENCODE_CTX* e, VOKASNBuffer& out) const;
  // encodeHeldRoom returns the most that encodeFinal would write now: the
  // last line of the bytes the engine still holds, with its line feed.
  uint64_t encodeHeldRoom(const JEM_EVP_ENCODE_CTX* e) const;
  // The decoding steps throw 572019; an input starting with '-' is refused
  // before the engine sees it.
  void decodeInit(JEM_EVP_ENCODE_CTX* e) const;
  void decodeUpdate(JEM_EVP_ENCODE_CTX* e, VOKASNBuffer& out, const VOKASNCBuffer& in) const;
  void decodeFinal(JEM_EVP_ENCODE_CTX* e, VOKASNBuffer& out) const;

  // ---- Random data and DES keys ----------------------------------------------
  // Lengths above INT_MAX and engine failures throw 572009.

  // generateRandomData returns |length| random bytes, marked sensitive: from
  // the old generator for PRNG selection -1, otherwise from the dedicated
  // one (or the old one when there is no dedicated context).
  VOKBuffer generateRandomData(unsigned long length) const;
  // generateRandomDataNew draws from the dedicated generator context, after
  // a reseed when the process id changed (a fork).
  VOKBuffer generateRandomDataNew(unsigned long length) const;
  // generateRandomDataOld draws from the engine's default generator, which
  // it reseeds every 300 requests and when the last seed is older than 300
  // seconds.
  VOKBuffer generateRandomDataOld(unsigned long length) const;
  // seedRNG mixes |seed| into the default generator and restarts the reseed
  // count; the caller holds rngMutex.
  void seedRNG(const VOKASNCBuffer& seed) const;
  // seedRandomNumberGenerator is seedRNG under rngMutex.
  void seedRandomNumberGenerator(const VOKASNCBuffer& seed) const;
  // generateSeed returns |length| bytes of engine-made seed, marked
  // sensitive.
  VOKBuffer generateSeed(unsigned long length) const;
  // generateDESKey returns a random 8-byte DES key with odd parity, marked
  // sensitive; failures throw 572011.
  VOKBuffer generateDESKey() const;
  // setDESParity returns the first |numKeys| 8-byte blocks of |keyBlob| with
  // odd parity, marked sensitive; a blob shorter than that throws 571002.
  VOKBuffer setDESParity(const VOKBuffer& keyBlob, unsigned long numKeys) const;

 private:
  void checkCipherInput(const JEM_EVP_CIPHER* cipher, const VOKBuffer& key, const VOKASNCBuffer& iv,
                        int ivCode) const;
  static JEMKRYGlobalLockSet& lockSet();

  JEMKRYAPIAttrs* d_this;

 public:
    // RSA, DSA, DH and EC keys, signing and agreement.

  // ---- RSA keys ------------------------------------------------------------
  // convertKey returns the engine key of an RSA or DSA host key (owned by the
  // caller, released with destroyPKey). Throws VOKJEMException 572006 for
  // other algorithms, 571002 for other key types or keys the engine refuses,
  // VOKASNException for unreadable blobs.
  JEM_EVP_PKEY* convertKey(const VOKKRYKey& key) const;
  // kry2jemRSA reads an RSA SubjectPublicKeyInfo (type 1) or PKCS#8 (type 2)
  // key into an engine key owned by the caller.
  JEM_EVP_PKEY* kry2jemRSA(const VOKKRYKey& key) const;
  // jem2kry returns the SubjectPublicKeyInfo (type 1) or PKCS#8 (type 2) key
  // of |rsa|, which stays the caller's.
  VOKKRYKey jem2kry(JEM_RSA* rsa, VOKKRYKey::Type keyType) const;
  // destroyPKey releases |key| (null allowed) and sets it to null.
  void destroyPKey(JEM_EVP_PKEY*& key) const;
  // generateRSAKey returns a new key pair (public, private) with exponent
  // 65537 and prime1 > prime2. Every failure reaches the caller as a plain
  // VOKException copied from the one raised.
  VOKKRYKeyPair generateRSAKey(unsigned long modulusBits) const;
  // primeOrder returns a non-zero value exactly when the big-endian |b| is
  // greater than |a|, both |n| bytes long, in time that depends on |n| only.
  static int32_t primeOrder(const unsigned char* a, const unsigned char* b, unsigned n);

  // ---- RSA encryption and decryption ------------------------------------------
  // Each takes an engine key of convertKey and returns the engine's output:
  // with |pkcs1| PKCS#1 v1.5 padding, without it the bare RSA operation.
  // Decrypted output is marked sensitive. Failures throw VOKJEMException
  // 572016 (encryption) or 572017 (decryption).
  VOKBuffer encryptRSAPublic(JEM_EVP_PKEY* key, const VOKASNCBuffer& input, bool pkcs1) const;
  VOKBuffer decryptRSAPrivate(JEM_EVP_PKEY* key, const VOKASNCBuffer& input, bool pkcs1) const;
  VOKBuffer decryptRSAPublic(JEM_EVP_PKEY* key, const VOKASNCBuffer& input, bool pkcs1) const;
  VOKBuffer encryptRSAPrivate(JEM_EVP_PKEY* key, const VOKASNCBuffer& input, bool pkcs1) const;
  VOKBuffer Internal_encryptRSAPublic(JEM_EVP_PKEY* key, const VOKASNCBuffer& input,
                                      bool pkcs1) const;
  VOKBuffer Internal_decryptRSAPrivate(JEM_EVP_PKEY* key, const VOKASNCBuffer& input,
                                       bool pkcs1) const;

  // ---- Signing and verification -------------------------------------------------
  // One message: an Init, any number of Updates, one Final. The PSS Inits
  // need the scheme name "RSASSAPSS". Failures throw VOKJEMException 572014
  // (signing) or 572015 (verification); a signature that does not verify is
  // no failure.
  void signInit(JEM_EVP_MD_CTX* c, const JEM_EVP_MD* md) const;
  void verifyInit(JEM_EVP_MD_CTX* c, const JEM_EVP_MD* md) const;
  void signInit(JEM_EVP_MD_CTX* c, const VOKString& digestName, const VOKString& mgfDigestName,
                int saltLength, JEM_EVP_PKEY* k) const;
  void verifyInit(JEM_EVP_MD_CTX* c, const VOKString& digestName,
                  const VOKString& mgfDigestName, int saltLength, JEM_EVP_PKEY* k) const;
  void signUpdate(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& data) const;
  void verifyUpdate(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& data) const;
  // signFinal returns the signature over the message, not sensitive.
  VOKBuffer signFinal(JEM_EVP_MD_CTX* c, JEM_EVP_PKEY* k) const;
  // verifyFinal returns true when |signature| is valid. Under the RSA PKCS#1
  // v1.5 names of MD2 to SHA-512 it also checks the signature block byte for
  // byte; a malformed DigestInfo layout throws 572019 "Invalid padding".
  bool verifyFinal(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& signature, JEM_EVP_PKEY* k,
                   const VOKString& algorithmName) const;
  // stripPKCS1Padding copies the payload of the type-1 block |block| into
  // |payload| and returns its index in the block; throws 572019 "Invalid
  // padding" for any other block.
  static unsigned int stripPKCS1Padding(VOKBuffer& payload, const VOKASNBuffer& block);

  // ---- DH keys and key agreement --------------------------------------------------
  // generateDHKey returns a new DH key pair on engine-generated parameters of
  // |bits| (|parameters| null) or on the given ones. Every failure reaches
  // the caller as a plain VOKException.
  VOKKRYKeyPair generateDHKey(unsigned long bits, const VOKASNDHParms* parameters) const;
  // jem2kry returns the public (1) or private (2) key of |dh|.
  VOKKRYKeyDH jem2kry(JEM_DH* dh, VOKKRYKey::Type keyType) const;
  // kry2jemDH returns a JEM_BIGNUM* y for a public key, a JEM_DH* with p, g
  // and x for a private key; the caller releases it.
  void* kry2jemDH(const VOKKRYKey& key) const;
  // generateDHSharedSecret returns the raw DH secret of a private and a peer
  // public key, marked sensitive; EC private keys go to the engine-held
  // derivation.
  VOKKRYKey generateDHSharedSecret(const VOKKRYKey& privateKey,
                                   const VOKKRYKey& peerPublicKey) const;

  // ---- DSA keys --------------------------------------------------------------------
  // generateDSAKey returns a new DSA key pair on engine-generated parameters
  // of |bits| (|parameters| null) or on the given ones. Every failure reaches
  // the caller as a plain VOKException.
  VOKKRYKeyPair generateDSAKey(unsigned long bits, const VOKASNDssParms* parameters) const;
  // jem2kry returns the public (1) or private (2) key of |dsa|.
  VOKKRYKeyDSA jem2kry(JEM_DSA* dsa, VOKKRYKey::Type keyType) const;
  // kry2jemDSA reads a DSA host key into an engine key owned by the caller.
  JEM_EVP_PKEY* kry2jemDSA(const VOKKRYKey& key) const;

  // ---- EC keys and X25519/X448 agreement ---------------------------------------------
  // generateECKey returns a key pair on P-256 (256), P-384 (384), P-521 (512)
  // or, for 0, the curve |parameters| name (X25519 and X448 included, whose
  // private keys stay in the engine as VOKKRYJEMKey). Other sizes throw
  // VOKJEMException 572006 "Unsupported parameters".
  VOKKRYKeyPair generateECKey(long keySizeBits, const VOKASNECParameters& parameters) const;
  // generateECDHSharedSecret returns the X25519/X448 secret of an engine-held
  // private key and a peer SubjectPublicKeyInfo, marked sensitive. Every
  // failure throws VOKASNException.
  VOKKRYKey generateECDHSharedSecret(const VOKKRYKey& privateKey,
                                     const VOKKRYKey& peerPublicKey) const;

  // ---- Engine version check -----------------------------------------------------------
  // vokVerCheckJem attaches an engine context of its own in the FIPS (|fips|
  // not 0) or standard mode and returns a report of its mode, installation
  // path, version and entropy estimate, one line each, plus an error line
  // for a mode or version other than the one asked for. A failure ends the
  // report with an "Exception occured: " line; only exceptions that are not
  // VOKException propagate.
  __attribute__((visibility("default"))) static std::string vokVerCheckJem(
      std::string libraryPath, std::string expectedVersion, int fips);

 private:
  static JEM_CTX* attachJemFromPath(const std::string& libraryPath, bool fips);
  void pssInit(bool signing, JEM_EVP_MD_CTX* c, const VOKString& digestName,
               const VOKString& mgfDigestName, int saltLength, JEM_EVP_PKEY* k) const;
  bool checkDigestInfo(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& signature, JEM_EVP_PKEY* k,
                       const VOKString& algorithmName, int r) const;
};

// ---- ASN.1 key records ------------------------------------------------------------
// Records of the DER layouts the binding decodes and encodes itself. Each
// owns its children and registers them in encoding order; encoding and
// decoding are the host toolkit's. Records are neither copied nor assigned.
// Private values are always held as sensitive data, whatever security type
// the record is given.

// VOKASNDHPrivateKey wraps a DH private value x: SEQUENCE { INTEGER x }.
class VOKASNDHPrivateKey : public VOKASNSequence {
 public:
  VOKASNInteger privateValue;

  explicit VOKASNDHPrivateKey(VOKASNSecurityType securityType = VOKASN_ORDINARY);
  VOKASNDHPrivateKey(const VOKASNDHPrivateKey&) = delete;
  VOKASNDHPrivateKey& operator=(const VOKASNDHPrivateKey&) = delete;
  ~VOKASNDHPrivateKey() override;
};

// VOKASNDssParmsBSAFE is an older four-INTEGER form of DSA parameters; the
// leading INTEGER is decoded and never used.
class VOKASNDssParmsBSAFE : public VOKASNSequence {
 public:
  VOKASNInteger leadingInteger;
  VOKASNInteger p;
  VOKASNInteger q;
  VOKASNInteger g;

  explicit VOKASNDssParmsBSAFE(VOKASNSecurityType securityType = VOKASN_ORDINARY);
  VOKASNDssParmsBSAFE(const VOKASNDssParmsBSAFE&) = delete;
  VOKASNDssParmsBSAFE& operator=(const VOKASNDssParmsBSAFE&) = delete;
  ~VOKASNDssParmsBSAFE() override;
};

// VOKASNJEMDSAItem is the engine's DSA public-key encoding:
// SEQUENCE { y, p, q, g }.
class VOKASNJEMDSAItem : public VOKASNSequence {
 public:
  VOKASNInteger y;
  VOKASNInteger p;
  VOKASNInteger q;
  VOKASNInteger g;

  explicit VOKASNJEMDSAItem(VOKASNSecurityType securityType = VOKASN_SENSITIVE);
  VOKASNJEMDSAItem(const VOKASNJEMDSAItem&) = delete;
  VOKASNJEMDSAItem& operator=(const VOKASNJEMDSAItem&) = delete;
  ~VOKASNJEMDSAItem() override;
};

// VOKASNJEMDSAPrivateItem is the engine's DSA private-key encoding:
// SEQUENCE { version, p, q, g, y, x }.
class VOKASNJEMDSAPrivateItem : public VOKASNSequence {
 public:
  VOKASNInteger version;
  VOKASNInteger p;
  VOKASNInteger q;
  VOKASNInteger g;
  VOKASNInteger y;
  VOKASNInteger x;

  explicit VOKASNJEMDSAPrivateItem(VOKASNSecurityType securityType = VOKASN_SENSITIVE);
  VOKASNJEMDSAPrivateItem(const VOKASNJEMDSAPrivateItem&) = delete;
  VOKASNJEMDSAPrivateItem& operator=(const VOKASNJEMDSAPrivateItem&) = delete;
  ~VOKASNJEMDSAPrivateItem() override;
};

// VOKASNDigestInfo is the PKCS#1 DigestInfo:
// SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }.
class VOKASNDigestInfo : public VOKASNSequence {
 public:
  VOKASNAlgorithmID digestAlgorithm;
  VOKASNOctetString digest;

  explicit VOKASNDigestInfo(VOKASNSecurityType securityType = VOKASN_ORDINARY);
  VOKASNDigestInfo(const VOKASNDigestInfo&) = delete;
  VOKASNDigestInfo& operator=(const VOKASNDigestInfo&) = delete;
  ~VOKASNDigestInfo() override;
};

// The SEC1 ECPrivateKey of RFC 5915:
//   SEQUENCE { version INTEGER, privateKey OCTET STRING,
//              parameters [0] EXPLICIT ECParameters OPTIONAL,
//              publicKey [1] EXPLICIT BIT STRING OPTIONAL }
// The explicit wrappers take the record's security type, their inner values
// stay ordinary data.
using VOKASNECParametersExplicit = VOKASNExplicit<VOKASNECParameters, VOKASN_CLASS_CONTEXT, 0>;
using VOKASNECPublicKeyExplicit = VOKASNExplicit<VOKASNBitString, VOKASN_CLASS_CONTEXT, 1>;

// VOKASNECPrivateKey is the ECPrivateKey that ECDSA signing fills; its
// version is preset to 1.
class VOKASNECPrivateKey : public VOKASNSequence {
 public:
  VOKASNInteger version;
  VOKASNOctetString privateKey;
  VOKASNECParametersExplicit parameters;
  VOKASNECPublicKeyExplicit publicKey;

  explicit VOKASNECPrivateKey(VOKASNSecurityType securityType = VOKASN_SENSITIVE);
  VOKASNECPrivateKey(const VOKASNECPrivateKey&) = delete;
  VOKASNECPrivateKey& operator=(const VOKASNECPrivateKey&) = delete;
  ~VOKASNECPrivateKey() override;
};

// VOKASNECPrivateKey_JEM is the ECPrivateKey as the engine encodes it; it is
// only ever filled by decoding, so nothing is preset.
class VOKASNECPrivateKey_JEM : public VOKASNSequence {
 public:
  VOKASNInteger version;
  VOKASNOctetString privateKey;
  VOKASNECParametersExplicit parameters;
  VOKASNECPublicKeyExplicit publicKey;

  explicit VOKASNECPrivateKey_JEM(VOKASNSecurityType securityType = VOKASN_SENSITIVE);
  VOKASNECPrivateKey_JEM(const VOKASNECPrivateKey_JEM&) = delete;
  VOKASNECPrivateKey_JEM& operator=(const VOKASNECPrivateKey_JEM&) = delete;
  ~VOKASNECPrivateKey_JEM() override;
};


// ---- Engine-held keys (EC, X25519, X448) ------------------------------------------

// VOKKRYJEMKey is a private key (format 8) whose value never leaves the
// engine: the X25519 and X448 private keys of generateECKey. It keeps a
// handle copy, so the engine stays attached while the key lives. It is
// neither copied nor assigned: the engine contexts belong to one object.
class VOKKRYJEMKey : public VOKKRYKey {
 public:
  // Takes ownership of both contexts; tests none of its arguments.
  VOKKRYJEMKey(const JEMKRYAPI& api, JEM_EVP_PKEY_CTX* keygenCtx, JEM_EVP_PKEY_CTX* deriveCtx,
               VOKKRYKey::Type type, VOKKRYKey::Algorithm algorithm, long long size);
  ~VOKKRYJEMKey() override;
  VOKKRYJEMKey(const VOKKRYJEMKey&) = delete;
  VOKKRYJEMKey& operator=(const VOKKRYJEMKey&) = delete;

  // getSize returns the size given at construction.
  long long getSize() const override;

  JEMKRYAPI api;
  JEM_CTX* engineCtx;
  // Each derivation generates its peer's key shell on keygenCtx.
  JEM_EVP_PKEY_CTX* keygenCtx;
  // Every derivation runs on deriveCtx, which holds the engine key.
  JEM_EVP_PKEY_CTX* deriveCtx;
  long long size;
  // The two contexts carry one derivation's state from call to call: one
  // agreement at a time runs on them, however many threads share the key.
  mutable std::mutex agreementLock;
};

// VOK_JEM_EC_KEY owns one engine EC key for the length of one operation, and
// keeps a handle copy so that the engine stays attached meanwhile.
class VOK_JEM_EC_KEY {
 public:
  // Makes an empty engine EC key; throws VOKJEMException 572006
  // "JEM_EC_KEY_new" when the engine makes none.
  explicit VOK_JEM_EC_KEY(const JEMKRYAPI& api);
  virtual ~VOK_JEM_EC_KEY();
  VOK_JEM_EC_KEY(const VOK_JEM_EC_KEY&) = delete;
  VOK_JEM_EC_KEY& operator=(const VOK_JEM_EC_KEY&) = delete;

  // get returns the engine key (null once a decoder released it).
  virtual JEM_EC_KEY* get();
  // getAddress returns the key member, for decoders that fill or replace it.
  virtual JEM_EC_KEY** getAddress();

 private:
  JEMKRYAPI api;
  JEM_EC_KEY* key;
  JEM_CTX* ctx;
};

#endif  // VOK_KRYJEM_JEMKRYAPI_H
