/* jem.h: the C interface of the JEM crypto engine (libvok8jems_64.so).
 *
 * Every call except JEM_Init, the stub functions and the post-quantum table
 * takes the engine context first. Status calls fill a caller-preset
 * JEMStatus; every other call leaves its failure details in the calling
 * thread's error queue (JEM_ERR_get_error). */
#ifndef VOK_JEM_H
#define VOK_JEM_H

#include <stddef.h>
#include <stdint.h>

#if defined(JEM_BUILDING)
#define JEM_EXPORT __attribute__((visibility("default")))
#else
#define JEM_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque engine objects. */
typedef struct jem_ctx_st JEM_CTX;

/* ---- Start-up, status and error queue -------------------------------- */

/* JEM_STATUS_DESCRIPTION_SIZE is the size of the text field of a status
 * record, the terminating NUL included. */
#define JEM_STATUS_DESCRIPTION_SIZE 256

/* JEMStatus is the record that the start-up and status calls fill. Its
 * layout is part of the calling convention: 268 bytes, 32-bit fields in the
 * platform's byte order. */
typedef struct jem_status_st {
  int32_t majRC; /* JEM_MAJ_*: 0 OK, 1 warning, 2 error, 3 crypto-library
                    error (reasons in the error queue), 4 system error
                    (minRC is the errno) */
  int32_t minRC; /* JEM_MIN_* for majRC 1 and 2 */
  char description[JEM_STATUS_DESCRIPTION_SIZE]; /* NUL-terminated text */
  int32_t mode;  /* bit 0 (JEM_MODE_FIPS): the context runs in FIPS mode */
} JEMStatus;

/* Major codes of a status record. */
#define JEM_MAJ_OK 0
#define JEM_MAJ_WARNING 1
#define JEM_MAJ_ERROR 2
#define JEM_MAJ_CRYPTO 3
#define JEM_MAJ_OS 4

/* Minor codes of a status record (majRC 1 and 2). */
#define JEM_NULL_PARAMETER 0
#define JEM_UNSUPPORTED_VALUE_ID 1
#define JEM_UNSUPPORTED_VALUE 2
#define JEM_LIBRARY_NOT_FOUND 3
#define JEM_LIBRARY_VERIFICATION_FAILED 4
#define JEM_INCOMPATIBLE_LIBRARY 5
#define JEM_INVALID_STATE 6
#define JEM_VALUE_NOT_SET 7
#define JEM_VALUE_TRUNCATED 8
#define JEM_INVALID_PARAMETER 9
#define JEM_NOT_INITIALIZED 10
#define JEM_DISABLED 11
#define JEM_MEMORY_FUNCTIONS 12
#define JEM_MUTEX_ERROR 13
#define JEM_UNABLE_TO_SET 14
#define JEM_NOT_ENOUGH_MEMORY 15

/* JEM_MODE_FIPS is bit 0 of JEMStatus.mode. */
#define JEM_MODE_FIPS 1

/* Setting ids of JEM_SetValue and JEM_GetValue. Text settings take and give
 * a NUL-terminated text; integer settings a pointer to an int32_t.
 *
 *  JEM_FIPS_APPROVED_MODE  text "on" / "off"; set between JEM_Init and
 *                          JEM_Attach (or before JEM_Init, for every later
 *                          context).
 *  JEM_INSTALL_PATH        text, read only: the installation directory.
 *  JEM_VERSION             text, read only: JEM_VERSION_TEXT.
 *  JEM_ENTROPY_ESTIMATE    read only: one byte, the entropy that the seed
 *                          source claims per byte of seed, in bits (0..8).
 *  JEM_RANDOM_GENERATOR    text "HMAC-SHA256" or "AES-256-ECB": the DRBG
 *                          behind JEM_RAND_bytes (default "AES-256-ECB").
 *  JEM_SEED_GENERATOR      text "TRNG_OS" (default) or "TRNG_ALT" ...
 *                          "TRNG_ALT5". Every source of this engine reads the
 *                          operating system's entropy; the names are kept so
 *                          that configurations written for other sources load.
 *  JEM_CPU_CAPABILITY_MASK text, read only: "0x" and eight hex digits; bit 0
 *                          AES instructions, 1 carry-less multiply, 2 AVX2,
 *                          3 SHA instructions.
 *  JEM_RNG_INSTANCES       integer 1..64 (default 1): the number of default
 *                          generators; threads are spread over them.
 *  JEM_RNG_TUNER           integer 1..16777216 (default 65536): generate
 *                          requests between two reseeds of every generator.
 *  VOK_JEM_ACTIVE_LIBS     integer: 1 disables the non-FIPS tree (standard
 *                          mode can no longer attach), 2 the FIPS tree (FIPS
 *                          mode can no longer attach); settings add up, 0
 *                          enables both again.
 *
 * Settings made with a null context are process-wide and are taken by every
 * later JEM_Init; settings made on a context hold for it alone and are
 * refused (JEM_INVALID_STATE) once it is attached, except the read-only ones,
 * which are refused always (JEM_UNABLE_TO_SET). */
#define JEM_FIPS_APPROVED_MODE 0
#define JEM_INSTALL_PATH 1
#define JEM_VERSION 2
#define JEM_ENTROPY_ESTIMATE 8
#define JEM_RANDOM_GENERATOR 9
#define JEM_SEED_GENERATOR 10
#define JEM_CPU_CAPABILITY_MASK 14
#define JEM_RNG_INSTANCES 15
#define JEM_RNG_TUNER 16
#define VOK_JEM_ACTIVE_LIBS 52

/* JEM_VERSION_TEXT is the engine's version. The character after the first
 * '.' is even: this engine is FIPS-capable. */
#define JEM_VERSION_TEXT "1.2.0"

/* The status calls below do nothing when |status| is null (JEM_Init returns
 * null, the others 2), except JEM_Cleanup, which still releases the
 * context. */

/* JEM_Init makes a new engine context for the installation directory |path|
 * (null or empty: the directory this library was loaded from) and fills
 * |status|. The context takes the process-wide settings made so far; it is
 * usable after JEM_Attach. It returns the context, with majRC 0, or null when
 * |status| is null or memory runs out (majRC 2, JEM_NOT_ENOUGH_MEMORY). */
JEM_EXPORT JEM_CTX* JEM_Init(JEMStatus* status, const char* path);

/* JEM_SetValue sets setting |id| (see above) to |value|: a text for text
 * settings, a pointer to an int32_t for integer settings. |ctx| null sets the
 * process-wide value. It fills |status| and returns its majRC: 0, or 2 with
 * JEM_NULL_PARAMETER, JEM_UNSUPPORTED_VALUE_ID, JEM_UNSUPPORTED_VALUE,
 * JEM_UNABLE_TO_SET or JEM_INVALID_STATE. */
JEM_EXPORT int JEM_SetValue(JEM_CTX* ctx, JEMStatus* status, int id,
                            const void* value);

/* JEM_GetValue reads setting |id| into |buffer| of |length| bytes: a
 * NUL-terminated text for text settings, an int32_t (|length| at least 4) for
 * integer settings, one byte for JEM_ENTROPY_ESTIMATE. |ctx| null reads the
 * process-wide value of a settable id and the fixed values (path, version,
 * capabilities); JEM_FIPS_APPROVED_MODE and JEM_ENTROPY_ESTIMATE need a
 * context. It fills |status| and returns its majRC: 0; 1 with
 * JEM_VALUE_TRUNCATED when a text did not fit (the buffer then holds as much
 * as fits, NUL-terminated); 2 with JEM_NULL_PARAMETER,
 * JEM_UNSUPPORTED_VALUE_ID, JEM_INVALID_PARAMETER (length too small for an
 * integer) or JEM_NOT_INITIALIZED. */
JEM_EXPORT int JEM_GetValue(JEM_CTX* ctx, JEMStatus* status, int id,
                            void* buffer, int length);

/* JEM_Attach starts |ctx| in the mode set by JEM_FIPS_APPROVED_MODE: it
 * loads the algorithm providers and fetches every digest, cipher and
 * generator once. It fills |status| (mode bit 0 in FIPS mode) and returns its
 * majRC: 0; 1 with JEM_INVALID_STATE when |ctx| is attached already or another
 * call is attaching it at the same time (that call's set-up stays); 2 with
 * JEM_NULL_PARAMETER, JEM_DISABLED (the mode's tree is disabled) or
 * JEM_LIBRARY_VERIFICATION_FAILED (the FIPS self test failed); 3 when the
 * crypto library failed (reasons in the error queue). */
JEM_EXPORT int JEM_Attach(JEM_CTX* ctx, JEMStatus* status);

/* JEM_GetStatus fills |status| with the state of |ctx|: majRC 0 and mode bit
 * 0 in FIPS mode once attached, majRC 2 with JEM_NOT_INITIALIZED before. The
 * description is that of the context's most recent engine failure (the one
 * that a -2 in the error queue stands for), or "JEM OK". It returns majRC. */
JEM_EXPORT int JEM_GetStatus(JEM_CTX* ctx, JEMStatus* status);

/* JEM_Cleanup releases |ctx| and everything it holds. Objects made on it must
 * be freed before. It fills |status| and returns its majRC: 0, or 2 with
 * JEM_NULL_PARAMETER when |ctx| is null. */
JEM_EXPORT int JEM_Cleanup(JEM_CTX* ctx, JEMStatus* status);

