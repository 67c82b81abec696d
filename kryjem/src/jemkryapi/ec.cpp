// EC keys and the X25519/X448 agreement.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- EC keys and X25519/X448 agreement --------------------------------------------------

namespace {

// Every engine-held key reports this size.
constexpr long long kEngineKeySize = 256;
// Room for the largest X25519/X448 shared secret the engine may write.
constexpr unsigned kMaxSharedSecret = 256;

[[noreturn]] void throwEC(int line, const char* message) {
  JEMKRYAPI::throwError(line, 572006, VOKString(message));
}

[[noreturn]] void throwECDH(int line) { throw VOKASNException(kJEMKRYSourceFile, line, 0, VOKString()); }

// The public values of the two engine-held curves differ in length, so the
// own key's curve is known by the length of a public value made on it.
constexpr size_t kX25519PublicLength = 32;
constexpr size_t kX448PublicLength = 56;

// peerNamesOtherCurve reports whether the peer's key record names a curve
// other than the one whose public values are |ownLength| bytes long. A record
// without parameters names none; parameters that are not a named curve
// count as another curve.
bool peerNamesOtherCurve(const VOKASNSubjectPublicKeyInfo& peer, size_t ownLength) {
  if (!peer.algorithm.parameters.is_present()) return false;
  VOKASNBuffer der(VOKASN_ORDINARY);
  if (peer.algorithm.parameters.write(der) != 0) return true;
  VOKASNECParameters curve(VOKASN_ORDINARY);
  VOKASNCBuffer view(der);
  if (curve.read(view) != 0 || curve.get_selected() != 0) return true;
  if (ownLength == kX25519PublicLength) {
    return !curve.namedCurve.is_equal(VOKASNOID::VALUE_EC_NamedCurve_x25519);
  }
  if (ownLength == kX448PublicLength) {
    return !curve.namedCurve.is_equal(VOKASNOID::VALUE_EC_NamedCurve_x448);
  }
  return true;
}

}  // namespace

VOKKRYJEMKey::VOKKRYJEMKey(const JEMKRYAPI& api, JEM_EVP_PKEY_CTX* keygen,
                           JEM_EVP_PKEY_CTX* derive, VOKKRYKey::Type type,
                           VOKKRYKey::Algorithm algorithm, long long keySize)
    : VOKKRYKey(type, algorithm, VOKKRYKey::FORMAT_ENGINE, VOKASNCBuffer()),
      api(api),
      engineCtx(api.getContext()),
      keygenCtx(keygen),
      deriveCtx(derive),
      size(keySize) {}

VOKKRYJEMKey::~VOKKRYJEMKey() {
  JEM_EVP_PKEY_CTX_free(engineCtx, keygenCtx);
  JEM_EVP_PKEY_CTX_free(engineCtx, deriveCtx);
}

long long VOKKRYJEMKey::getSize() const { return size; }

// The EC key holder names the public-key generation source in its one
// failure, the place where its users meet it.
VOK_JEM_EC_KEY::VOK_JEM_EC_KEY(const JEMKRYAPI& from) : api(from), key(nullptr), ctx(api.getContext()) {
  key = JEM_EC_KEY_new(ctx);
  if (key == nullptr) {
    throw VOKJEMException("./kryjem/src/jemkrypublickeygenalgorithm", __LINE__, 572006,
                          VOKString("JEM_EC_KEY_new"));
  }
}

VOK_JEM_EC_KEY::~VOK_JEM_EC_KEY() {
  if (key != nullptr) JEM_EC_KEY_free(ctx, key);
}

JEM_EC_KEY* VOK_JEM_EC_KEY::get() { return key; }

JEM_EC_KEY** VOK_JEM_EC_KEY::getAddress() { return &key; }

