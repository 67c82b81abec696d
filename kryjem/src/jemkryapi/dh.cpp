// DH keys and key agreement.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- DH keys and key agreement --------------------------------------------------------

namespace {

// DH parameter generation uses generator 5.
constexpr int kDHGenerator = 5;

// bigEndian writes |bn| unsigned big-endian, without leading zeros, into a
// buffer of |securityType|; |countName| and |valueName| name the failures.
VOKBuffer bigEndian(const JEMKRYAPI& api, const JEM_BIGNUM* bn, VOKASNSecurityType securityType,
                    int line, const char* countName, const char* valueName) {
  // Rounds the bit length up to whole bytes: 1030 bits give (1030 + 7) / 8 = 129. A zero number
  // has 0 bits, so n is 0 and the value is refused instead of becoming an empty buffer.
  const int n = (JEM_BN_num_bits(api.getContext(), bn) + 7) / 8;
  if (n < 1) api.throwEngineError(line, 572007, countName, n);
  auto out = std::make_unique<VOKASNBuffer>(static_cast<unsigned>(n), securityType);
  const int m = JEM_BN_bn2bin(api.getContext(), bn, out->data);
  if (m < 1 || m > n) api.throwEngineError(line, 572007, valueName, m);
  out->length = static_cast<unsigned>(m);
  return VOKBuffer(std::move(out));
}

// sameDomain reports whether two DER-encoded DH parameter records hold the
// same prime and generator. DER INTEGERs are minimal, so equal values have
// equal content bytes.
bool sameDomain(const VOKASNBuffer& own, const VOKASNBuffer& peer) {
  // Both records are decoded and compared by field, so anything they hold besides prime and
  // generator has no say in the answer.
  VOKASNDHParms a(VOKASN_ORDINARY);
  VOKASNDHParms b(VOKASN_ORDINARY);
  VOKASNCBuffer ownView(own);
  VOKASNCBuffer peerView(peer);
  // A record that cannot be read counts as a different domain, which makes generateDHSharedSecret
  // refuse the peer key.
  if (a.read(ownView) != 0 || b.read(peerView) != 0) return false;
  VOKASNCBuffer ap, ag, bp, bg;
  if (a.prime.get_value(ap) != 0 || a.base.get_value(ag) != 0 || b.prime.get_value(bp) != 0 ||
      b.base.get_value(bg) != 0) {
    return false;
  }
  auto equal = [](const VOKASNCBuffer& x, const VOKASNCBuffer& y) {
    // The lengths are compared first, so memcmp never reads past the shorter value.
    return x.length == y.length && (x.length == 0 || std::memcmp(x.data, y.data, x.length) == 0);
  };
  return equal(ap, bp) && equal(ag, bg);
}

}  // namespace