/* JEM_GenerateRandomSeed writes |length| bytes of fresh entropy from the
 * operating system to |out|. It needs no attached context (|ctx| may be
 * null). It fills |status| and returns its majRC: 0; 2 with
 * JEM_NULL_PARAMETER or JEM_INVALID_PARAMETER (negative length); 4 when the
 * system call failed. */
JEM_EXPORT int JEM_GenerateRandomSeed(JEM_CTX* ctx, JEMStatus* status,
                                      int length, unsigned char* out);

/* JEM_ERR_FAILURE is the code that stands for an engine failure described by
 * the context's status record (JEM_GetStatus). */
#define JEM_ERR_FAILURE ((unsigned long)-2)

/* JEM_ERR_STRING_SIZE is the size of the buffer that JEM_ERR_error_string
 * writes, the terminating NUL included. */
#define JEM_ERR_STRING_SIZE 256

/* JEM_ERR_get_error removes the oldest code from the calling thread's engine
 * error queue and returns it, or 0 when the queue is empty. Every failing
 * call leaves at least one code there. The queue belongs to the thread and is
 * shared by all contexts (|ctx| may be null); it keeps the 32 most recent
 * codes. */
JEM_EXPORT unsigned long JEM_ERR_get_error(JEM_CTX* ctx);

/* JEM_ERR_peek_error returns the oldest code without removing it, or 0. */
JEM_EXPORT unsigned long JEM_ERR_peek_error(JEM_CTX* ctx);

/* JEM_ERR_clear_error empties the calling thread's engine error queue. */
JEM_EXPORT void JEM_ERR_clear_error(JEM_CTX* ctx);

/* JEM_ERR_error_string writes a NUL-terminated text for |code| into |buffer|,
 * which must hold JEM_ERR_STRING_SIZE bytes, and returns |buffer|. When
 * |code| is the one JEM_ERR_get_error returned last on this thread, the text
 * names the engine function and the reason it recorded. */
JEM_EXPORT char* JEM_ERR_error_string(JEM_CTX* ctx, unsigned long code,
                                      char* buffer);

/* ---- Digests and HMAC ------------------------------------------------ */

/* Engine digest descriptors belong to the context; nothing frees them. */
typedef struct jem_md_st JEM_EVP_MD;
typedef struct jem_md_ctx_st JEM_EVP_MD_CTX;
typedef struct jem_hmac_ctx_st JEM_HMAC_CTX;

/* JEM_MAX_MD_SIZE is the largest digest size in bytes. */
#define JEM_MAX_MD_SIZE 64

/* JEM_EVP_get_digestbyname returns the digest named |name| (case does not
 * count): "MD2", "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512",
 * "SHA512-224", "SHA512-256", "SHA3-224" ... "SHA3-512", the signature names
 * "RSA-MD2" ... "RSA-SHA512", "RSA-SHA3-224" ... "RSA-SHA3-512", and
 * "md2WithRSAEncryption" ... "sha3_512WithRSAEncryption". In FIPS mode MD2 and
 * MD5 are not found. It returns null for a name it does not know, without
 * queueing anything; for a context that is not attached it returns null and
 * queues a reason. */
JEM_EXPORT const JEM_EVP_MD* JEM_EVP_get_digestbyname(JEM_CTX* ctx,
                                                      const char* name);

/* JEM_EVP_MD_size returns the size in bytes of |md|'s output, or -1 (a
 * reason queued) when |md| is null. */
JEM_EXPORT int JEM_EVP_MD_size(JEM_CTX* ctx, const JEM_EVP_MD* md);

/* JEM_EVP_MD_CTX_new returns a new digest context or null. */
JEM_EXPORT JEM_EVP_MD_CTX* JEM_EVP_MD_CTX_new(JEM_CTX* ctx);

/* JEM_EVP_MD_CTX_init forgets the message running in |c| (it stays bound to
 * its digest, so that the next JEM_EVP_DigestInit is cheap). It returns one,
 * or zero when |c| is null. */
JEM_EXPORT int JEM_EVP_MD_CTX_init(JEM_CTX* ctx, JEM_EVP_MD_CTX* c);

/* JEM_EVP_MD_CTX_cleanup wipes and releases the state held by |c|; |c| can be
 * used again. It returns one, or zero when |c| is null. */
JEM_EXPORT int JEM_EVP_MD_CTX_cleanup(JEM_CTX* ctx, JEM_EVP_MD_CTX* c);

/* JEM_EVP_MD_CTX_free wipes and frees |c| (null is ignored). */
JEM_EXPORT void JEM_EVP_MD_CTX_free(JEM_CTX* ctx, JEM_EVP_MD_CTX* c);

/* JEM_EVP_DigestInit starts a new message of digest |md| in |c|; |md| null
 * restarts the digest |c| ran last. It returns one on success and zero on
 * failure. */
JEM_EXPORT int JEM_EVP_DigestInit(JEM_CTX* ctx, JEM_EVP_MD_CTX* c,
                                  const JEM_EVP_MD* md);

/* JEM_EVP_DigestUpdate hashes |len| bytes at |data| (null allowed when |len|
 * is 0). It returns one on success and zero on failure. */
JEM_EXPORT int JEM_EVP_DigestUpdate(JEM_CTX* ctx, JEM_EVP_MD_CTX* c,
                                    const void* data, size_t len);

/* JEM_EVP_DigestFinal writes the digest (JEM_EVP_MD_size bytes) to |out|
 * and, when |outLen| is not null, its size to |*outLen|. The message ends; a
 * new one needs JEM_EVP_DigestInit (Update and Final refuse until then). It
 * returns one on success and zero on failure (|*outLen| is then 0). */
JEM_EXPORT int JEM_EVP_DigestFinal(JEM_CTX* ctx, JEM_EVP_MD_CTX* c,
                                   unsigned char* out, unsigned int* outLen);

/* JEM_HMAC_CTX_new returns a new HMAC context or null. */
JEM_EXPORT JEM_HMAC_CTX* JEM_HMAC_CTX_new(JEM_CTX* ctx);

/* JEM_HMAC_CTX_free wipes and frees |h|, its key included (null is
 * ignored). */
JEM_EXPORT void JEM_HMAC_CTX_free(JEM_CTX* ctx, JEM_HMAC_CTX* h);

/* JEM_HMAC_Init starts a new message of HMAC with digest |md| under the
 * |keyLen| bytes at |key| (RFC 2104). |key| null with |keyLen| 0 and |md|
 * null restarts with the previous key and digest. It returns one on success
 * and zero on failure. */
JEM_EXPORT int JEM_HMAC_Init(JEM_CTX* ctx, JEM_HMAC_CTX* h, const void* key,
                             int keyLen, const JEM_EVP_MD* md);

/* JEM_HMAC_Update authenticates |len| bytes at |data|. It returns one on
 * success and zero on failure. */
JEM_EXPORT int JEM_HMAC_Update(JEM_CTX* ctx, JEM_HMAC_CTX* h,
                               const unsigned char* data, size_t len);

/* JEM_HMAC_Final writes the MAC (JEM_EVP_MD_size bytes of the digest) to
 * |out| and its size to |*outLen|. The message ends; Update and Final refuse
 * until the next JEM_HMAC_Init. It returns one on success and zero on failure
 * (|*outLen| is then 0). */
JEM_EXPORT int JEM_HMAC_Final(JEM_CTX* ctx, JEM_HMAC_CTX* h,
                              unsigned char* out, unsigned int* outLen);

/* JEM_HMAC_CTX_copy makes |out| a copy of |in|: the same key and digest and,
 * mid-message, the same message so far, after which the two go on
 * independently. Taking MACs of growing prefixes of one stream this way
 * costs the stream once, not once per MAC. It returns one on success and
 * zero on failure (|out| is then unchanged). */
JEM_EXPORT int JEM_HMAC_CTX_copy(JEM_CTX* ctx, JEM_HMAC_CTX* out,
                                 const JEM_HMAC_CTX* in);

/* ---- Ciphers and AEAD ------------------------------------------------ */

/* Engine cipher descriptors belong to the context; nothing frees them. */
typedef struct jem_cipher_st JEM_EVP_CIPHER;
typedef struct jem_cipher_ctx_st JEM_EVP_CIPHER_CTX;
typedef struct jem_gcm_ctx_st JEM_AES_GCM_CTX;

/* Controls of JEM_EVP_CIPHER_CTX_ctrl. */
#define JEM_EVP_CTRL_AEAD_SET_IVLEN 0x9
#define JEM_EVP_CTRL_AEAD_GET_TAG 0x10
#define JEM_EVP_CTRL_AEAD_SET_TAG 0x11

/* JEM_EVP_get_cipherbyname returns the cipher named |name| (case does not
 * count): "DES-CBC", "DES-EDE-CBC", "DES-EDE3-CBC", "RC2-40-CBC",
 * "RC2-64-CBC", "RC2-CBC", "RC4-40", "RC4", "AES-128-CBC", "AES-192-CBC",
 * "AES-256-CBC", "ChaCha20-Poly1305". In FIPS mode single DES, two-key
 * triple DES, RC2, RC4 and ChaCha20-Poly1305 are not found. It returns null
 * for a name it does not know, without queueing anything. */
JEM_EXPORT const JEM_EVP_CIPHER* JEM_EVP_get_cipherbyname(JEM_CTX* ctx,
                                                          const char* name);