VOKKRYKeyPair JEMKRYAPI::generateECKey(long keySizeBits,
                                       const VOKASNECParameters& parameters) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateECKey");
  VOKASNECParameters curve(VOKASN_ORDINARY);
  switch (keySizeBits) {
    case 0:
      copyByDER(parameters, curve);
      break;
    case 256:
      ASN_CHECK(curve.namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_secp256r1));
      ASN_CHECK(curve.select(0));
      break;
    case 384:
      ASN_CHECK(curve.namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_secp384r1));
      ASN_CHECK(curve.select(0));
      break;
    case 512:
      ASN_CHECK(curve.namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_secp521r1));
      ASN_CHECK(curve.select(0));
      break;
    default:
      throwEC(__LINE__, "Unsupported parameters");
  }

  VOKASNPrivateKeyInfo pkcs8(VOKASN_SENSITIVE);
  ASN_CHECK(pkcs8.privateKeyAlgorithm.algorithm.set_value(VOKASNOID::VALUE_EC_ecPublicKey));
  copyByDER(curve, pkcs8.privateKeyAlgorithm.parameters);
  ASN_CHECK(pkcs8.version.set_value(0L));

  VOKSharedPtr<VOKKRYKey> privateKey;
  VOKASNBuffer publicBytes(VOKASN_ORDINARY);
  JEM_CTX* ctx = getContext();

  const bool isX25519 = curve.namedCurve.is_equal(VOKASNOID::VALUE_EC_NamedCurve_x25519);
  const bool isX448 =
      !isX25519 && curve.namedCurve.is_equal(VOKASNOID::VALUE_EC_NamedCurve_x448);
  if (isX25519 || isX448) {
    const int nid = JEM_OBJ_txt2nid(ctx, isX25519 ? "X25519" : "X448");
    PKeyCtxHolder keygen(ctx, JEM_EVP_PKEY_CTX_new_id(ctx, nid, nullptr));
    PKeyCtxHolder generation(ctx, JEM_EVP_PKEY_CTX_new_id(ctx, nid, nullptr));
    if (keygen.p == nullptr || generation.p == nullptr) throwEC(__LINE__, "Keygen Init");
    if (JEM_EVP_PKEY_keygen_init(ctx, generation.p) != 1) throwEC(__LINE__, "Keygen Init");
    PKeyHolder generated(ctx);
    if (JEM_EVP_PKEY_keygen(ctx, generation.p, &generated.p) != 1 || generated.p == nullptr) {
      throwEC(__LINE__, "Keygen");
    }
    JEM_EVP_PKEY_CTX_free(ctx, generation.release());
    PKeyCtxHolder derive(ctx, JEM_EVP_PKEY_CTX_new(ctx, generated.p, nullptr));
    if (derive.p == nullptr) throwEC(__LINE__, "Keygen");
    unsigned char* encoded = nullptr;
    const int n = static_cast<int>(JEM_EVP_PKEY_get1_tls_encodedpoint(ctx, generated.p, &encoded));
    if (n <= 0) {
      JEM_CRYPTO_free(ctx, encoded);
      throwEC(__LINE__, "pkey encode");
    }
    const int appended = publicBytes.append(encoded, static_cast<size_t>(n));
    JEM_CRYPTO_free(ctx, encoded);
    ASN_CHECK(appended);
    privateKey = VOKSharedPtr<VOKKRYKey>(new VOKKRYJEMKey(*this, keygen.release(), derive.release(),
                                                          VOKKRYKey::TYPE_PRIVATE,
                                                          VOKKRYKey::ALGORITHM_EC, kEngineKeySize));
  } else {
    VOKASNBuffer parmsDer(VOKASN_ORDINARY);
    ASN_CHECK(pkcs8.privateKeyAlgorithm.parameters.write(parmsDer));
    GroupHolder group(ctx);
    const unsigned char* cursor = parmsDer.data;
    group.p = JEM_d2i_ECPKParameters(ctx, nullptr, &cursor, parmsDer.length);
    if (group.p == nullptr) throwEC(__LINE__, "Unsupported parameters");
    VOK_JEM_EC_KEY ecKey(*this);
    if (JEM_EC_KEY_set_group(ctx, ecKey.get(), group.p) != 1) {
      throwEC(__LINE__, "Unsupported key group type");
    }
    JEM_EC_GROUP_free(ctx, group.p);
    group.p = nullptr;
    if (JEM_EC_KEY_generate_key(ctx, ecKey.get()) != 1) {
      throwEC(__LINE__, "Unable to JEM_EC_KEY_generate_key");
    }
    const int len = JEM_i2d_ECPrivateKey(ctx, ecKey.get(), nullptr);
    if (len <= 0) throwEC(__LINE__, "Unable to JEM_i2d_ECPrivateKey");
    VOKASNBuffer der(static_cast<unsigned>(len), VOKASN_SENSITIVE);
    unsigned char* out = der.data;
    if (JEM_i2d_ECPrivateKey(ctx, ecKey.get(), &out) != len) {
      throwEC(__LINE__, "Unable to JEM_i2d_ECPrivateKey");
    }
    der.length = static_cast<unsigned>(len);
    VOKASNECPrivateKey_JEM record(VOKASN_SENSITIVE);
    VOKASNCBuffer view(der);
    ASN_CHECK(record.read(view));
    der.clear();
    ASN_CHECK(record.write(der));
    ASN_CHECK(pkcs8.privateKey.set_value(VOKASNCBuffer(der)));
    privateKey = VOKSharedPtr<VOKKRYKey>(new VOKKRYKey(pkcs8));
    VOKASNCBuffer point;
    unsigned pointBits = 0;
    ASN_CHECK(record.publicKey.inner.get_value(point, pointBits));
    ASN_CHECK(publicBytes.append(point));
  }

  VOKASNSubjectPublicKeyInfo spki(VOKASN_ORDINARY);
  ASN_CHECK(spki.algorithm.algorithm.set_value(VOKASNOID::VALUE_EC_ecPublicKey));
  copyByDER(curve, spki.algorithm.parameters);
  ASN_CHECK(spki.subjectPublicKey.set_value(VOKASNCBuffer(publicBytes), 8 * publicBytes.length));
  VOKKRYKey publicKey = VOKKRYUtility::convertPublicKey(spki);
  return VOKKRYKeyPair(publicKey, privateKey);
}

