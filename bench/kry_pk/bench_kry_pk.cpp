// bench_kry_pk: RSA-2048 PKCS#1 v1.5 encryption and decryption, ECDH on
// P-256, P-384 and P-521, and X25519 through the provider's factory
// objects, against libcrypto called directly with its keys parsed once and
// its contexts reused, on the same keys and input. The repetitions of all
// benchmarks run interleaved; the ratios of the medians are printed at the
// end, with each side's spread.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_provider_loader.h"
#include "bench_ratio.h"
#include "vokasnkeyrecords.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An odd count makes the median one actual run, the fifth of nine in order. The library computes
// medians only when a benchmark is repeated, and Medians depends on them.
constexpr int kRepetitions = 9;

// Wraps content in one DER element: tag, shortest length form, content. Below 0x80 the length is a
// single octet, up to 0xff it is 0x81 and one octet, and from 0x100 on it is 0x82 and two octets.
// A content of 300 bytes (0x12c) therefore gets 82 01 2c. Only the low 16 bits of the length are
// written, so content must stay below 65536 bytes.
Bytes der(unsigned char tag, const Bytes& content) {
  Bytes out = {tag};
  const size_t n = content.size();
  if (n >= 0x100) out.insert(out.end(), {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
  else if (n >= 0x80) out.insert(out.end(), {0x81, static_cast<unsigned char>(n)});
  else out.push_back(static_cast<unsigned char>(n));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// The left side is taken by value, so a chain such as a + b + c appends to its own copy and leaves
// the operands unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns the SubjectPublicKeyInfo of the key. Since out starts null, libcrypto allocates the
// buffer and this function must free it. A failed call gives n <= 0 and so an empty result.
Bytes publicDer(EVP_PKEY* k) {
  unsigned char* out = nullptr;
  const int n = i2d_PUBKEY(k, &out);
  Bytes b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return b;
}

// Serialises the whole key pair to DER in the named structure: "PrivateKeyInfo" gives PKCS#8,
// "type-specific" the key type's own format, which for EC is the SEC 1 record. A failure at either
// step returns an empty vector; both free calls accept null.
Bytes encoded(EVP_PKEY* k, const char* structure) {
  OSSL_ENCODER_CTX* e = OSSL_ENCODER_CTX_new_for_pkey(k, EVP_PKEY_KEYPAIR, "DER", structure, nullptr);
  unsigned char* out = nullptr;
  size_t n = 0;
  Bytes b;
  if (e && OSSL_ENCODER_to_data(e, &out, &n) == 1) b.assign(out, out + n);
  OPENSSL_free(out);
  OSSL_ENCODER_CTX_free(e);
  return b;
}

// ecPkcs8 is the PKCS#8 form of a P-curve key whose SEC 1 record names its
// curve, as the provider reads EC private keys (libcrypto's own PKCS#8 names
// the curve only outside that record).
Bytes ecPkcs8(EVP_PKEY* k, const Bytes& curveOid) {
  const Bytes ecPublicKey = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
  return der(0x30, Bytes{0x02, 0x01, 0x00} + der(0x30, ecPublicKey + curveOid) + der(0x04, encoded(k, "type-specific")));
}

// Makes a fresh key pair that the caller owns. A null group or zero bits leaves that parameter
// out, so RSA passes only a size and EC only a curve. The result stays null if generation fails.
EVP_PKEY* generate(const char* type, const char* group, unsigned bits) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* k = nullptr;
  std::vector<OSSL_PARAM> params;
  if (group) params.push_back(OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0));
  // The parameter stores the address of bits, not its value, so bits has to live until
  // EVP_PKEY_CTX_set_params has run.
  if (bits) params.push_back(OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_BITS, &bits));
  params.push_back(OSSL_PARAM_construct_end());
  // Key generation must be initialised before parameters are set, because the context accepts them
  // only for the operation it has been prepared for.
  EVP_PKEY_keygen_init(c);
  EVP_PKEY_CTX_set_params(c, params.data());
  EVP_PKEY_generate(c, &k);
  EVP_PKEY_CTX_free(c);
  return k;
}