/* JEM_EVP_CIPHER_key_length, _iv_length and _block_size return the key, IV
 * and block sizes of |cipher| in bytes, or -1 (a reason queued) when it is
 * null. The key and IV given to JEM_EVP_EncryptInit and JEM_EVP_DecryptInit
 * must be that long. */
JEM_EXPORT int JEM_EVP_CIPHER_key_length(JEM_CTX* ctx,
                                         const JEM_EVP_CIPHER* cipher);
JEM_EXPORT int JEM_EVP_CIPHER_iv_length(JEM_CTX* ctx,
                                        const JEM_EVP_CIPHER* cipher);
JEM_EXPORT int JEM_EVP_CIPHER_block_size(JEM_CTX* ctx,
                                         const JEM_EVP_CIPHER* cipher);

/* JEM_EVP_CIPHER_CTX_new returns a new cipher context or null. */
JEM_EXPORT JEM_EVP_CIPHER_CTX* JEM_EVP_CIPHER_CTX_new(JEM_CTX* ctx);

/* JEM_EVP_CIPHER_CTX_init forgets the message running in |c|. It returns one,
 * or zero when |c| is null. */
JEM_EXPORT int JEM_EVP_CIPHER_CTX_init(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c);

/* JEM_EVP_CIPHER_CTX_cleanup wipes and releases the key schedule and state of
 * |c|; |c| can be used again after a new Init. It returns one, or zero when
 * |c| is null. */
JEM_EXPORT int JEM_EVP_CIPHER_CTX_cleanup(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c);

/* JEM_EVP_CIPHER_CTX_free wipes and frees |c| (null is ignored). */
JEM_EXPORT void JEM_EVP_CIPHER_CTX_free(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c);

/* JEM_EVP_CIPHER_CTX_set_padding switches PKCS#7 block padding on (|pad|
 * non-zero, the default) or off. It returns one, or zero when |c| is null. */
JEM_EXPORT int JEM_EVP_CIPHER_CTX_set_padding(JEM_CTX* ctx,
                                              JEM_EVP_CIPHER_CTX* c, int pad);

/* JEM_EVP_CIPHER_CTX_ctrl runs an AEAD control on |c| after its Init:
 * JEM_EVP_CTRL_AEAD_GET_TAG copies |arg| (1..16) bytes of the tag of a
 * finished encryption to |ptr|; JEM_EVP_CTRL_AEAD_SET_TAG hands the |arg|
 * bytes at |ptr| to a decryption as the expected tag, before its Final;
 * JEM_EVP_CTRL_AEAD_SET_IVLEN sets the nonce length before the Init that
 * sets the nonce. It returns one on success and zero on failure. */
JEM_EXPORT int JEM_EVP_CIPHER_CTX_ctrl(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                       int type, int arg, void* ptr);

/* JEM_EVP_CIPHER_CTX_max_output returns the most bytes that an Update of
 * |inLen| bytes on |c| would write now, the input held from earlier Updates
 * counted (with |inLen| negative: the most that the Final would write, one
 * block), or -1 when |c| is null or has no cipher yet. */
JEM_EXPORT long long JEM_EVP_CIPHER_CTX_max_output(JEM_CTX* ctx, const JEM_EVP_CIPHER_CTX* c,
                                                 long long inLen);

/* JEM_EVP_EncryptInit starts an encryption with |cipher| under |key| and
 * |iv|, each exactly as long as the cipher says (|iv| null for RC4, or to
 * keep the previous one). |cipher| null and |key| null keep the previous
 * cipher and key. It returns one on success and zero on failure. */
JEM_EXPORT int JEM_EVP_EncryptInit(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                   const JEM_EVP_CIPHER* cipher,
                                   const unsigned char* key,
                                   const unsigned char* iv);

/* JEM_EVP_EncryptUpdate encrypts |inLen| bytes at |in| into |out|, which must
 * hold |inLen| plus one block, and sets |*outLen| to the bytes written. For
 * an AEAD cipher |out| null hands |in| over as additional authenticated data.
 * It returns one on success and zero on failure. */
JEM_EXPORT int JEM_EVP_EncryptUpdate(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                     unsigned char* out, int* outLen,
                                     const unsigned char* in, int inLen);

/* JEM_EVP_EncryptFinal writes the last (padded) block to |out|, which must
 * hold one block, and sets |*outLen|. It returns one on success and zero on
 * failure (for example input that is not a whole number of blocks while
 * padding is off). */
JEM_EXPORT int JEM_EVP_EncryptFinal(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                    unsigned char* out, int* outLen);

/* JEM_EVP_DecryptInit is JEM_EVP_EncryptInit for decryption. */
JEM_EXPORT int JEM_EVP_DecryptInit(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                   const JEM_EVP_CIPHER* cipher,
                                   const unsigned char* key,
                                   const unsigned char* iv);

/* JEM_EVP_DecryptUpdate is JEM_EVP_EncryptUpdate for decryption. With
 * padding on it holds the last block back until Final. For an AEAD cipher
 * the plaintext it returns is not authenticated until Final succeeds. */
JEM_EXPORT int JEM_EVP_DecryptUpdate(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                     unsigned char* out, int* outLen,
                                     const unsigned char* in, int inLen);

/* JEM_EVP_DecryptFinal writes what is left of the plaintext to |out| and
 * sets |*outLen|. It returns one on success and zero when the padding is bad
 * or an AEAD tag does not match. */
JEM_EXPORT int JEM_EVP_DecryptFinal(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                    unsigned char* out, int* outLen);

/* AES-GCM (NIST SP 800-38D) on a context of its own. A message is: Init with
 * a nonce, any number of Updates of one direction, then the Final of that
 * direction. An encryption context refuses further Updates and Finals until
 * the next Init, so that a nonce never serves two messages; a decryption may
 * be run again under the same nonce. */

/* JEM_AES_GCM_TAG_SIZE is the size of the tag that EncryptFinal writes. */
#define JEM_AES_GCM_TAG_SIZE 16

/* JEM_AES_GCM_CTRL_RESET is the control type of JEM_AES_GCM_CTX_ctrl that
 * drops the message state: |arg| bit 1 (value 2) restarts the message under
 * the current nonce before any data passed; other bits are reserved. */
#define JEM_AES_GCM_CTRL_RESET 0

/* JEM_AES_GCM_CTX_new returns a new AES-GCM context, or null. */
JEM_EXPORT JEM_AES_GCM_CTX* JEM_AES_GCM_CTX_new(JEM_CTX* ctx);

/* JEM_AES_GCM_CTX_free wipes and frees |g| (null is ignored). It returns
 * one. */
JEM_EXPORT int JEM_AES_GCM_CTX_free(JEM_CTX* ctx, JEM_AES_GCM_CTX* g);

/* JEM_AES_GCM_Init starts a message under the |ivLen| byte nonce |iv| (at
 * least 1 byte; 12 is the recommended size) and, when |key| is not null, the
 * AES key of |keyLen| bytes (16, 24 or 32). |key| null with |keyLen| 0 keeps
 * the key set before. It returns one on success and zero on failure (an empty
 * nonce, a bad key length, no key yet). */
JEM_EXPORT int JEM_AES_GCM_Init(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                const unsigned char* iv, int ivLen,
                                const unsigned char* key, int keyLen);

/* JEM_AES_GCM_CTX_ctrl runs control |type| on |g|; see
 * JEM_AES_GCM_CTRL_RESET. It returns one on success and zero on failure. */
JEM_EXPORT int JEM_AES_GCM_CTX_ctrl(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                    int type, int arg, void* ptr);

/* JEM_AES_GCM_EncryptUpdate authenticates the |aadLen| bytes at |aad| and
 * then encrypts the |inLen| bytes at |in| into |out| (|inLen| bytes), setting
 * |*outLen|. Additional data after data of the same message is refused. It
 * returns one on success and zero on failure. */
JEM_EXPORT int JEM_AES_GCM_EncryptUpdate(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                         const unsigned char* aad, int aadLen,
                                         const unsigned char* in, int inLen,
                                         unsigned char* out, int* outLen);

/* JEM_AES_GCM_DecryptUpdate is JEM_AES_GCM_EncryptUpdate for decryption; the
 * plaintext is not authenticated until JEM_AES_GCM_DecryptFinal succeeds. */
JEM_EXPORT int JEM_AES_GCM_DecryptUpdate(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                         const unsigned char* aad, int aadLen,
                                         const unsigned char* in, int inLen,
                                         unsigned char* out, int* outLen);

/* JEM_AES_GCM_EncryptFinal ends the encryption: it sets |*outLen| to the
 * bytes written to |out| (GCM writes none) and writes the
 * JEM_AES_GCM_TAG_SIZE byte tag to |tag|. It returns one on success and zero
 * on failure. */
JEM_EXPORT int JEM_AES_GCM_EncryptFinal(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                        unsigned char* out, int* outLen,
                                        unsigned char* tag);

/* JEM_AES_GCM_DecryptFinal ends the decryption and checks the |tagLen| byte
 * tag (4 to 16; 12 to 16 recommended) in constant time. It returns one when
 * the tag matches and zero otherwise. */
JEM_EXPORT int JEM_AES_GCM_DecryptFinal(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                        unsigned char* out, int* outLen,
                                        const unsigned char* tag, int tagLen);

