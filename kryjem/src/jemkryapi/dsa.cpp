// DSA keys.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- DSA keys -----------------------------------------------------------------------------

namespace {

// Key generation is repeated while the engine answers "try again" (-2), at
// most this many calls in all.
constexpr int kDSAKeygenCalls = 5;
constexpr int kDSAKeygenRetry = -2;
// The toolkit's answer to a Dss-Parms read of a four-INTEGER SEQUENCE.
constexpr int kDssParmsTooManyIntegers = 0x4E8000F;

// One engine DER encoding of a DSA object: its size query, then the
// encoding into a buffer of exactly that size (plus |slack|).
using DSAEncoder = int (*)(JEM_CTX*, const JEM_DSA*, unsigned char**);

// The caller passes its own |line|, so a failure points at the place that asked for the encoding
// and not at this helper.
VOKASNBuffer encodeDSA(const JEMKRYAPI& api, JEM_DSA* dsa, DSAEncoder encoder, const char* name,
                       unsigned slack, VOKASNSecurityType securityType, int line) {
  const int n = encoder(api.getContext(), dsa, nullptr);
  if (n <= 0) api.throwEngineError(line, 572007, name, n);
  // The slack adds room but does not loosen the check below: with n = 100 and a slack of 64 the
  // buffer has 164 bytes, yet an answer of 101 is still an error.
  VOKASNBuffer out(static_cast<unsigned>(n) + slack, securityType);
  unsigned char* cursor = out.data;
  const int m = encoder(api.getContext(), dsa, &cursor);
  if (m <= 0 || m > n) api.throwEngineError(line, 572007, name, m);
  out.length = static_cast<unsigned>(m);
  return out;
}

// setDSAParameters puts the Dss-Parms of |dsa| into |parameters|.
void setDSAParameters(const JEMKRYAPI& api, JEM_DSA* dsa, VOKASNAny& parameters) {
  // The parameters go through the typed Dss-Parms record, so an encoding the toolkit cannot read
  // as such is caught before it reaches a key.
  VOKASNBuffer der = encodeDSA(api, dsa, JEM_i2d_DSAparams, "JEM_i2d_DSAparams", 0,
                               VOKASN_ORDINARY, __LINE__);
  VOKASNDssParms parms(VOKASN_ORDINARY);
  VOKASNCBuffer view(der);
  ASN_CHECK(parms.read(view));
  copyByDER(parms, parameters);
}

// readDSAParameters reads the domain parameters of a key's algorithm
// identifier: Dss-Parms, or the older four-INTEGER form.
void readDSAParameters(const VOKASNAny& parameters, VOKASNBuffer& work, VOKASNDssParms& parms) {
  // |work| is scratch space: old content is dropped here, and on return it holds the parameters'
  // DER, so callers clear it before using it again.
  work.clear();
  ASN_CHECK(parameters.write(work));
  VOKASNCBuffer view(work);
  const int rc = parms.read(view);
  if (rc == 0) return;
  // Only the one answer that marks the four-INTEGER form leads on to the second attempt; other
  // failures are reported as they are.
  if (rc != kDssParmsTooManyIntegers) ASN_CHECK(rc);
  VOKASNDssParmsBSAFE bsafe(VOKASN_ORDINARY);
  // A new view starts at the first byte again, whatever the failed read did to the other one.
  VOKASNCBuffer again(work);
  ASN_CHECK(bsafe.read(again));
  // Only p, q and g are carried over, so callers see the same three fields whichever form the key
  // used; the fourth INTEGER is dropped.
  copyByDER(bsafe.p, parms.p);
  copyByDER(bsafe.q, parms.q);
  copyByDER(bsafe.g, parms.g);
}

}  // namespace