// The encoding follows from the type: a public key must come as SubjectPublicKeyInfo, and a key of
// another type as PKCS#8, matching what publicDer, encoded and ecPkcs8 produce.
VOKKRYKey hostKey(VOKKRYKey::Type type, VOKKRYKey::Algorithm algorithm, const Bytes& blob) {
  return VOKKRYKey(type, algorithm,
                   type == VOKKRYKey::TYPE_PUBLIC ? VOKKRYKey::FORMAT_PUBLIC_KEY_INFO : VOKKRYKey::FORMAT_PRIVATE_KEY_INFO,
                   VOKASNCBuffer(blob.data(), static_cast<unsigned>(blob.size())));
}

Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }

// derived is libcrypto's secret on a prepared derivation context.
Bytes derived(EVP_PKEY_CTX* c) {
  Bytes out(256);
  size_t n = out.size();
  if (EVP_PKEY_derive(c, out.data(), &n) != 1) return {};
  out.resize(n);
  return out;
}

EVP_PKEY_CTX* deriveContext(EVP_PKEY* own, EVP_PKEY* peer) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
  if (c == nullptr || EVP_PKEY_derive_init(c) != 1 || EVP_PKEY_derive_set_peer(c, peer) != 1) {
    EVP_PKEY_CTX_free(c);
    return nullptr;
  }
  return c;
}

// Agreement is one key agreement timed both ways: the provider's agreement
// object made once for the peer, called with the own private key (which it
// decodes on every call, as a host hands it over), and libcrypto's derive
// on a context prepared once with both keys.
struct Agreement {
  std::unique_ptr<VOKKRYKey> ownKey, peer;
  std::unique_ptr<VOKKRYKeyPair> pair;  // an engine-held key lives in its pair
  const VOKKRYKey* own = nullptr;
  std::unique_ptr<VOKKRYPublicKeyComputeAlgorithm> agree;
  EVP_PKEY_CTX* lib = nullptr;
  Bytes secret;  // libcrypto's, which the provider must give too
  bool ready() const { return own && agree && lib && !secret.empty(); }
};

// pCurve makes the P-curve agreement of two fresh libcrypto keys.
Agreement pCurve(const VOKKRYAlgorithmFactory& f, const char* group, const Bytes& curveOid) {
  Agreement a;
  EVP_PKEY* own = generate("EC", group, 0);
  EVP_PKEY* peer = generate("EC", group, 0);
  if (own && peer) {
    a.ownKey = std::make_unique<VOKKRYKey>(hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_EC, ecPkcs8(own, curveOid)));
    a.own = a.ownKey.get();
    a.peer = std::make_unique<VOKKRYKey>(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC, publicDer(peer)));
    a.agree.reset(f.make_ECDH_PublicKeyComputeAlgorithm(*a.peer));
    a.lib = deriveContext(own, peer);
    if (a.lib) a.secret = derived(a.lib);
  }
  EVP_PKEY_free(own);
  EVP_PKEY_free(peer);
  return a;
}

// x25519 makes the X25519 agreement of a pair that the factory generates
// (its private key stays in the engine) and a libcrypto key. libcrypto's
// side computes the same secret from the other end: the libcrypto private
// key with the factory pair's public value.
Agreement x25519(const VOKKRYAlgorithmFactory& f) {
  Agreement a;
  const Bytes x25519Oid = {0x06, 0x03, 0x2b, 0x65, 0x6e};
  VOKASNECParameters curve(VOKASN_ORDINARY);
  if (curve.read(VOKASNCBuffer(x25519Oid.data(), static_cast<unsigned>(x25519Oid.size()))) != 0) return a;
  std::unique_ptr<VOKKRYPublicKeyGenAlgorithm> gen(f.make_ECDHE_PublicKeyGenAlgorithm(curve));
  EVP_PKEY* lib = generate("X25519", nullptr, 0);
  if (gen && lib) {
    a.pair = std::make_unique<VOKKRYKeyPair>(gen->generateKeyPair());
    a.own = &a.pair->getPrivateKey();
    // The factory's public key is a SubjectPublicKeyInfo whose BIT STRING,
    // the last 32 bytes, is the raw value.
    const Bytes spki = bytesOf(a.pair->getPublicKey().getKeyBlob());
    EVP_PKEY* ownPublic = spki.size() > 32 ? EVP_PKEY_new_raw_public_key_ex(nullptr, "X25519", nullptr,
                                                                             spki.data() + spki.size() - 32, 32)
                                           : nullptr;
    a.peer = std::make_unique<VOKKRYKey>(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC, publicDer(lib)));
    a.agree.reset(f.make_ECDH_PublicKeyComputeAlgorithm(*a.peer));
    if (ownPublic) a.lib = deriveContext(lib, ownPublic);
    if (a.lib) a.secret = derived(a.lib);
    EVP_PKEY_free(ownPublic);
  }
  EVP_PKEY_free(lib);
  return a;
}