/* JEM_AES_CCM_Encrypt encrypts, in one call (NIST SP 800-38C), the |inLen|
 * bytes at |in| under the AES key |key| (16, 24 or 32 bytes) and the nonce
 * |nonce| (7 to 13 bytes), authenticating the |aadLen| bytes at |aad| as
 * well. It writes the ciphertext followed by a |tagLen| byte tag (4, 6, 8,
 * 10, 12, 14 or 16) to |out|, which must hold |inLen| + |tagLen| bytes, and
 * sets |*outLen|. |out| must not be null, also for an empty message, since
 * the tag is written there. It returns one on success and zero on failure. */
JEM_EXPORT int JEM_AES_CCM_Encrypt(JEM_CTX* ctx, const unsigned char* nonce,
                                   size_t nonceLen, const unsigned char* key,
                                   size_t keyLen, const unsigned char* aad,
                                   size_t aadLen, const unsigned char* in,
                                   size_t inLen, unsigned char* out,
                                   size_t* outLen, int tagLen);

/* JEM_AES_CCM_Decrypt checks and decrypts the |inLen| bytes at |in|, the
 * ciphertext followed by its |tagLen| byte tag. It writes the plaintext
 * (|inLen| - |tagLen| bytes) to |out| and sets |*outLen|. It returns one on
 * success and zero on failure; when the tag does not match nothing is left
 * in |out| and |*outLen| is 0. */
JEM_EXPORT int JEM_AES_CCM_Decrypt(JEM_CTX* ctx, const unsigned char* nonce,
                                   size_t nonceLen, const unsigned char* key,
                                   size_t keyLen, const unsigned char* aad,
                                   size_t aadLen, const unsigned char* in,
                                   size_t inLen, unsigned char* out,
                                   size_t* outLen, int tagLen);

/* ---- Base64 ------------------------------------------------------------ */

typedef struct jem_encode_ctx_st JEM_EVP_ENCODE_CTX;

/* JEM_EVP_ENCODE_CTX_new returns a new base64 context or null. */
JEM_EXPORT JEM_EVP_ENCODE_CTX* JEM_EVP_ENCODE_CTX_new(JEM_CTX* ctx);

/* JEM_EVP_ENCODE_CTX_free wipes and frees |e| and returns one (null is
 * ignored and returns one as well). */
JEM_EXPORT int JEM_EVP_ENCODE_CTX_free(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e);

/* JEM_EVP_EncodeInit starts a base64 encoding (RFC 4648 alphabet, lines of
 * 64 characters each ended by "\n"). It returns one, or zero when |e| is
 * null. */
JEM_EXPORT int JEM_EVP_EncodeInit(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e);

/* JEM_EVP_EncodeUpdate encodes the |inLen| bytes at |in|. It writes the whole
 * lines that are complete to |out| and keeps the rest (under 48 bytes)
 * pending; |out| must hold 65 bytes for each 48 bytes of pending and new
 * input. |*outLen| is the number of bytes written, and nothing is written
 * past it. It returns one on success and zero on failure. */
JEM_EXPORT int JEM_EVP_EncodeUpdate(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e,
                                    unsigned char* out, int* outLen,
                                    const unsigned char* in, int inLen);

/* JEM_EVP_EncodeMaxOutput returns the most bytes that a JEM_EVP_EncodeUpdate
 * of |inLen| bytes would write now, the pending bytes counted (with |inLen|
 * negative: the most that JEM_EVP_EncodeFinal would write), or -1 when |e|
 * is null. */
JEM_EXPORT long long JEM_EVP_EncodeMaxOutput(JEM_CTX* ctx, const JEM_EVP_ENCODE_CTX* e,
                                            long long inLen);

/* JEM_EVP_EncodeFinal writes the pending bytes as a last line with its "\n"
 * (at most 65 bytes; none when nothing is pending) and sets |*outLen|. It
 * returns one, or zero when an argument is null. */
JEM_EXPORT int JEM_EVP_EncodeFinal(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e,
                                   unsigned char* out, int* outLen);

/* JEM_EVP_DecodeInit starts a base64 decoding. It returns one, or zero when
 * |e| is null. */
JEM_EXPORT int JEM_EVP_DecodeInit(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e);

/* JEM_EVP_DecodeUpdate decodes the |inLen| characters at |in| (spaces, tabs
 * and line ends are skipped) into |out| and sets |*outLen|; nothing is
 * written past it. An incomplete group of characters (up to three) waits for
 * the next call, so |out| must hold (inLen + 3) / 4 * 3 bytes: the held
 * characters complete groups with the new ones. It returns 1 when more input
 * may follow, 0 when the end of the text ('=' padding) was seen, and -1 on a
 * character outside the alphabet, a misplaced '=' or data after the end;
 * |*outLen| then counts the bytes decoded before the fault. */
JEM_EXPORT int JEM_EVP_DecodeUpdate(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e,
                                    unsigned char* out, int* outLen,
                                    const unsigned char* in, int inLen);

/* JEM_EVP_DecodeFinal ends the decoding and sets |*outLen| to 0 (all output
 * came from the Updates; |out| is not written). It returns one on success and
 * -1 when an incomplete group of characters is left. */
JEM_EXPORT int JEM_EVP_DecodeFinal(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e,
                                   unsigned char* out, int* outLen);

/* ---- Random data and DES keys ----------------------------------------- */

/* Generator descriptors (JEM_get_RNGbyname) belong to the context; generator
 * contexts are owned by their caller. */
typedef struct jem_rng_st JEM_RNG;
typedef struct jem_rng_ctx_st JEM_RNG_CTX;

/* Results of JEM_RNG_Generate. */
#define JEM_RNG_SUCCESS 2
#define JEM_RNG_SUCCESS_RESEEDED 4 /* success, after a reseed that a fork
                                      of the process made necessary */

/* JEM_RAND_bytes writes |len| bytes from the context's default generator
 * (NIST SP 800-90A, the DRBG set by JEM_RANDOM_GENERATOR) to |out|. The
 * generator reseeds itself in a child process after a fork. It returns one
 * on success and zero on failure. */
JEM_EXPORT int JEM_RAND_bytes(JEM_CTX* ctx, unsigned char* out, int len);

/* JEM_RAND_seed mixes the |len| bytes at |buf| into the context's default
 * generators as additional input of a reseed. The generators keep drawing
 * their entropy from the system: caller bytes never replace it. */
JEM_EXPORT void JEM_RAND_seed(JEM_CTX* ctx, const void* buf, int len);

/* JEM_get_RNGbyname returns the generator named |name|: "HMAC-SHA256"
 * (HMAC_DRBG with SHA-256) or "AES-256-ECB" (CTR_DRBG with AES-256 and a
 * derivation function), or null (nothing queued) for another name. */
JEM_EXPORT const JEM_RNG* JEM_get_RNGbyname(JEM_CTX* ctx, const char* name);

/* JEM_RNG_CTX_new returns a new, not yet instantiated generator context, or
 * null. */
JEM_EXPORT JEM_RNG_CTX* JEM_RNG_CTX_new(JEM_CTX* ctx);

/* JEM_RNG_CTX_Init instantiates |r| as generator |rng| with the
 * |personalizationLen| bytes at |personalization| (may be null and 0), a
 * security strength of |strength| bits (0 for the generator's full strength,
 * 256) and prediction resistance when |predictionResistance| is non-zero. It
 * returns one on success and zero on failure. */
JEM_EXPORT int JEM_RNG_CTX_Init(JEM_CTX* ctx, JEM_RNG_CTX* r,
                                const JEM_RNG* rng,
                                const unsigned char* personalization,
                                int personalizationLen, unsigned int strength,
                                int predictionResistance);

/* JEM_RNG_CTX_free uninstantiates (wipes) and frees |r| (null is
 * ignored). */
JEM_EXPORT void JEM_RNG_CTX_free(JEM_CTX* ctx, JEM_RNG_CTX* r);

/* JEM_RNG_Generate writes |len| bytes from |r| to |out|, with the
 * |adinLen| bytes at |adin| (may be null and 0) as additional input. It
 * returns JEM_RNG_SUCCESS, JEM_RNG_SUCCESS_RESEEDED when it first reseeded
 * because the process id changed (a fork), or zero on failure. */
JEM_EXPORT int JEM_RNG_Generate(JEM_CTX* ctx, JEM_RNG_CTX* r,
                                unsigned char* out, int len,
                                const unsigned char* adin, int adinLen);

/* JEM_RNG_ReSeed reseeds |r| from the system's entropy, with the |adinLen|
 * bytes at |adin| (may be null and 0) as additional input. It returns one on
 * success and zero on failure. */
JEM_EXPORT int JEM_RNG_ReSeed(JEM_CTX* ctx, JEM_RNG_CTX* r,
                              const unsigned char* adin, int adinLen);

/* JEM_DES_random_key writes a random DES key with odd parity that is not one
 * of the weak or semi-weak keys (NIST SP 800-67) to the 8 bytes at |key|. It
 * returns one on success and zero on failure. */
JEM_EXPORT int JEM_DES_random_key(JEM_CTX* ctx, unsigned char key[8]);

/* JEM_DES_set_odd_parity sets the low bit of each of the 8 bytes at |key| so
 * that every byte has an odd number of set bits, in constant time. It returns
 * one, or zero when |key| is null. */
JEM_EXPORT int JEM_DES_set_odd_parity(JEM_CTX* ctx, unsigned char key[8]);

/* ---- Key derivation and identifiers ----------------------------------- */

/* JEM_HKDF_Extract computes PRK = HMAC-Hash(salt, IKM) (RFC 5869, 2.2) into
 * |prk|, which must hold JEM_EVP_MD_size bytes; |*prkLen| gives the room on
 * entry and the size written on return. An empty salt means HashLen zero
 * bytes. It returns one on success and zero on failure. */