// Works like generateDHKey: one engine object receives the domain parameters, then the key values,
// and is converted twice. With caller parameters |bits| does not set the key size, which comes
// from the given p.
VOKKRYKeyPair JEMKRYAPI::generateDSAKey(unsigned long bits,
                                        const VOKASNDssParms* parameters) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateDSAKey");
  DSAHolder dsa(getContext());
  try {
    if (bits > kMaxFieldBits) {
      throwError(__LINE__, 571004, VOKString("Invalid ModulusBits"));
    }
    VOKBuffer seed = generateRandomData(bits);
    if (parameters == nullptr) {
      int counter = 0;
      unsigned long h = 0;
      // |counter| and |h| only receive values from the generator; nothing below uses them.
      dsa.p = JEM_DSA_generate_parameters(getContext(), static_cast<int>(bits), seed.getValue(),
                                            static_cast<int>(seed.getLength()), &counter, &h,
                                            nullptr, nullptr);
      if (dsa.p == nullptr) throwEngineError(__LINE__, 572010, "JEM_DSA_generate_parameters", 0);
    } else {
      VOKASNBuffer der(VOKASN_ORDINARY);
      ASN_CHECK(parameters->write(der));
      const unsigned char* cursor = der.data;
      dsa.p = JEM_d2i_DSAparams(getContext(), nullptr, &cursor, der.length);
      if (dsa.p == nullptr) {
        throwEngineError(__LINE__, 572007, "JEM_d2i_DSAparams", static_cast<int>(der.length));
      }
    }
    int rc = 0;
    // An answer other than "try again" ends the loop at once. After five such answers rc is still
    // -2, and the check below turns it into an error.
    for (int call = 0; call < kDSAKeygenCalls; ++call) {
      rc = JEM_DSA_generate_key(getContext(), dsa.p);
      if (rc != kDSAKeygenRetry) break;
    }
    if (rc != 1) throwEngineError(__LINE__, 572010, "JEM_DSA_generate_key", 0);
    VOKKRYKeyDSA publicKey = jem2kry(dsa.p, VOKKRYKey::TYPE_PUBLIC);
    VOKKRYKeyDSA privateKey = jem2kry(dsa.p, VOKKRYKey::TYPE_PRIVATE);
    JEM_DSA_free(getContext(), dsa.p);
    // Cleared so that the catch block cannot free the object a second time if building the pair
    // throws.
    dsa.p = nullptr;
    return VOKKRYKeyPair(publicKey, privateKey);
  } catch (const VOKException& e) {
    JEM_DSA_free(getContext(), dsa.p);
    dsa.p = nullptr;
    throw VOKException(e);
  }
}

// Takes the key value from one engine encoding and the domain parameters from another, then joins
// them in a standard key record. |dsa| is only read and stays with the caller.
VOKKRYKeyDSA JEMKRYAPI::jem2kry(JEM_DSA* dsa, VOKKRYKey::Type keyType) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::jem2kry(JEM_DSA)");
  if (keyType == VOKKRYKey::TYPE_PRIVATE) {
    VOKASNBuffer der = encodeDSA(*this, dsa, JEM_i2d_DSAPrivateKey, "JEM_i2d_DSAPrivateKey", 0,
                                 VOKASN_SENSITIVE, __LINE__);
    VOKASNJEMDSAPrivateItem item(VOKASN_SENSITIVE);
    VOKASNCBuffer view(der);
    ASN_CHECK(item.read(view));
    VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
    ASN_CHECK(info.version.set_value(0L));
    ASN_CHECK(info.privateKeyAlgorithm.algorithm.set_value(VOKASNOID::VALUE_DSA_NEW));
    VOKASNBuffer x(VOKASN_SENSITIVE);
    // x is written as a complete DER INTEGER, and those bytes become the content of the OCTET
    // STRING, the form kry2jemDSA tries first.
    ASN_CHECK(item.x.write(x));
    ASN_CHECK(info.privateKey.set_value(VOKASNCBuffer(x)));
    setDSAParameters(*this, dsa, info.privateKeyAlgorithm.parameters);
    return VOKKRYKeyDSA(info);
  }
  if (keyType == VOKKRYKey::TYPE_PUBLIC) {
    VOKASNBuffer der = encodeDSA(*this, dsa, JEM_i2d_DSAPublicKey, "JEM_i2d_DSAPublicKey", 64,
                                 VOKASN_ORDINARY, __LINE__);
    VOKASNJEMDSAItem item(VOKASN_SENSITIVE);
    VOKASNCBuffer view(der);
    ASN_CHECK(item.read(view));
    VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
    ASN_CHECK(info.algorithm.algorithm.set_value(VOKASNOID::VALUE_DSA_NEW));
    VOKASNBuffer y(VOKASN_ORDINARY);
    ASN_CHECK(item.y.write(y));
    // y also goes in as a DER INTEGER, tag and length included. The bit count covers the whole
    // encoding: 131 bytes give 1048 bits.
    ASN_CHECK(info.subjectPublicKey.set_value(VOKASNCBuffer(y), 8 * y.length));
    setDSAParameters(*this, dsa, info.algorithm.parameters);
    return VOKKRYKeyDSA(info);
  }
  throwError(__LINE__, 571002, VOKString("VOKKRYKey::Type is not supported"));
}