// The curves' namedCurve identifiers (RFC 5480, 2.1.1.1).
const Bytes kP256 = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
const Bytes kP384 = {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x22};
const Bytes kP521 = {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x23};

enum AgreementId { kEcdhP256, kEcdhP384, kEcdhP521, kX25519, kAgreementCount };

struct Fixture {
  EVP_PKEY* rsa = nullptr;
  Bytes message = Bytes(32, 0x5a);
  Bytes ciphertext;
  std::unique_ptr<VOKKRYEncryptionAlgorithm> encrypt;
  std::unique_ptr<VOKKRYDecryptionAlgorithm> decrypt;
  EVP_PKEY_CTX* libEncrypt = nullptr;
  EVP_PKEY_CTX* libDecrypt = nullptr;
  Agreement agreements[kAgreementCount];

  Fixture() {
    const VOKKRYAlgorithmFactory* factory = vokbench::provider().factory.get();
    if (factory == nullptr) return;
    rsa = generate("RSA", nullptr, 2048);
    encrypt.reset(factory->make_RSAPKCS_EncryptionAlgorithm(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, publicDer(rsa))));
    decrypt.reset(factory->make_RSAPKCS_DecryptionAlgorithm(
        hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, encoded(rsa, "PrivateKeyInfo"))));
    libEncrypt = EVP_PKEY_CTX_new_from_pkey(nullptr, rsa, nullptr);
    EVP_PKEY_encrypt_init(libEncrypt);
    EVP_PKEY_CTX_set_rsa_padding(libEncrypt, RSA_PKCS1_PADDING);
    libDecrypt = EVP_PKEY_CTX_new_from_pkey(nullptr, rsa, nullptr);
    EVP_PKEY_decrypt_init(libDecrypt);
    EVP_PKEY_CTX_set_rsa_padding(libDecrypt, RSA_PKCS1_PADDING);
    ciphertext.resize(256);
    size_t n = ciphertext.size();
    EVP_PKEY_encrypt(libEncrypt, ciphertext.data(), &n, message.data(), message.size());
    ciphertext.resize(n);

    agreements[kEcdhP256] = pCurve(*factory, "P-256", kP256);
    agreements[kEcdhP384] = pCurve(*factory, "P-384", kP384);
    agreements[kEcdhP521] = pCurve(*factory, "P-521", kP521);
    agreements[kX25519] = x25519(*factory);
  }
  bool ready() const { return encrypt && decrypt; }
};

// The fixture is built on the first call and lives until the program ends. Each benchmark calls
// this before its loop, so key generation is never timed.
Fixture& fx() {
  static Fixture f;
  return f;
}

// Lengths are compared first, so std::equal never reads past the end of b.
bool same(const VOKBuffer& b, const Bytes& want) {
  return b.getLength() == want.size() && std::equal(want.begin(), want.end(), b.getValue());
}

void Provider_RsaEncrypt(benchmark::State& s) {
  Fixture& f = fx();
  VOK_BENCH_REQUIRE(s, f.ready());
  const VOKASNCBuffer in(f.message.data(), static_cast<unsigned>(f.message.size()));
  VOK_BENCH_REQUIRE(s, f.encrypt->encryptData(in).getLength() == 256);
  for (auto _ : s) benchmark::DoNotOptimize(f.encrypt->encryptData(in).getValue());
}

void Libcrypto_RsaEncrypt(benchmark::State& s) {
  Fixture& f = fx();
  unsigned char out[256];
  size_t n = sizeof out;
  VOK_BENCH_REQUIRE(s, EVP_PKEY_encrypt(f.libEncrypt, out, &n, f.message.data(), f.message.size()) == 1);
  for (auto _ : s) {
    n = sizeof out;
    EVP_PKEY_encrypt(f.libEncrypt, out, &n, f.message.data(), f.message.size());
    benchmark::DoNotOptimize(out);
  }
}