JEM_EXPORT int JEM_HKDF_Extract(JEM_CTX* ctx, const JEM_EVP_MD* md,
                                const unsigned char* salt, size_t saltLen,
                                const unsigned char* ikm, size_t ikmLen,
                                unsigned char* prk, size_t* prkLen);

/* JEM_HKDF_Expand computes the |okmLen| bytes of OKM (RFC 5869, 2.3) from
 * |prk| (at least HashLen bytes) and |info|. It returns one on success and
 * zero on failure (|okmLen| 0 or above 255 times HashLen, a short PRK). */
JEM_EXPORT int JEM_HKDF_Expand(JEM_CTX* ctx, const JEM_EVP_MD* md,
                               const unsigned char* prk, size_t prkLen,
                               const unsigned char* info, size_t infoLen,
                               unsigned char* okm, size_t okmLen);

/* JEM_PKCS5_PBKDF2_HMAC derives |keyLen| bytes (PBKDF2 of RFC 8018, 5.2,
 * with HMAC over |md|) from the |passLen| bytes at |pass| and the |saltLen|
 * bytes at |salt| with |iter| iterations into |out|. It returns one on
 * success and zero on failure (a negative length, |iter| below 1, |keyLen|
 * 0). */
JEM_EXPORT int JEM_PKCS5_PBKDF2_HMAC(JEM_CTX* ctx, const char* pass,
                                     int passLen, const unsigned char* salt,
                                     int saltLen, int iter,
                                     const JEM_EVP_MD* md, int keyLen,
                                     unsigned char* out);

/* JEM_OBJ_txt2nid returns the engine's numeric identifier of the object named
 * by its short name, long name or dotted form |name| (for example "X25519"),
 * or 0 (a reason queued) when it knows no such object. */
JEM_EXPORT int JEM_OBJ_txt2nid(JEM_CTX* ctx, const char* name);

/* ---- Engine stub ------------------------------------------------------- */

/* vokjems_path writes the engine's installation directory (the directory
 * this library was loaded from, without a trailing '/') to |buffer| of |size|
 * bytes, cut to fit and NUL-terminated, and returns its full length in bytes
 * (so a result of |size| or more means it was cut), or -1 when the directory
 * cannot be found. |buffer| may be null when |size| is 0. */
JEM_EXPORT int vokjems_path(char* buffer, int size);





/* ---- Big numbers and engine memory ------------------------------------ */
/* The public-key objects. Each is released only with its own free call, on
 * the context that made it. Private values are wiped when freed. */
typedef struct jem_bignum_st JEM_BIGNUM;
typedef struct jem_rsa_st JEM_RSA;
typedef struct jem_dsa_st JEM_DSA;
typedef struct jem_dh_st JEM_DH;
typedef struct jem_ec_key_st JEM_EC_KEY;
typedef struct jem_ec_group_st JEM_EC_GROUP;
typedef struct jem_ec_point_st JEM_EC_POINT;
typedef struct jem_evp_pkey_st JEM_EVP_PKEY;
typedef struct jem_evp_pkey_ctx_st JEM_EVP_PKEY_CTX;

/* Progress callback of the generators; the engine never calls it. */
typedef void (*JEM_GENCB)(int stage, int n, void* arg);

/* JEM_BN_bin2bn reads |len| big-endian bytes at |s| as a non-negative
 * number. With |ret| null it returns a new number, else it overwrites |ret|
 * and returns it. Returns null on allocation failure or a negative length. */
JEM_EXPORT JEM_BIGNUM* JEM_BN_bin2bn(JEM_CTX* ctx, const unsigned char* s, int len,
                                     JEM_BIGNUM* ret);

/* JEM_BN_bn2bin writes |a| big-endian, without leading zeros, to |to|, which
 * must hold JEM_BN_num_bytes(a) bytes. Returns the count written (0 for the
 * number zero), or -1 when |a| is null. */
JEM_EXPORT int JEM_BN_bn2bin(JEM_CTX* ctx, const JEM_BIGNUM* a, unsigned char* to);

/* JEM_BN_num_bits returns the bit length of |a| (0 for zero or null). */
JEM_EXPORT int JEM_BN_num_bits(JEM_CTX* ctx, const JEM_BIGNUM* a);

/* JEM_BN_num_bytes returns the byte length of |a| (0 for zero or null). */
JEM_EXPORT int JEM_BN_num_bytes(JEM_CTX* ctx, const JEM_BIGNUM* a);

/* JEM_BN_clear_free wipes and releases |a|; null is ignored. */
JEM_EXPORT void JEM_BN_clear_free(JEM_CTX* ctx, JEM_BIGNUM* a);

/* JEM_CRYPTO_free releases memory that the engine allocated for the caller
 * (encoded points, DER written to a null output pointer); null is ignored.
 * The engine keeps the size of each such block and wipes the whole block
 * before releasing it, so an allocated private-key encoding (RSA, DSA, EC)
 * leaves nothing behind. Only blocks from those calls may be passed. */
JEM_EXPORT void JEM_CRYPTO_free(JEM_CTX* ctx, void* p);

/* ---- RSA --------------------------------------------------------------- */

/* Padding codes of the raw RSA calls. */
#define JEM_RSA_PKCS1_PADDING 1
#define JEM_RSA_NO_PADDING 3
#define JEM_RSA_PKCS1_PSS_PADDING 6

/* JEM_RSA_generate_key makes an RSA key of |bits| (512 to 16384; 2048 or
 * more in FIPS mode) with public exponent |e| (odd, at least 3). |cb| is
 * never called. Returns a new key, or null on failure. */
JEM_EXPORT JEM_RSA* JEM_RSA_generate_key(JEM_CTX* ctx, int bits, unsigned long e, JEM_GENCB cb,
                                         void* cb_arg);

/* JEM_RSA_free drops one reference to |rsa|; the key is wiped and released
 * with its last reference. Null is ignored. */
JEM_EXPORT void JEM_RSA_free(JEM_CTX* ctx, JEM_RSA* rsa);

/* The four raw RSA calls. |to| must hold the modulus length in bytes. They
 * return the count written to |to|, or -1 on failure.
 * - JEM_RSA_public_encrypt: PKCS#1 v1.5 type-2 encryption (padding 1,
 *   |flen| at most the modulus length - 11) or the bare public operation
 *   (padding 3, |flen| exactly the modulus length, value below the modulus).
 * - JEM_RSA_private_encrypt: PKCS#1 v1.5 type-1 signature padding of the
 *   bytes as they are (padding 1, |flen| at most the modulus length - 11) or
 *   the bare private operation (padding 3, read as JEM_RSA_private_decrypt
 *   reads its input).
 * - JEM_RSA_public_decrypt: the public operation and removal of type-1
 *   padding (padding 1), or the bare public operation (padding 3); |flen| is
 *   the modulus length.
 * - JEM_RSA_private_decrypt: the private operation and removal of type-2
 *   padding (padding 1), or the bare private operation (padding 3); |flen|
 *   is at most the modulus length (shorter input is read with leading
 *   zeros), and the value is below the modulus. Type-2
 *   padding is removed in constant time and every padding fault gives the
 *   same result and error code; an empty message gives 0. */
JEM_EXPORT int JEM_RSA_public_encrypt(JEM_CTX* ctx, int flen, const unsigned char* from,
                                      unsigned char* to, JEM_RSA* rsa, int padding);
JEM_EXPORT int JEM_RSA_private_encrypt(JEM_CTX* ctx, int flen, const unsigned char* from,
                                       unsigned char* to, JEM_RSA* rsa, int padding);
JEM_EXPORT int JEM_RSA_public_decrypt(JEM_CTX* ctx, int flen, const unsigned char* from,
                                      unsigned char* to, JEM_RSA* rsa, int padding);
JEM_EXPORT int JEM_RSA_private_decrypt(JEM_CTX* ctx, int flen, const unsigned char* from,
                                       unsigned char* to, JEM_RSA* rsa, int padding);

/* JEM_i2d_RSAPrivateKey writes the PKCS#1 RSAPrivateKey (two primes,
 * version 0) of |rsa|. With |out| null it returns the length only; with
 * *out null it allocates the encoding (JEM_CRYPTO_free wipes and releases it) and
 * stores it in *out; otherwise it writes at *out and advances it. Returns
 * the length, or -1 for a key without its private part. */
JEM_EXPORT int JEM_i2d_RSAPrivateKey(JEM_CTX* ctx, const JEM_RSA* rsa, unsigned char** out);

/* JEM_i2d_RSAPublicKey writes the PKCS#1 RSAPublicKey {n, e} of |rsa|, with
 * |out| used as in JEM_i2d_RSAPrivateKey. Returns the length or -1. */
JEM_EXPORT int JEM_i2d_RSAPublicKey(JEM_CTX* ctx, const JEM_RSA* rsa, unsigned char** out);

/* ---- Keys and key contexts --------------------------------------------- */

/* Key-type numbers. */
#define JEM_EVP_PKEY_RSA 6
#define JEM_EVP_PKEY_DH 28
#define JEM_EVP_PKEY_DSA 116
#define JEM_EVP_PKEY_EC 408
#define JEM_EVP_PKEY_X25519 1034
#define JEM_EVP_PKEY_X448 1035