// Fills one engine DH object with a group, either newly generated or decoded from |parameters|,
// lets the engine add the key values, then has jem2kry read that object twice, once for each half
// of the pair. With caller parameters |bits| is still range checked, but the key size follows from
// their prime.
VOKKRYKeyPair JEMKRYAPI::generateDHKey(unsigned long bits, const VOKASNDHParms* parameters) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateDHKey");
  DHHolder dh(getContext());
  try {
    // The bound is checked before |bits| is narrowed to int for the engine call below.
    if (bits > kMaxFieldBits) {
      throwError(__LINE__, 571004, VOKString("Invalid ModulusBits"));
    }
    generateRandomData(bits);
    if (parameters == nullptr) {
      dh.p = JEM_DH_generate_parameters(getContext(), static_cast<int>(bits), kDHGenerator,
                                         nullptr, nullptr);
      if (dh.p == nullptr) throwEngineError(__LINE__, 572010, "JEM_DH_generate_parameters", 0);
      int flags = 0;
      if (JEM_DH_check(getContext(), dh.p, &flags) == 0) {
        throwEngineError(__LINE__, 572010, "JEM_DH_check", flags);
      }
      const int size = JEM_DH_size(getContext(), dh.p);
      // The engine's size in bytes must match the request: 1024 bits need (1024 + 7) / 8 = 128. A
      // negative size becomes a huge unsigned number here and so fails the comparison too.
      if (static_cast<unsigned long>(static_cast<long>(size)) != (bits + 7) / 8) {
        throwEngineError(__LINE__, 572010, "JEM_DH_size", size);
      }
    } else {
      VOKASNBuffer der(VOKASN_ORDINARY);
      ASN_CHECK(parameters->write(der));
      // The decoder moves the pointer it is given, so it gets a copy and der.data keeps pointing
      // at the start of the buffer.
      const unsigned char* cursor = der.data;
      dh.p = JEM_d2i_DHparams(getContext(), nullptr, &cursor, der.length);
      if (dh.p == nullptr) {
        throwEngineError(__LINE__, 572007, "JEM_d2i_DHparams", static_cast<int>(der.length));
      }
    }
    if (JEM_DH_generate_key(getContext(), dh.p) != 1) {
      throwEngineError(__LINE__, 572010, "JEM_DH_generate_key", 0);
    }
    // Both conversions read the same engine object, so they must be finished before it is freed.
    VOKKRYKeyDH publicKey = jem2kry(dh.p, VOKKRYKey::TYPE_PUBLIC);
    VOKKRYKeyDH privateKey = jem2kry(dh.p, VOKKRYKey::TYPE_PRIVATE);
    JEM_DH_free(getContext(), dh.p);
    // Without this reset, an exception thrown while the pair is built would make the catch block
    // free the same object again.
    dh.p = nullptr;
    return VOKKRYKeyPair(publicKey, privateKey);
  } catch (const VOKException& e) {
    // Reached with dh.p still null when the failure came before a group was made. What is thrown
    // on is a plain VOKException built from |e|, even if |e| is of a derived type.
    JEM_DH_free(getContext(), dh.p);
    dh.p = nullptr;
    throw VOKException(e);
  }
}

// Carries the group over by DER: the engine encodes its parameters, the toolkit reads them into
// |parms|, and copyByDER puts them into the algorithm identifier of the chosen record. |dh| stays
// with the caller.
VOKKRYKeyDH JEMKRYAPI::jem2kry(JEM_DH* dh, VOKKRYKey::Type keyType) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::jem2kry(JEM_DH)");
  // The public value is fetched before the type is looked at, so |dh| must hold one even when the
  // private key is wanted.
  const JEM_BIGNUM* y = JEM_DH_get_PublicKey(getContext(), dh);
  if (y == nullptr) throwEngineError(__LINE__, 572007, "JEM_DH_get_PublicKey", 0);
  VOKBuffer publicValue =
      bigEndian(*this, y, VOKASN_ORDINARY, __LINE__, "JEM_BN_num_bytes", "JEM_DH_get_PublicKey");

  // With a null output the encoder only reports the length it needs; the second call does the
  // writing.
  const int len = JEM_i2d_DHparams(getContext(), dh, nullptr);
  if (len < 1) throwEngineError(__LINE__, 572007, "JEM_i2d_DHparams", len);
  VOKASNBuffer encoded(static_cast<unsigned>(len), VOKASN_ORDINARY);
  unsigned char* cursor = encoded.data;
  const int written = JEM_i2d_DHparams(getContext(), dh, &cursor);
  // A second count above the first would mean a write past the buffer, so it is an error; a
  // smaller one is accepted and becomes the length.
  if (written < 1 || written > len) throwEngineError(__LINE__, 572007, "JEM_i2d_DHparams", written);
  encoded.length = static_cast<unsigned>(written);
  VOKASNDHParms parms(VOKASN_ORDINARY);
  VOKASNCBuffer view(encoded);
  ASN_CHECK(parms.read(view));

  if (keyType == VOKKRYKey::TYPE_PRIVATE) {
    const JEM_BIGNUM* x = JEM_DH_get_PrivateKey(getContext(), dh);
    VOKBuffer privateValue = bigEndian(*this, x, VOKASN_SENSITIVE, __LINE__,
                                       "JEM_BN_num_bytes - private", "JEM_BN_num_bytes - private");
    // The exponent is wrapped twice: as a DER record of its own, then as the content of the OCTET
    // STRING. kry2jemDH unwraps in the reverse order, so the two must change together.
    VOKASNDHPrivateKey record(VOKASN_SENSITIVE);
    ASN_CHECK(record.privateValue.set_value(privateValue.view()));
    VOKASNBuffer recordDer(VOKASN_SENSITIVE);
    ASN_CHECK(record.write(recordDer));
    VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
    ASN_CHECK(info.version.set_value(0L));
    ASN_CHECK(info.privateKeyAlgorithm.algorithm.set_value(VOKASNOID::VALUE_DiffieHellman));
    ASN_CHECK(info.privateKey.set_value(VOKASNCBuffer(recordDer)));
    copyByDER(parms, info.privateKeyAlgorithm.parameters);
    return VOKKRYKeyDH(info);
  }
  if (keyType == VOKKRYKey::TYPE_PUBLIC) {
    VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
    ASN_CHECK(info.algorithm.algorithm.set_value(VOKASNOID::VALUE_DiffieHellman));
    // The BIT STRING holds the bare big-endian number with no INTEGER around it, and its length is
    // given in bits: 128 bytes are passed as 1024.
    ASN_CHECK(info.subjectPublicKey.set_value(publicValue.view(), 8 * publicValue.getLength()));
    copyByDER(parms, info.algorithm.parameters);
    return VOKKRYKeyDH(info);
  }
  throwError(__LINE__, 572007, VOKString("invalid type"));
}