void Provider_RsaDecrypt(benchmark::State& s) {
  Fixture& f = fx();
  VOK_BENCH_REQUIRE(s, f.ready());
  const VOKASNCBuffer in(f.ciphertext.data(), static_cast<unsigned>(f.ciphertext.size()));
  VOK_BENCH_REQUIRE(s, same(f.decrypt->decryptData(in), f.message));
  for (auto _ : s) benchmark::DoNotOptimize(f.decrypt->decryptData(in).getValue());
}

void Libcrypto_RsaDecrypt(benchmark::State& s) {
  Fixture& f = fx();
  unsigned char out[256];
  size_t n = sizeof out;
  VOK_BENCH_REQUIRE(s, EVP_PKEY_decrypt(f.libDecrypt, out, &n, f.ciphertext.data(), f.ciphertext.size()) == 1 &&
                           Bytes(out, out + n) == f.message);
  for (auto _ : s) {
    n = sizeof out;
    EVP_PKEY_decrypt(f.libDecrypt, out, &n, f.ciphertext.data(), f.ciphertext.size());
    benchmark::DoNotOptimize(out);
  }
}

void Provider_Agreement(benchmark::State& s, AgreementId id) {
  const Agreement& a = fx().agreements[id];
  VOK_BENCH_REQUIRE(s, a.ready());
  VOK_BENCH_REQUIRE(s, same(a.agree->computeKey(*a.own).getKeyBlob(), a.secret));
  for (auto _ : s) benchmark::DoNotOptimize(a.agree->computeKey(*a.own).getKeyBlob().getValue());
}

void Libcrypto_Agreement(benchmark::State& s, AgreementId id) {
  const Agreement& a = fx().agreements[id];
  VOK_BENCH_REQUIRE(s, a.ready());
  unsigned char out[256];
  size_t n = sizeof out;
  VOK_BENCH_REQUIRE(s, EVP_PKEY_derive(a.lib, out, &n) == 1 && Bytes(out, out + n) == a.secret);
  for (auto _ : s) {
    n = sizeof out;
    EVP_PKEY_derive(a.lib, out, &n);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(Provider_RsaEncrypt);
BENCHMARK(Libcrypto_RsaEncrypt);
BENCHMARK(Provider_RsaDecrypt);
BENCHMARK(Libcrypto_RsaDecrypt);
BENCHMARK_CAPTURE(Provider_Agreement, EcdhP256, kEcdhP256);
BENCHMARK_CAPTURE(Libcrypto_Agreement, EcdhP256, kEcdhP256);
BENCHMARK_CAPTURE(Provider_Agreement, EcdhP384, kEcdhP384);
BENCHMARK_CAPTURE(Libcrypto_Agreement, EcdhP384, kEcdhP384);
BENCHMARK_CAPTURE(Provider_Agreement, EcdhP521, kEcdhP521);
BENCHMARK_CAPTURE(Libcrypto_Agreement, EcdhP521, kEcdhP521);
BENCHMARK_CAPTURE(Provider_Agreement, X25519, kX25519);
BENCHMARK_CAPTURE(Libcrypto_Agreement, X25519, kX25519);

}  // namespace

int main(int argc, char** argv) {
  return vokbench::run(
      argc, argv,
      {{"RSA-2048 PKCS#1 v1.5 encrypt, provider / libcrypto", "Provider_RsaEncrypt", "Libcrypto_RsaEncrypt"},
       {"RSA-2048 PKCS#1 v1.5 decrypt, provider / libcrypto", "Provider_RsaDecrypt", "Libcrypto_RsaDecrypt"},
       {"ECDH P-256, provider / libcrypto", "Provider_Agreement/EcdhP256", "Libcrypto_Agreement/EcdhP256"},
       {"ECDH P-384, provider / libcrypto", "Provider_Agreement/EcdhP384", "Libcrypto_Agreement/EcdhP384"},
       {"ECDH P-521, provider / libcrypto", "Provider_Agreement/EcdhP521", "Libcrypto_Agreement/EcdhP521"},
       {"X25519, provider / libcrypto", "Provider_Agreement/X25519", "Libcrypto_Agreement/X25519"}},
      kRepetitions);
}