/* Controls of JEM_EVP_PKEY_CTX_ctrl (key type 6, any operation -1). */
#define JEM_EVP_PKEY_CTRL_RSA_PADDING 0x1001      /* p1: 1, 3 or 6 (PSS) */
#define JEM_EVP_PKEY_CTRL_RSA_PSS_SALTLEN 0x1002  /* p1: bytes, -1 digest length,
                                                     -2 largest when signing and
                                                     any when verifying, -3 largest */
#define JEM_EVP_PKEY_CTRL_RSA_MGF1_MD 0x1005      /* p2: const JEM_EVP_MD* */

/* JEM_d2i_PublicKey decodes a public key of |type|: 6 a PKCS#1
 * RSAPublicKey, 116 a DSA key as SEQUENCE {y, p, q, g}. On success *pp is
 * advanced past the element and, when |a| is not null, *a is released and
 * replaced by the result. Returns the key or null (malformed input, a value
 * that is not a key, another type). */
JEM_EXPORT JEM_EVP_PKEY* JEM_d2i_PublicKey(JEM_CTX* ctx, int type, JEM_EVP_PKEY** a,
                                           const unsigned char** pp, long length);

/* JEM_d2i_PrivateKey decodes a private key of |type|: 6 a PKCS#1
 * RSAPrivateKey of two primes, 116 a DSA key as SEQUENCE {0, p, q, g, y, x}
 * where y may be 0 (it is then computed). |a| and |pp| as in
 * JEM_d2i_PublicKey. Returns the key or null. */
JEM_EXPORT JEM_EVP_PKEY* JEM_d2i_PrivateKey(JEM_CTX* ctx, int type, JEM_EVP_PKEY** a,
                                            const unsigned char** pp, long length);

/* JEM_EVP_PKEY_new returns an empty key object, or null. */
JEM_EXPORT JEM_EVP_PKEY* JEM_EVP_PKEY_new(JEM_CTX* ctx);

/* JEM_EVP_PKEY_free drops one reference to |pkey|; null is ignored. */
JEM_EXPORT void JEM_EVP_PKEY_free(JEM_CTX* ctx, JEM_EVP_PKEY* pkey);

/* JEM_EVP_PKEY_size returns the largest signature or ciphertext the key can
 * produce, in bytes (the modulus length for RSA), or 0 for an empty key. */
JEM_EXPORT int JEM_EVP_PKEY_size(JEM_CTX* ctx, const JEM_EVP_PKEY* pkey);

/* JEM_EVP_PKEY_set1_DSA makes |pkey| hold the DSA key |dsa| (p, q, g, y and
 * x if present; a missing y is computed). |dsa| stays the caller's. Returns
 * 1, or 0 when |dsa| holds no public or private value. */
JEM_EXPORT int JEM_EVP_PKEY_set1_DSA(JEM_CTX* ctx, JEM_EVP_PKEY* pkey, JEM_DSA* dsa);

/* JEM_EVP_PKEY_get1_RSA returns a new reference to the RSA key in |pkey|
 * (release with JEM_RSA_free), or null when |pkey| holds no RSA key. */
JEM_EXPORT JEM_RSA* JEM_EVP_PKEY_get1_RSA(JEM_CTX* ctx, JEM_EVP_PKEY* pkey);

/* JEM_EVP_PKEY_encrypt is PKCS#1 v1.5 encryption of |inlen| bytes with the
 * RSA key |pkey| into |out| (the modulus length). Returns the count written
 * or -1. */
JEM_EXPORT int JEM_EVP_PKEY_encrypt(JEM_CTX* ctx, unsigned char* out, const unsigned char* in,
                                    int inlen, JEM_EVP_PKEY* pkey);

/* JEM_EVP_PKEY_decrypt is PKCS#1 v1.5 decryption, as JEM_RSA_private_decrypt
 * with padding 1: constant-time unpadding, one uniform failure. |out| holds
 * the modulus length. Returns the message length (0 for an empty message) or
 * -1. */
JEM_EXPORT int JEM_EVP_PKEY_decrypt(JEM_CTX* ctx, unsigned char* out, const unsigned char* in,
                                    int inlen, JEM_EVP_PKEY* pkey);

/* JEM_EVP_PKEY_CTX_new makes an operation context for |pkey| (which it keeps
 * a reference to). |e| must be null. Returns the context or null. */
JEM_EXPORT JEM_EVP_PKEY_CTX* JEM_EVP_PKEY_CTX_new(JEM_CTX* ctx, JEM_EVP_PKEY* pkey, void* e);

/* JEM_EVP_PKEY_CTX_new_id makes a key-generation context for key type |id|:
 * 1034 (X25519) or 1035 (X448), which FIPS mode refuses. |e| must be null.
 * Returns the context, or null for a type that the context does not offer. */
JEM_EXPORT JEM_EVP_PKEY_CTX* JEM_EVP_PKEY_CTX_new_id(JEM_CTX* ctx, int id, void* e);

/* JEM_EVP_PKEY_CTX_free releases |pctx| and its reference to its key; null
 * is ignored. Contexts returned by the DigestSign and DigestVerify Inits
 * belong to their digest context and are never freed by the caller. */
JEM_EXPORT void JEM_EVP_PKEY_CTX_free(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx);

/* JEM_EVP_PKEY_CTX_ctrl sets an RSA option on a signing or verification
 * context (see the JEM_EVP_PKEY_CTRL_ values; |keytype| 6 or -1, |optype|
 * any). Returns 1, 0 for a refused value, -2 for an unknown control. */
JEM_EXPORT int JEM_EVP_PKEY_CTX_ctrl(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx, int keytype,
                                     int optype, int cmd, int p1, void* p2);

/* JEM_EVP_PKEY_keygen_init prepares |pctx| for key generation; returns 1 or
 * a value below 1. */
JEM_EXPORT int JEM_EVP_PKEY_keygen_init(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx);

/* JEM_EVP_PKEY_keygen generates a key on a prepared context and stores it in
 * *ppkey (releasing what *ppkey held). Returns 1 or a value below 1. */
JEM_EXPORT int JEM_EVP_PKEY_keygen(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx, JEM_EVP_PKEY** ppkey);

/* JEM_EVP_PKEY_derive_init prepares the context of a private key for
 * agreement; JEM_EVP_PKEY_derive_set_peer sets the peer's public key (the
 * context keeps its own reference); both return 1 or a value below 1. The
 * peer must be of the same type. */
JEM_EXPORT int JEM_EVP_PKEY_derive_init(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx);
JEM_EXPORT int JEM_EVP_PKEY_derive_set_peer(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx,
                                            JEM_EVP_PKEY* peer);

/* JEM_EVP_PKEY_derive writes the shared secret to |key|, whose capacity is
 * *keylen, and sets *keylen to its length; with |key| null it only reports
 * the length. An all-zero X25519 or X448 secret (a low-order peer) is
 * refused. Returns 1 or a value below 1. */
JEM_EXPORT int JEM_EVP_PKEY_derive(JEM_CTX* ctx, JEM_EVP_PKEY_CTX* pctx, unsigned char* key,
                                   size_t* keylen);

/* JEM_EVP_PKEY_get1_tls_encodedpoint stores in *ppt a new copy of the raw
 * public value of an X25519, X448 or EC key (JEM_CRYPTO_free releases it).
 * Returns its length, or 0 on failure. */
JEM_EXPORT size_t JEM_EVP_PKEY_get1_tls_encodedpoint(JEM_CTX* ctx, JEM_EVP_PKEY* pkey,
                                                     unsigned char** ppt);

/* JEM_EVP_PKEY_set1_tls_encodedpoint replaces the X25519 or X448 key of
 * |pkey| by the public key |pt| of the same type (32 or 56 bytes); the
 * private part is dropped. Returns 1 or 0. */
JEM_EXPORT int JEM_EVP_PKEY_set1_tls_encodedpoint(JEM_CTX* ctx, JEM_EVP_PKEY* pkey,
                                                  const unsigned char* pt, size_t ptlen);

/* JEM_EVP_PKEY_new_raw_private_key and JEM_EVP_PKEY_new_raw_public_key make
 * an X25519 (1034) or X448 (1035) key from its raw bytes (RFC 7748). Return
 * the key or null. */
JEM_EXPORT JEM_EVP_PKEY* JEM_EVP_PKEY_new_raw_private_key(JEM_CTX* ctx, int type,
                                                          const unsigned char* priv, size_t len);
JEM_EXPORT JEM_EVP_PKEY* JEM_EVP_PKEY_new_raw_public_key(JEM_CTX* ctx, int type,
                                                         const unsigned char* pub, size_t len);

/* ---- Signing and verification ----------------------------------------- */
/* All four work on the digest contexts of the digest section. A Final
 * computes the signature over a copy of the running digest, so the digest
 * context keeps its state. Signatures: RSA PKCS#1 v1.5 (MD2 to SHA3-512,
 * DigestInfo with NULL parameters), RSASSA-PSS (through the key context of
 * the DigestSign and DigestVerify Inits) and DSA (DER SEQUENCE {r, s}).
 * Verifications return 1 for a valid signature, 0 for every fault of the
 * signature bytes (encoding, length, range, value) and a negative value only
 * for errors of the key or the context. */

/* JEM_EVP_DigestSignInit starts |mctx| for digest |md| and binds it to the
 * private key |pkey|. When |pctx| is not null, *pctx receives the key
 * context, where JEM_EVP_PKEY_CTX_ctrl sets the RSA padding and PSS options;
 * it belongs to |mctx|. |e| must be null. Returns 1 or a value below 1. */