// The type behind the void pointer depends on the key: a public key gives a JEM_BIGNUM, a private
// key a JEM_DH. The caller must cast to match the key type and free the result with the matching
// engine function.
void* JEMKRYAPI::kry2jemDH(const VOKKRYKey& key) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::kry2jemDH");
  if (key.getType() == VOKKRYKey::TYPE_PUBLIC) {
    VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
    key.getAsn(info);
    VOKASNCBuffer bits;
    unsigned bitCount = 0;
    ASN_CHECK(info.subjectPublicKey.get_value(bits, bitCount));
    // The bit count is rounded up to whole bytes, so 1023 and 1024 bits both read 128 bytes.
    JEM_BIGNUM* y = JEM_BN_bin2bn(getContext(), bits.data,
                                  static_cast<int>((static_cast<unsigned long>(bitCount) + 7) / 8),
                                  nullptr);
    if (y == nullptr) throwEngineError(__LINE__, 572007, "JEM_BN_bin2bn pub", 0);
    return y;
  }
  if (key.getType() == VOKKRYKey::TYPE_PRIVATE) {
    VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
    key.getAsn(info);
    VOKASNBuffer parmsDer(VOKASN_ORDINARY);
    ASN_CHECK(info.privateKeyAlgorithm.parameters.write(parmsDer));
    DHHolder dh(getContext());
    const unsigned char* cursor = parmsDer.data;
    dh.p = JEM_d2i_DHparams(getContext(), nullptr, &cursor, parmsDer.length);
    if (dh.p == nullptr) {
      throwEngineError(__LINE__, 572007, "JEM_d2i_DHparams", static_cast<int>(parmsDer.length));
    }
    VOKASNCBuffer octets;
    ASN_CHECK(info.privateKey.get_value(octets));
    VOKASNDHPrivateKey record(VOKASN_SENSITIVE);
    ASN_CHECK(record.read(octets));
    VOKASNCBuffer xBytes;
    ASN_CHECK(record.privateValue.get_value(xBytes));
    JEM_BIGNUM* x = JEM_BN_bin2bn(getContext(), xBytes.data, static_cast<int>(xBytes.length),
                                  nullptr);
    if (x == nullptr) throwEngineError(__LINE__, 572007, "JEM_BN_bin2bn pri", 0);
    // The object now has the group and the private exponent; no public value is put into it here,
    // so it is no input for jem2kry, which demands one.
    if (JEM_DH_set_PrivateKey(getContext(), dh.p, x) != 1) {
      throwEngineError(__LINE__, 572007, "JEM_BN_bin2bn pri", 0);
    }
    JEM_DH* result = dh.p;
    // Ownership passes to the caller; clearing the pointer keeps the holder from freeing the
    // object on return.
    dh.p = nullptr;
    return result;
  }
  throwError(__LINE__, 571002, VOKString("VOKKRYKey::Type is not supported"));
}