VOKKRYKey JEMKRYAPI::generateECDHSharedSecret(const VOKKRYKey& privateKey,
                                              const VOKKRYKey& peerPublicKey) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateECDHSharedSecret");
  JEM_CTX* ctx = getContext();
  VOKKRYKey result;
  // Only the engine makes format-8 keys, as VOKKRYJEMKey; any other object
  // claiming the format is refused rather than read as one.
  const VOKKRYJEMKey* own = dynamic_cast<const VOKKRYJEMKey*>(&privateKey);
  if (privateKey.getFormat() != VOKKRYKey::FORMAT_ENGINE || own == nullptr) throwECDH(__LINE__);

  VOKASNSubjectPublicKeyInfo peer(VOKASN_ORDINARY);
  peerPublicKey.getAsn(peer);
  VOKASNCBuffer peerBytes;
  unsigned peerBits = 0;
  ASN_CHECK(peer.subjectPublicKey.get_value(peerBytes, peerBits));
  std::lock_guard<std::mutex> agreement(own->agreementLock);
  PKeyHolder shell(ctx);
  JEM_EVP_PKEY_keygen_init(ctx, own->keygenCtx);
  if (JEM_EVP_PKEY_keygen(ctx, own->keygenCtx, &shell.p) != 1) throwECDH(__LINE__);
  // The shell is a key of the own curve: the length of its public value
  // tells which curve that is, and the peer must be on the same one.
  unsigned char* ownPoint = nullptr;
  const size_t ownLength = JEM_EVP_PKEY_get1_tls_encodedpoint(ctx, shell.p, &ownPoint);
  JEM_CRYPTO_free(ctx, ownPoint);
  if (ownLength != peerBytes.length || peerNamesOtherCurve(peer, ownLength)) throwECDH(__LINE__);
  if (JEM_EVP_PKEY_set1_tls_encodedpoint(ctx, shell.p, peerBytes.data, peerBytes.length) != 1) {
    throwECDH(__LINE__);
  }
  if (JEM_EVP_PKEY_derive_init(ctx, own->deriveCtx) != 1) throwECDH(__LINE__);
  if (JEM_EVP_PKEY_derive_set_peer(ctx, own->deriveCtx, shell.p) != 1) throwECDH(__LINE__);
  JEM_EVP_PKEY_free(ctx, shell.p);
  shell.p = nullptr;

  VOKFastBuffer secret;
  secret.setSensitiveData(true);
  secret.resize(kMaxSharedSecret);
  size_t outlen = kMaxSharedSecret;
  if (JEM_EVP_PKEY_derive(ctx, own->deriveCtx, secret.getMutableUnsafePtr(), &outlen) != 1) {
    throwECDH(__LINE__);
  }
  // A count above the room given is an engine fault, never a secret to cut.
  if (outlen > kMaxSharedSecret) throwECDH(__LINE__);
  secret.truncate(static_cast<unsigned>(outlen));
  result = VOKKRYKey(VOKFastBuffer(secret));
  return result;
}