JEM_EXPORT int JEM_EVP_DigestSignInit(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx,
                                      JEM_EVP_PKEY_CTX** pctx, const JEM_EVP_MD* md, void* e,
                                      JEM_EVP_PKEY* pkey);

/* JEM_EVP_DigestSignFinal signs the data fed since the Init. With |sig| null
 * it sets *siglen to the largest signature size; otherwise *siglen is the
 * capacity of |sig| on entry and the signature's length on return. Never
 * writes more than the capacity. Returns 1 or a value below 1. */
JEM_EXPORT int JEM_EVP_DigestSignFinal(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx, unsigned char* sig,
                                       size_t* siglen);

/* JEM_EVP_DigestVerifyInit is JEM_EVP_DigestSignInit for the public key. */
JEM_EXPORT int JEM_EVP_DigestVerifyInit(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx,
                                        JEM_EVP_PKEY_CTX** pctx, const JEM_EVP_MD* md, void* e,
                                        JEM_EVP_PKEY* pkey);

/* JEM_EVP_DigestVerifyFinal checks |sig| over the data fed since the Init.
 * Returns 1 valid, 0 invalid, negative for a key or context error. */
JEM_EXPORT int JEM_EVP_DigestVerifyFinal(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx,
                                         const unsigned char* sig, size_t siglen);

/* JEM_EVP_SignFinal signs the digest running in |mctx| (started with
 * JEM_EVP_DigestInit) with |pkey|: RSA PKCS#1 v1.5 or DSA. *siglen is the
 * capacity of |sig| on entry and the signature's length on return; nothing
 * is written past the capacity. Returns 1 or 0. */
JEM_EXPORT int JEM_EVP_SignFinal(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx, unsigned char* sig,
                                 unsigned int* siglen, JEM_EVP_PKEY* pkey);

/* JEM_EVP_VerifyFinal checks |sig| against the digest running in |mctx| with
 * |pkey|: RSA PKCS#1 v1.5 or DSA. The digest context is left untouched.
 * Returns 1 valid, 0 invalid, negative for a key or context error. */
JEM_EXPORT int JEM_EVP_VerifyFinal(JEM_CTX* ctx, JEM_EVP_MD_CTX* mctx, const unsigned char* sig,
                                   unsigned int siglen, JEM_EVP_PKEY* pkey);

/* ---- DH ---------------------------------------------------------------- */
/* DH flags of JEM_DH_check. */
#define JEM_DH_CHECK_P_NOT_PRIME 0x01
#define JEM_DH_CHECK_P_NOT_SAFE_PRIME 0x02
#define JEM_DH_NOT_SUITABLE_GENERATOR 0x08

/* JEM_DH_generate_parameters makes DH parameters with a safe prime of
 * |prime_len| bits (512 to 10000; 2048 or more in FIPS mode) and generator
 * |generator| (2 or 5). Slow for large primes. Returns the parameters or
 * null. */
JEM_EXPORT JEM_DH* JEM_DH_generate_parameters(JEM_CTX* ctx, int prime_len, int generator,
                                              JEM_GENCB cb, void* cb_arg);

/* JEM_DH_check tests p for (safe) primality and g for range, setting the
 * JEM_DH_ flags of the faults found in *codes. Returns 1 when the test ran
 * (whatever it found), 0 when it could not run. */
JEM_EXPORT int JEM_DH_check(JEM_CTX* ctx, const JEM_DH* dh, int* codes);

/* JEM_DH_size returns the byte length of p, or 0 without parameters. */
JEM_EXPORT int JEM_DH_size(JEM_CTX* ctx, const JEM_DH* dh);

/* JEM_DH_generate_key makes a new private value and its public value on the
 * parameters of |dh| (2048-bit p or more in FIPS mode). Returns 1 or 0. */
JEM_EXPORT int JEM_DH_generate_key(JEM_CTX* ctx, JEM_DH* dh);

/* JEM_DH_compute_key writes (pub_key ^ x mod p) to |key|, big-endian without
 * leading zeros (at most JEM_DH_size bytes). The peer value must satisfy
 * 1 < y < p - 1; for a group whose subgroup order is known (given, or a named
 * safe-prime group recognised by its prime) a value outside that subgroup is
 * refused as well. Returns the length written, or -1. */
JEM_EXPORT int JEM_DH_compute_key(JEM_CTX* ctx, unsigned char* key, const JEM_BIGNUM* pub_key,
                                  JEM_DH* dh);

/* JEM_DH_get_PublicKey returns the public value of |dh| (owned by |dh|), or
 * null when it has none. */
JEM_EXPORT const JEM_BIGNUM* JEM_DH_get_PublicKey(JEM_CTX* ctx, const JEM_DH* dh);

/* JEM_DH_get_PrivateKey returns the private value of |dh| (owned by |dh|),
 * or null when it has none. */
JEM_EXPORT const JEM_BIGNUM* JEM_DH_get_PrivateKey(JEM_CTX* ctx, const JEM_DH* dh);

/* JEM_DH_set_PrivateKey makes |priv| the private value of |dh|; |dh| takes
 * ownership of |priv| whatever the result, and drops its public value. The
 * value must satisfy 1 < x < p - 1. Returns 1 or 0. */
JEM_EXPORT int JEM_DH_set_PrivateKey(JEM_CTX* ctx, JEM_DH* dh, JEM_BIGNUM* priv);

/* JEM_DH_free wipes and releases |dh| with its values; null is ignored. */
JEM_EXPORT void JEM_DH_free(JEM_CTX* ctx, JEM_DH* dh);

/* JEM_d2i_DHparams decodes PKCS#3 DHParameter SEQUENCE {p, g [, length]}.
 * On success *pp is advanced and, with |a| not null, *a is replaced by the
 * result. Returns the parameters or null. */
JEM_EXPORT JEM_DH* JEM_d2i_DHparams(JEM_CTX* ctx, JEM_DH** a, const unsigned char** pp,
                                    long length);

/* JEM_i2d_DHparams writes SEQUENCE {p, g}, |out| as in JEM_i2d_RSAPrivateKey.
 * Returns the length or -1. */
JEM_EXPORT int JEM_i2d_DHparams(JEM_CTX* ctx, const JEM_DH* dh, unsigned char** out);

/* ---- DSA --------------------------------------------------------------- */

/* JEM_DSA_generate_parameters makes FIPS 186-4 DSA parameters with a prime
 * of |bits| (1024 to 3072; q of 160 bits below 2048, else 256 bits at 3072
 * and 224 otherwise). The |seed_len| bytes at |seed| are mixed into the
 * generator as additional input; they do not fix the parameters.
 * |counter_ret| and |h_ret| may be null and are set to 0. Refused in FIPS
 * mode. Returns the parameters or null. */
JEM_EXPORT JEM_DSA* JEM_DSA_generate_parameters(JEM_CTX* ctx, int bits,
                                                const unsigned char* seed, int seed_len,
                                                int* counter_ret, unsigned long* h_ret,
                                                JEM_GENCB cb, void* cb_arg);

/* JEM_DSA_generate_key makes x and y on the parameters of |dsa|. Refused in
 * FIPS mode. Returns 1 or 0. */
JEM_EXPORT int JEM_DSA_generate_key(JEM_CTX* ctx, JEM_DSA* dsa);

/* JEM_DSA_free wipes and releases |dsa|; null is ignored. */
JEM_EXPORT void JEM_DSA_free(JEM_CTX* ctx, JEM_DSA* dsa);

/* JEM_d2i_DSAparams decodes Dss-Parms SEQUENCE {p, q, g}; JEM_d2i_DSAPublicKey
 * decodes SEQUENCE {y, p, q, g}. |a| and |pp| as in JEM_d2i_DHparams.
 * Return the object or null. */
JEM_EXPORT JEM_DSA* JEM_d2i_DSAparams(JEM_CTX* ctx, JEM_DSA** a, const unsigned char** pp,
                                      long length);
JEM_EXPORT JEM_DSA* JEM_d2i_DSAPublicKey(JEM_CTX* ctx, JEM_DSA** a, const unsigned char** pp,
                                         long length);

/* The DSA encoders, |out| as in JEM_i2d_RSAPrivateKey; each returns the
 * length or -1: JEM_i2d_DSAparams SEQUENCE {p, q, g}; JEM_i2d_DSAPublicKey
 * SEQUENCE {y, p, q, g}; JEM_i2d_DSAPrivateKey SEQUENCE {0, p, q, g, y, x}. */
JEM_EXPORT int JEM_i2d_DSAparams(JEM_CTX* ctx, const JEM_DSA* dsa, unsigned char** out);
JEM_EXPORT int JEM_i2d_DSAPublicKey(JEM_CTX* ctx, const JEM_DSA* dsa, unsigned char** out);
JEM_EXPORT int JEM_i2d_DSAPrivateKey(JEM_CTX* ctx, const JEM_DSA* dsa, unsigned char** out);

/* ---- EC, X25519 and X448 ----------------------------------------------- */
/* Curves: P-256, P-384 and P-521, by name only; explicit curve parameters
 * are refused. */

/* JEM_EC_KEY_new returns an empty EC key (no curve), or null. */
JEM_EXPORT JEM_EC_KEY* JEM_EC_KEY_new(JEM_CTX* ctx);