VOKKRYKey JEMKRYAPI::generateDHSharedSecret(const VOKKRYKey& privateKey,
                                            const VOKKRYKey& peerPublicKey) const {
  // EC keys take their own path before any DH check, chosen by the private key's algorithm alone.
  if (privateKey.getAlgorithm() == VOKKRYKey::ALGORITHM_EC) {
    return generateECDHSharedSecret(privateKey, peerPublicKey);
  }
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateDHSharedSecret");
  // kry2jemDH answers a private key with a DH object and a public key with a
  // number: the kinds are checked first so that neither reaches the engine
  // as the other.
  if (privateKey.getType() != VOKKRYKey::TYPE_PRIVATE ||
      peerPublicKey.getType() != VOKKRYKey::TYPE_PUBLIC) {
    throwError(__LINE__, 571002, VOKString("VOKKRYKey::Type is not supported"));
  }
  // The engine computes with the own key's group only: a peer value of
  // another group would give each side a different secret, or leak the own
  // exponent through a small subgroup.
  {
    VOKASNPrivateKeyInfo own(VOKASN_SENSITIVE);
    privateKey.getAsn(own);
    VOKASNSubjectPublicKeyInfo peer(VOKASN_ORDINARY);
    peerPublicKey.getAsn(peer);
    if (peer.algorithm.parameters.is_present()) {
      VOKASNBuffer ownDer(VOKASN_ORDINARY);
      VOKASNBuffer peerDer(VOKASN_ORDINARY);
      // Both parameter fields are written out as DER because sameDomain works on encoded records.
      ASN_CHECK(own.privateKeyAlgorithm.parameters.write(ownDer));
      ASN_CHECK(peer.algorithm.parameters.write(peerDer));
      if (!sameDomain(ownDer, peerDer)) {
        throwError(__LINE__, 572022, VOKString("DH peer key of other domain parameters"));
      }
    }
  }
  DHHolder dh(getContext());
  // The casts here and below rely on the type check at the top: private gives a JEM_DH, public a
  // JEM_BIGNUM.
  dh.p = static_cast<JEM_DH*>(kry2jemDH(privateKey));
  BNHolder peer(getContext());
  peer.p = static_cast<JEM_BIGNUM*>(kry2jemDH(peerPublicKey));

  const int size = JEM_DH_size(getContext(), dh.p);
  VOKFastBuffer secret;
  secret.setSensitiveData(true);
  // The buffer gets the full modulus size, the most a shared secret can need. With a size of 0 or
  // less it stays empty, the engine is not called, and n keeps its -1 and fails below.
  secret.resize(size > 0 ? static_cast<unsigned>(size) : 0);
  int n = -1;
  if (size > 0) n = JEM_DH_compute_key(getContext(), secret.getMutableUnsafePtr(), peer.p, dh.p);
  // Both engine objects are released before the result is judged, so success and failure share one
  // cleanup.
  JEM_DH_free(getContext(), dh.p);
  dh.p = nullptr;
  JEM_BN_clear_free(getContext(), peer.p);
  peer.p = nullptr;
  if (n < 1) throwEngineError(__LINE__, 572022, "JEM_DH_compute_key", n);
  if (n > size) throwEngineError(__LINE__, 572022, "JEM_DH_compute_key buffer overrun", n);
  // The engine may write fewer bytes than the modulus has, for example 255 of 256 when the secret
  // starts with a zero byte; only the bytes written become the key.
  secret.truncate(static_cast<unsigned>(n));
  return VOKKRYKey(secret);
}
