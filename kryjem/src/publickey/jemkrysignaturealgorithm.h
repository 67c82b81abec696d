// jemkrysignaturealgorithm.h: RSA PKCS#1 v1.5, DSA and RSASSA-PSS signing
// through the engine binding, streamed into one engine digest context.
#ifndef VOK_KRYJEM_JEMKRYSIGNATUREALGORITHM_H
#define VOK_KRYJEM_JEMKRYSIGNATUREALGORITHM_H

#include <cstdint>

#include "jemkryapi.h"
#include "vokkrysignaturealgorithm.h"

// ---- Scheme choice shared by signing and verification -----------------------------

// The scheme name that switches a handle to RSASSA-PSS.
inline constexpr const char kJEMKRYPSSSchemeName[] = "RSASSAPSS";

// JEMKRYSignatureScheme is what a signing or verification object knows of its
// scheme: the algorithm-name constant and, for RSASSA-PSS, the parameters
// decoded from the record. Both classes start a message the same way, so the
// rule lives here once.
struct JEMKRYSignatureScheme {
  // isPSS returns true when |algorithmName| selects RSASSA-PSS.
  static bool isPSS(const VOKString& algorithmName) { return algorithmName == kJEMKRYPSSSchemeName; }

  // decodePSS switches |api| to PSS and overwrites |hashName|, |mgfHashName| and
  // |saltLength| from the RSASSA-PSS-params record |params|. The host refuses a
  // record whose salt length is not an INTEGER of 0 to INT_MAX, so a value from
  // outside never becomes one of the binding's special negative lengths. Throws
  // the host's VOKASNException for a record it cannot read, and VOKJEMException
  // 571004 "Missing PSS parameters" when there is no record at all.
  static void decodePSS(JEMKRYAPI& api, const VOKASNObject* params, VOKString& hashName,
                        VOKString& mgfHashName, uint32_t& saltLength, const char* sourceFile);

  // finishConstruction runs the construction steps after the key conversion:
  // the PSS decoding (for "RSASSAPSS"), the digest context and the first
  // start of a message through |init|. When one of them throws, it releases
  // |digestContext| and |engineKey| and rethrows, since the object's
  // destructor will not run.
  template <class Init>
  static void finishConstruction(JEMKRYAPI& api, const VOKString& algorithmName,
                                 const VOKASNObject* pssParams, VOKString& hashName,
                                 VOKString& mgfHashName, uint32_t& saltLength,
                                 JEM_EVP_MD_CTX*& digestContext, JEM_EVP_PKEY*& engineKey,
                                 const char* sourceFile, Init init) {
    try {
      if (isPSS(algorithmName)) {
        decodePSS(api, pssParams, hashName, mgfHashName, saltLength, sourceFile);
      }
      digestContext = api.createDigestContext();
      init();
    } catch (...) {
      release(api, digestContext, engineKey);
      throw;
    }
  }

  // release frees the digest context, then the engine key (either may be
  // null). Never throws.
  static void release(const JEMKRYAPI& api, JEM_EVP_MD_CTX*& digestContext,
                      JEM_EVP_PKEY*& engineKey) {
    api.destroyDigestContext(digestContext);
    api.destroyPKey(engineKey);
  }

  // startMessage initialises |context| for a new message of the scheme named
  // |algorithmName|: signing when |signing|, else verification.
  static void startMessage(const JEMKRYAPI& api, bool signing, JEM_EVP_MD_CTX* context,
                           const VOKString& algorithmName, const VOKString& hashName,
                           const VOKString& mgfHashName, uint32_t saltLength,
                           JEM_EVP_PKEY* engineKey);
};

// ---- Signing ------------------------------------------------------------------------

// JEMKRYSignatureAlgorithm signs with an RSA or DSA private key. The scheme is
// fixed at construction by a pointer to one of the library's algorithm-name
// constants: "RSA-MD2" to "RSA-SHA3-512" for PKCS#1 v1.5, "SHA1" or "SHA256"
// for DSA, "RSASSAPSS" for PSS. Messages are never buffered: each Update goes
// straight into the engine digest context. One object serves one caller at a
// time.
class JEMKRYSignatureAlgorithm : public VOKKRYSignatureAlgorithm {
 public:
  // JEMKRYSignatureAlgorithm converts |privateKey| (a PKCS#8 RSA or DSA key)
  // into an engine key and starts the first message, so the first Init after
  // construction does nothing. |pssParams| points at the RSASSA-PSS parameters
  // when |algorithmName| is "RSASSAPSS" and is not read otherwise;
  // |algorithmName| must outlive the object. Throws what the key conversion,
  // the parameter decoding or the engine initialisation throws, having
  // released everything it made.
  JEMKRYSignatureAlgorithm(const JEMKRYAPI& api, const VOKString* algorithmName,
                           const VOKKRYKey& privateKey, const VOKASNObject* pssParams);
  ~JEMKRYSignatureAlgorithm() override;
  JEMKRYSignatureAlgorithm(const JEMKRYSignatureAlgorithm&) = delete;
  JEMKRYSignatureAlgorithm& operator=(const JEMKRYSignatureAlgorithm&) = delete;

  VOKKRY_IDENTITY_OPERATIONS;

  // signData runs Init, Update and Final and returns Final's signature.
  VOKBuffer signData(const VOKASNCBuffer& data) override;
  // signDataInit starts a new message unless one was just started; data fed
  // since the last start is dropped.
  void signDataInit() override;
  // signDataUpdate feeds |data| (empty data too) to the message.
  void signDataUpdate(const VOKASNCBuffer& data) override;
  // signDataFinal returns the signature of the message, not marked sensitive.
  // Throws VOKJEMException 572014 when the engine cannot sign.
  VOKBuffer signDataFinal() override;

  // getAPI returns the object's own binding handle (its schemeName says
  // whether the object signs with PSS).
  const JEMKRYAPI& getAPI() const { return api; }

 private:
  JEMKRYAPI api;
  VOKKRYKey key;
  JEM_EVP_PKEY* engineKey;
  JEM_EVP_MD_CTX* digestContext;
  const VOKString* algorithmName;
  bool initPending;
  VOKString pssHashName;
  VOKString mgfHashName;
  uint32_t saltLength;
  const VOKASNObject* pssParams;
};

#endif  // VOK_KRYJEM_JEMKRYSIGNATUREALGORITHM_H