/* JEM_EC_KEY_free wipes and releases |key|; null is ignored. */
JEM_EXPORT void JEM_EC_KEY_free(JEM_CTX* ctx, JEM_EC_KEY* key);

/* JEM_EC_KEY_set_group gives |key| the curve of |group| (a copy; |group|
 * stays the caller's), dropping key values of another curve. Returns 1 or
 * 0. */
JEM_EXPORT int JEM_EC_KEY_set_group(JEM_CTX* ctx, JEM_EC_KEY* key, const JEM_EC_GROUP* group);

/* JEM_EC_KEY_generate_key makes a new key pair on the curve of |key|.
 * Returns 1 or 0. */
JEM_EXPORT int JEM_EC_KEY_generate_key(JEM_CTX* ctx, JEM_EC_KEY* key);

/* JEM_EC_KEY_get0_public_key returns the public point of |key| (owned by
 * |key|, valid while its key values stay), or null. */
JEM_EXPORT const JEM_EC_POINT* JEM_EC_KEY_get0_public_key(JEM_CTX* ctx, const JEM_EC_KEY* key);

/* JEM_EC_GROUP_free releases |group|; null is ignored. */
JEM_EXPORT void JEM_EC_GROUP_free(JEM_CTX* ctx, JEM_EC_GROUP* group);

/* JEM_d2i_ECPKParameters decodes ECParameters naming a supported curve
 * (namedCurve); implicitlyCA and specifiedCurve are refused. With |a| not
 * null, *a is replaced by the result. Advances *in. Returns the group or
 * null. */
JEM_EXPORT JEM_EC_GROUP* JEM_d2i_ECPKParameters(JEM_CTX* ctx, JEM_EC_GROUP** a,
                                                const unsigned char** in, long len);

/* JEM_d2i_ECPrivateKey decodes a SEC 1 ECPrivateKey (version 1). The curve
 * comes from its parameters, or from *a when the record has none. The
 * private value must lie in [1, n-1]; a public key in the record must be the
 * one of the private value. With |a| not null the result is stored in *a,
 * reusing the object; on failure *a is released and set to null, so a caller
 * that stores the result and one that does not both hold a valid pointer.
 * Advances *in. Returns the key or null. */
JEM_EXPORT JEM_EC_KEY* JEM_d2i_ECPrivateKey(JEM_CTX* ctx, JEM_EC_KEY** a,
                                            const unsigned char** in, long len);

/* JEM_i2d_ECPrivateKey writes SEC 1 ECPrivateKey {1, d (order length),
 * [0] namedCurve, [1] uncompressed public point}, |out| as in
 * JEM_i2d_RSAPrivateKey. Returns the length or -1. */
JEM_EXPORT int JEM_i2d_ECPrivateKey(JEM_CTX* ctx, const JEM_EC_KEY* key, unsigned char** out);

/* JEM_o2i_ECPublicKey sets the public point of *a (which must have its
 * curve) from a SEC 1 point encoding (uncompressed or compressed) that lies
 * on the curve and is not the point at infinity; any private value is
 * dropped. On failure *a is released and set to null. Advances *in. Returns
 * *a or null. */
JEM_EXPORT JEM_EC_KEY* JEM_o2i_ECPublicKey(JEM_CTX* ctx, JEM_EC_KEY** a,
                                           const unsigned char** in, long len);

/* JEM_ECDSA_size returns the largest DER signature of the curve of |key|,
 * or 0 without a curve. */
JEM_EXPORT int JEM_ECDSA_size(JEM_CTX* ctx, const JEM_EC_KEY* key);

/* JEM_ECDSA_sign signs the digest |dgst| (truncated to the bit length of the
 * group order) with the private |key|, |type| being ignored, and writes the
 * DER SEQUENCE {r, s} to |sig|, at most JEM_ECDSA_size bytes, setting
 * *siglen. Returns 1 or 0. */
JEM_EXPORT int JEM_ECDSA_sign(JEM_CTX* ctx, int type, const unsigned char* dgst, int dlen,
                              unsigned char* sig, unsigned int* siglen, JEM_EC_KEY* key);

/* JEM_ECDSA_verify checks the DER signature |sig| of |dgst| (truncated as
 * in JEM_ECDSA_sign) with |key|. Returns 1 valid, 0 for every fault of the
 * signature (encoding, range, value), -1 for a key or argument error. */
JEM_EXPORT int JEM_ECDSA_verify(JEM_CTX* ctx, int type, const unsigned char* dgst, int dlen,
                                const unsigned char* sig, int siglen, JEM_EC_KEY* key);

/* Key-derivation callback of JEM_ECDH_compute_key. */
typedef void* (*JEM_ECDH_KDF)(const void* in, size_t inlen, void* out, size_t* outlen);

/* JEM_ECDH_compute_key computes the x-coordinate of the shared point of the
 * private |key| and the peer point |pub|, which must be on the same curve.
 * Without |kdf| it writes min(outlen, field length) bytes of it to |out|;
 * with |kdf| it hands the x-coordinate to it. Returns the count written or
 * -1. */
JEM_EXPORT int JEM_ECDH_compute_key(JEM_CTX* ctx, void* out, size_t outlen,
                                    const JEM_EC_POINT* pub, const JEM_EC_KEY* key,
                                    JEM_ECDH_KDF kdf);




/* ---- Post-quantum primitive table -------------------------------------- */

/* The engine's ML-KEM (FIPS 203) and ML-DSA (FIPS 204) functions, in the
 * calling convention of the NIST post-quantum submissions with the parameter
 * set `mode` added last. They take no engine context: randomness comes from
 * the engine's process-wide generator (fork-safe). All entries are
 * thread-safe.
 *
 * Kyber modes 2, 3, 4 are ML-KEM-512, -768, -1024; secret keys are the
 * expanded decapsulation keys of 768k + 96 bytes. Dilithium modes 2, 3, 5 are
 * ML-DSA-44, -65, -87 with an empty context string and hedged signing. Every
 * other mode is refused: entries return non-zero, length queries zero.
 *
 * Keys and ciphertexts carry no length: the caller must pass buffers of
 * exactly the mode's sizes. The Kyber sizes are public key 384k + 32,
 * secret key 768k + 96, ciphertext 32(du k + dv) (du, dv = 10, 4 for k = 2
 * and 3; 11, 5 for k = 4), shared secret 32. */

/* Entry signatures. Results: 0 on success, non-zero on failure. */
typedef int (*JEM_PQ_kem_keypair_fn)(unsigned char *pk, unsigned char *sk, long mode);
typedef int (*JEM_PQ_kem_enc_fn)(unsigned char *ct, unsigned char *ss, const unsigned char *pk,
                                 long mode);
typedef int (*JEM_PQ_kem_dec_fn)(unsigned char *ss, const unsigned char *ct,
                                 const unsigned char *sk, long mode);
typedef int (*JEM_PQ_sign_keypair_fn)(unsigned char *pk, unsigned char *sk, long mode);
/* crypto_sign writes signature || message to |sm|. On entry *smlen is the
 * capacity of |sm| (at least signature length + mlen, or the call fails); on
 * success it is the length written. |m| may overlap |sm|. */
typedef int (*JEM_PQ_sign_fn)(unsigned char *sm, uint64_t *smlen, const unsigned char *m,
                              uint64_t mlen, const unsigned char *sk, long mode);
/* crypto_sign_open returns 0 only for a valid signature, and then writes the
 * message to |m| and its length to *mlen. On entry *mlen is the capacity of
 * |m| (at least smlen - signature length, or the call fails). A failing call
 * writes nothing. */
typedef int (*JEM_PQ_sign_open_fn)(unsigned char *m, uint64_t *mlen, const unsigned char *sm,
                                   uint64_t smlen, const unsigned char *pk, long mode);
/* Dilithium lengths in bytes for |mode|, 0 for a refused mode. */
typedef int (*JEM_PQ_length_fn)(int mode);

/* Entry numbers: entry n lies at byte offset 8n of the table. */
enum {
  JEM_PQ_CRYPTO_KEM_KEYPAIR = 1,       /* JEM_PQ_kem_keypair_fn */
  JEM_PQ_CRYPTO_KEM_ENC = 3,           /* JEM_PQ_kem_enc_fn */
  JEM_PQ_CRYPTO_KEM_DEC = 5,           /* JEM_PQ_kem_dec_fn */
  JEM_PQ_CRYPTO_SIGN_KEYPAIR = 7,      /* JEM_PQ_sign_keypair_fn */
  JEM_PQ_CRYPTO_SIGN = 9,              /* JEM_PQ_sign_fn */
  JEM_PQ_CRYPTO_SIGN_OPEN = 11,        /* JEM_PQ_sign_open_fn */
  JEM_PQ_DILITHIUM_PK_LENGTH = 13,     /* JEM_PQ_length_fn */
  JEM_PQ_DILITHIUM_SK_LENGTH = 15,     /* JEM_PQ_length_fn */
  JEM_PQ_DILITHIUM_SIG_LENGTH = 17,    /* JEM_PQ_length_fn */
  JEM_PQ_TABLE_ENTRIES = 18
};

/* vok_exp_init returns the post-quantum table: JEM_PQ_TABLE_ENTRIES
 * pointer-sized entries, entry n at byte offset 8n holding the address of
 * the function named above (even entries are null). The table is static and
 * never released; it never returns null. */
JEM_EXPORT void *vok_exp_init(void);

#ifdef __cplusplus
}
#endif

#endif /* VOK_JEM_H */