// Rebuilds the engine's own DER record from the key value and the domain parameters, then lets the
// engine decode it. The caller owns the returned key and must free it.
JEM_EVP_PKEY* JEMKRYAPI::kry2jemDSA(const VOKKRYKey& key) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::kry2jemDSA");
  // Marked sensitive from the start because the buffer holds the public parameters first and, for
  // a private key, the whole record with x later.
  VOKASNBuffer work(VOKASN_SENSITIVE);
  VOKASNDssParms parms(VOKASN_ORDINARY);
  if (key.getType() == VOKKRYKey::TYPE_PRIVATE) {
    VOKASNJEMDSAPrivateItem item(VOKASN_SENSITIVE);
    VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
    key.getAsn(info);
    ASN_CHECK(item.version.set_value(0L));
    // The private key record supplies x but no y, so 0 fills the field to make the record
    // complete.
    ASN_CHECK(item.y.set_value(0L));
    VOKASNCBuffer octets;
    ASN_CHECK(info.privateKey.get_value(octets));
    // The read works on a copy of the view, so the fallback below still has all the octets if the
    // read fails part way.
    VOKASNCBuffer view = octets;
    // Some writers put the bare value octets of x into the OCTET STRING
    // instead of a DER INTEGER; both forms are read.
    if (item.x.read(view) != 0) ASN_CHECK(item.x.set_value(octets));
    readDSAParameters(info.privateKeyAlgorithm.parameters, work, parms);
    copyByDER(parms.p, item.p);
    copyByDER(parms.q, item.q);
    copyByDER(parms.g, item.g);
    // The parameters were already copied into |item|; their DER must go before the full record is
    // written to the same buffer.
    work.clear();
    ASN_CHECK(item.write(work));
    const unsigned char* cursor = work.data;
    JEM_EVP_PKEY* k = JEM_d2i_PrivateKey(getContext(), JEM_EVP_PKEY_DSA, nullptr, &cursor,
                                         work.length);
    if (k == nullptr) throwEngineError(__LINE__, 571002, "JEM_d2i_PrivateKey DSA", 0);
    return k;
  }
  if (key.getType() == VOKKRYKey::TYPE_PUBLIC) {
    VOKASNJEMDSAItem item(VOKASN_SENSITIVE);
    VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
    key.getAsn(info);
    VOKASNCBuffer bits;
    unsigned bitCount = 0;
    ASN_CHECK(info.subjectPublicKey.get_value(bits, bitCount));
    // The bit count is rounded up to bytes, and y is then read as a DER INTEGER, matching what
    // jem2kry writes.
    VOKASNCBuffer view(bits.data, (bitCount + 7) / 8);
    ASN_CHECK(item.y.read(view));
    readDSAParameters(info.algorithm.parameters, work, parms);
    copyByDER(parms.p, item.p);
    copyByDER(parms.q, item.q);
    copyByDER(parms.g, item.g);
    work.clear();
    ASN_CHECK(item.write(work));
    const unsigned char* cursor = work.data;
    DSAHolder dsa(getContext());
    dsa.p = JEM_d2i_DSAPublicKey(getContext(), nullptr, &cursor, work.length);
    if (dsa.p == nullptr) throwEngineError(__LINE__, 571002, "JEM_d2i_DSAPublicKey DSA", 0);
    JEM_EVP_PKEY* k = JEM_EVP_PKEY_new(getContext());
    if (k == nullptr) throwEngineError(__LINE__, 571002, "JEM_d2i_PublicKey", 0);
    // By the set1 convention the key takes its own reference, so the holder still gives up the one
    // it has.
    if (JEM_EVP_PKEY_set1_DSA(getContext(), k, dsa.p) != 1) {
      // No holder guards |k|, so it must be freed by hand before the throw.
      JEM_EVP_PKEY_free(getContext(), k);
      throwEngineError(__LINE__, 571002, "JEM_EVP_PKEY_set1_DSA", 0);
    }
    return k;
  }
  throwError(__LINE__, 571002, VOKString("VOKKRYKey::Type is not supported"));
}
