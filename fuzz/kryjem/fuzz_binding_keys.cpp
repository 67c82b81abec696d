// The binding's readers of keys that come from outside, on hostile records:
// RSA and DSA key conversion, DH key conversion and DH peers, X25519 and X448
// peers, and the DigestInfo that an RSA PKCS#1 v1.5 verification reads back
// from a signature. The fuzzer's bytes are taken alone or laid over a genuine
// record of the same kind, so that near-valid records are reached. Whatever
// the bytes, a call either answers or throws the host's exception; a
// verification answers true exactly for the one right DigestInfo.
#include <openssl/evp.h>

#include <memory>

#include "fuzz_engine.h"
#include "jemkryapi.h"
#include "kryjemglobal.h"
#include "vokexception.h"

using namespace vokfuzz;

namespace {

Bytes blob(const VOKKRYKey& k) {
  const VOKBuffer& b = k.getKeyBlob();
  return Bytes(b.getValue(), b.getValue() + b.getLength());
}

VOKKRYKey record(VOKKRYKey::Type type, VOKKRYKey::Algorithm algorithm, const Bytes& der) {
  return VOKKRYKey(type, algorithm,
                   type == VOKKRYKey::TYPE_PUBLIC ? VOKKRYKey::FORMAT_PUBLIC_KEY_INFO
                                                  : VOKKRYKey::FORMAT_PRIVATE_KEY_INFO,
                   VOKASNCBuffer(der.data(), static_cast<unsigned>(der.size())));
}

template <size_t N>
std::unique_ptr<VOKASNECParameters> curve(const unsigned long (&arcs)[N]) {
  auto p = std::make_unique<VOKASNECParameters>(VOKASN_ORDINARY);
  check(p->namedCurve.set_value(arcs) == 0 && p->select(0) == 0);
  return p;
}

struct Own {
  JEMKRYAPI api{false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false};
  VOKKRYKeyPair rsa = api.generateRSAKey(1024);
  VOKKRYKeyPair dsa = api.generateDSAKey(1024, nullptr);
  VOKKRYKeyPair dh = api.generateDHKey(512, nullptr);
  VOKKRYKeyPair x25519 = api.generateECKey(0, *curve(VOKASNOID::VALUE_EC_NamedCurve_x25519));
  VOKKRYKeyPair x448 = api.generateECKey(0, *curve(VOKASNOID::VALUE_EC_NamedCurve_x448));
  JEM_EVP_PKEY* rsaPub = api.convertKey(rsa.getPublicKey());
  JEM_EVP_PKEY* rsaPriv = api.convertKey(rsa.getPrivateKey());
};

Own& own() {
  static Own* o = new Own();  // lives for the whole run
  return *o;
}

Bytes shaped(const Bytes& base, const Bytes& fuzz, bool over) {
  if (!over) return fuzz;
  Bytes out = base;
  for (size_t i = 0; i < fuzz.size() && i < out.size(); ++i) out[i] ^= fuzz[i];
  return out;
}

void convert(Own& o, const VOKKRYKey& k) {
  JEM_EVP_PKEY* e = o.api.convertKey(k);
  o.api.destroyPKey(e);
}

void dh_convert(Own& o, const VOKKRYKey& k) {
  void* v = o.api.kry2jemDH(k);
  if (k.getType() == VOKKRYKey::TYPE_PUBLIC)
    JEM_BN_clear_free(o.api.getContext(), static_cast<JEM_BIGNUM*>(v));
  else
    JEM_DH_free(o.api.getContext(), static_cast<JEM_DH*>(v));
}

// The DigestInfo of SHA-256 (RFC 8017, 9.2) of |msg|, from libcrypto.
Bytes digest_info(const Bytes& msg) {
  Bytes info = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  unsigned char h[32];
  unsigned n = 0;
  check(EVP_Digest(msg.data(), msg.size(), h, &n, EVP_sha256(), nullptr) == 1 && n == 32);
  info.insert(info.end(), h, h + 32);
  return info;
}

void digest_info_check(Own& o, const Bytes& fuzz, bool over) {
  static const Bytes msg = {'d', 'i'};
  static const Bytes want = digest_info(msg);
  Bytes info = shaped(want, fuzz, over);
  if (info.size() > 117) info.resize(117);  // what 1024-bit type-1 padding takes
  VOKBuffer sig = o.api.encryptRSAPrivate(o.rsaPriv, VOKASNCBuffer(info.data(), static_cast<unsigned>(info.size())), true);
  JEM_EVP_MD_CTX* c = o.api.createDigestContext();
  bool verdict = false;
  try {
    o.api.verifyInit(c, o.api.getDigest(s_signatureNameRSA_SHA256));
    o.api.verifyUpdate(c, VOKASNCBuffer(msg.data(), static_cast<unsigned>(msg.size())));
    verdict = o.api.verifyFinal(c, VOKASNCBuffer(sig.getValue(), sig.getLength()), o.rsaPub,
                                s_signatureNameRSA_SHA256);
  } catch (const VOKException&) {
    verdict = false;
  }
  o.api.destroyDigestContext(c);
  check(verdict == (info == want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Own& o = own();
  Input in(data, size);
  const uint8_t pick = in.byte();
  const bool over = pick & 0x80;
  const Bytes fuzz = in.rest();
  const auto pub = VOKKRYKey::TYPE_PUBLIC;
  const auto priv = VOKKRYKey::TYPE_PRIVATE;
  try {
    switch (pick % 10) {
      case 0: convert(o, record(pub, VOKKRYKey::ALGORITHM_RSA, shaped(blob(o.rsa.getPublicKey()), fuzz, over))); break;
      case 1: convert(o, record(priv, VOKKRYKey::ALGORITHM_RSA, shaped(blob(o.rsa.getPrivateKey()), fuzz, over))); break;
      case 2: convert(o, record(pub, VOKKRYKey::ALGORITHM_DSA, shaped(blob(o.dsa.getPublicKey()), fuzz, over))); break;
      case 3: convert(o, record(priv, VOKKRYKey::ALGORITHM_DSA, shaped(blob(o.dsa.getPrivateKey()), fuzz, over))); break;
      case 4: dh_convert(o, record(pub, VOKKRYKey::ALGORITHM_DH, shaped(blob(o.dh.getPublicKey()), fuzz, over))); break;
      case 5: dh_convert(o, record(priv, VOKKRYKey::ALGORITHM_DH, shaped(blob(o.dh.getPrivateKey()), fuzz, over))); break;
      case 6:
        o.api.generateDHSharedSecret(o.dh.getPrivateKey(),
                                     record(pub, VOKKRYKey::ALGORITHM_DH, shaped(blob(o.dh.getPublicKey()), fuzz, over)));
        break;
      case 7:
        o.api.generateECDHSharedSecret(o.x25519.getPrivateKey(),
                                       record(pub, VOKKRYKey::ALGORITHM_EC, shaped(blob(o.x25519.getPublicKey()), fuzz, over)));
        break;
      case 8:
        o.api.generateECDHSharedSecret(o.x448.getPrivateKey(),
                                       record(pub, VOKKRYKey::ALGORITHM_EC, shaped(blob(o.x448.getPublicKey()), fuzz, over)));
        break;
      default: digest_info_check(o, fuzz, over); break;
    }
  } catch (const VOKException&) {
    // a refusal is an answer
  }
  drain(o.api.getContext());
  return 0;
}
