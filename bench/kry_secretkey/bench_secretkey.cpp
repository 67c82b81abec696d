// bench_secretkey: password-based key derivation through the provider's
// factory objects against libcrypto called directly on the same input:
// PBKDF2-HMAC-SHA-256 at 10,000 iterations (an AES-256 key from PBES2
// parameters) against PKCS5_PBKDF2_HMAC, and the PKCS#12 derivation of a
// three-key triple-DES key and its IV at 2,048 iterations against
// PKCS12_key_gen_utf8. Each side's answer is checked once before timing.
// The shared frame prints the ratios of the medians; a ratio is never a
// pass or fail.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "voklibrarymanager.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The count reaches the provider inside the PBES2 parameters and libcrypto as an argument, both
// from this constant.
constexpr int kPBKDF2Iterations = 10000;
constexpr int kPKCS12Iterations = 2048;
constexpr size_t kAES256KeyLength = 32;
constexpr size_t kDES3KeyLength = 24;
constexpr size_t kDESIVLength = 8;
// PKCS#12 mixes an identifier into the derivation, so one password and salt give unrelated bytes
// for the key (1) and for the IV (2).
constexpr int kPKCS12KeyID = 1;
constexpr int kPKCS12IVID = 2;

const std::string kPassword = "benchmark password";
const Bytes kSalt = {0x5a, 0x17, 0xc3, 0x08, 0x9e, 0x41, 0xd2, 0x6b, 0x70, 0x2f, 0xa8, 0x13, 0xee, 0x94, 0x3c, 0x01};
// Used only to complete the PBES2 parameters; the derived PBKDF2 key does not depend on it.
const Bytes kIV = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
// Copies the bytes out, so the result outlives the temporary key object it was read from.
Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }

// Loads the provider and keeps its factory. If the library or its entry is not found, factory
// stays null and the provider benchmarks stop at their first check.
struct Provider {
  void* library = nullptr;
  std::unique_ptr<VOKKRYAlgorithmFactory> factory;
  Provider() {
    library = dlopen((std::string(VOK_LIB_DIR) + "/libvok8kjem_64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    VOKLibraryEntry entry = library ? VOKLibraryManager::getLibEntry(VOKString("vok8kjem")) : nullptr;
    if (entry == nullptr) return;
    VOKKRYAttachInfo::JEM standard(false, false, false, 0, 0, 0, false, nullptr, nullptr, false, false);
    factory.reset(static_cast<VOKKRYAlgorithmFactory*>(entry(&standard)));
  }
};

// The static is made once on first use, so loading the library is not repeated per benchmark.
Provider& provider() {
  static Provider p;
  return p;
}

// The PBES2 parameters, as libcrypto writes them, of AES-256-CBC with PBKDF2
// over HMAC-SHA-256.
Bytes pbes2Params() {
  // The casts only satisfy the signature, as libcrypto reads the salt and IV without changing
  // them. Salt, iteration count, HMAC and cipher all end up in this structure, so the provider
  // needs nothing else but the password.
  X509_ALGOR* alg = PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), kPBKDF2Iterations, const_cast<unsigned char*>(kSalt.data()),
                                      static_cast<int>(kSalt.size()), const_cast<unsigned char*>(kIV.data()),
                                      NID_hmacWithSHA256);
  if (alg == nullptr) return Bytes();
  const void* pval = nullptr;
  int ptype = 0;  // X509_ALGOR_get0 gives the parameter only with its type
  X509_ALGOR_get0(nullptr, &ptype, &pval, alg);
  // pval points into alg and is not a copy, so the bytes must be taken out before alg is freed.
  // The parameter is a SEQUENCE, which libcrypto keeps as an ASN1_STRING of its encoding.
  const ASN1_STRING* s = static_cast<const ASN1_STRING*>(pval);
  Bytes out(ASN1_STRING_get0_data(s), ASN1_STRING_get0_data(s) + ASN1_STRING_length(s));
  X509_ALGOR_free(alg);
  return out;
}

// The password's BMPString form with its terminator: what PKCS12_key_gen_utf8
// hashes, and what the provider takes as given.
Bytes bmpPassword() {
  // Each character becomes a zero byte and the character itself, which is right only for ASCII.
  // The 18 characters of kPassword give 36 bytes, and the two-byte terminator makes 38; the first,
  // 'b', becomes 00 62.
  Bytes out;
  for (char c : kPassword) {
    out.push_back(0);
    out.push_back(static_cast<unsigned char>(c));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// The digest is a parameter so that a caller can pass one it has fetched. An empty result means
// the derivation failed.
Bytes libcryptoPBKDF2(const EVP_MD* md) {
  Bytes key(kAES256KeyLength);
  if (PKCS5_PBKDF2_HMAC(kPassword.data(), static_cast<int>(kPassword.size()), kSalt.data(),
                        static_cast<int>(kSalt.size()), kPBKDF2Iterations, md, static_cast<int>(key.size()),
                        key.data()) != 1)
    key.clear();
  return key;
}

// libcryptoPKCS12 derives the key and then the IV, as the provider does.
Bytes libcryptoPKCS12(const EVP_MD* md) {
  // One buffer of 24 + 8 = 32 bytes takes the key at offset 0 and the IV at offset 24, the order
  // in which the provider's answers are joined for comparison.
  Bytes out(kDES3KeyLength + kDESIVLength);
  unsigned char* salt = const_cast<unsigned char*>(kSalt.data());
  const int saltLength = static_cast<int>(kSalt.size());
  // Key and IV are separate derivations, each with the full iteration count. SHA-1 gives 20 bytes
  // per block, so the 24-byte key takes two blocks and the IV one: 3 * 2048 = 6144 hashes in all.
  if (PKCS12_key_gen_utf8(kPassword.c_str(), static_cast<int>(kPassword.size()), salt, saltLength, kPKCS12KeyID,
                          kPKCS12Iterations, static_cast<int>(kDES3KeyLength), out.data(), md) != 1 ||
      PKCS12_key_gen_utf8(kPassword.c_str(), static_cast<int>(kPassword.size()), salt, saltLength, kPKCS12IVID,
                          kPKCS12Iterations, static_cast<int>(kDESIVLength), out.data() + kDES3KeyLength, md) != 1)
    out.clear();
  return out;
}

// DES keys come out of the provider with odd parity; libcrypto's PKCS#12
// derivation leaves the low bits as derived.
Bytes withOddParity(Bytes key, size_t count) {
  // Only the first count bytes are changed, so the IV behind the key keeps its derived value. The
  // vector must hold at least count bytes.
  for (size_t i = 0; i < count; ++i) {
    unsigned char& c = key[i];
    // The low bit is set so that the whole byte has an odd number of ones. 0x06 has two ones in
    // its upper seven bits and becomes 0x07; 0x03 has one there and becomes 0x02.
    if (__builtin_popcount(c & 0xfe) % 2 == 0) c |= 1; else c &= 0xfe;
  }
  return key;
}

std::unique_ptr<VOKKRYSecretKeyGenAlgorithm> providerPBKDF2(const Bytes& params) {
  const Bytes password(kPassword.begin(), kPassword.end());
  return std::unique_ptr<VOKKRYSecretKeyGenAlgorithm>(
      provider().factory->make_PBKDF2_SecretKeyGenAlgorithm(view(password), view(params)));
}

// The password must already be in the form bmpPassword gives; the plain text would derive a
// different key.
std::unique_ptr<VOKKRYSecretKeyGenAlgorithm> providerPKCS12(const Bytes& password) {
  return std::unique_ptr<VOKKRYSecretKeyGenAlgorithm>(provider().factory->make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(
      view(password), view(kSalt), kPKCS12Iterations));
}

void BM_ProviderPBKDF2_SHA256(benchmark::State& state) {
  VOK_BENCH_REQUIRE(state, provider().factory != nullptr);
  const Bytes params = pbes2Params();
  auto check = providerPBKDF2(params);
  // The pointer is tested before it is used, and the key must equal libcrypto's byte for byte
  // before anything is timed.
  VOK_BENCH_REQUIRE(state, check && bytesOf(check->generateKey().getKeyBlob()) == libcryptoPBKDF2(EVP_sha256()));
  for (auto _ : state) {
    // A new object per iteration puts the reading of the parameters into the measured time and
    // keeps an earlier result from being reused.
    auto gen = providerPBKDF2(params);
    VOKKRYKey key = gen->generateKey();
    benchmark::DoNotOptimize(key.getKeyBlob().getValue());
  }
}

void BM_LibcryptoPBKDF2_SHA256(benchmark::State& state) {
  // Fetched once before the loop, so the direct side does not pay for an algorithm lookup in each
  // derivation.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  VOK_BENCH_REQUIRE(state, md != nullptr && !libcryptoPBKDF2(md).empty());
  Bytes key(kAES256KeyLength);
  for (auto _ : state) {
    // Called directly and not through libcryptoPBKDF2, so that one key buffer serves all
    // iterations.
    PKCS5_PBKDF2_HMAC(kPassword.data(), static_cast<int>(kPassword.size()), kSalt.data(),
                      static_cast<int>(kSalt.size()), kPBKDF2Iterations, md, static_cast<int>(key.size()), key.data());
    benchmark::DoNotOptimize(key.data());
  }
  EVP_MD_free(md);
}

void BM_ProviderPKCS12_DES3(benchmark::State& state) {
  VOK_BENCH_REQUIRE(state, provider().factory != nullptr);
  const Bytes password = bmpPassword();
  auto check = providerPKCS12(password);
  Bytes got;
  if (check) {
    // If the factory gave no object, got stays empty and cannot match the 32 expected bytes, so
    // the check below also covers that case.
    got = bytesOf(check->generateKey().getKeyBlob());
    Bytes iv = bytesOf(check->generateInitVector(0));
    got.insert(got.end(), iv.begin(), iv.end());
  }
  // Parity is adjusted on libcrypto's first 24 bytes only, since the provider's IV is compared
  // exactly as derived.
  VOK_BENCH_REQUIRE(state, got == withOddParity(libcryptoPKCS12(EVP_sha1()), kDES3KeyLength));
  for (auto _ : state) {
    auto gen = providerPKCS12(password);
    VOKKRYKey key = gen->generateKey();
    benchmark::DoNotOptimize(key.getKeyBlob().getValue());
  }
}

void BM_LibcryptoPKCS12_DES3(benchmark::State& state) {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  VOK_BENCH_REQUIRE(state, md != nullptr && !libcryptoPKCS12(md).empty());
  for (auto _ : state) {
    Bytes out = libcryptoPKCS12(md);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_MD_free(md);
}

// At thousands of hash iterations per call, milliseconds keep the printed times readable; both
// sides of a pair use the same unit.
BENCHMARK(BM_LibcryptoPBKDF2_SHA256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProviderPBKDF2_SHA256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcryptoPKCS12_DES3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProviderPKCS12_DES3)->Unit(benchmark::kMillisecond);

}  // namespace

// Each entry names the provider's benchmark before libcrypto's. The strings must equal the
// registered function names, and the targets in the labels are text only.
int main(int argc, char** argv) {
  return vokbench::run(argc, argv,
                       {{"PBKDF2-HMAC-SHA-256, 10,000 iterations (target 1.05)", "BM_ProviderPBKDF2_SHA256",
                         "BM_LibcryptoPBKDF2_SHA256"},
                        {"PKCS#12 SHA-1 key and IV, 2,048 iterations (target 1.1)", "BM_ProviderPKCS12_DES3",
                         "BM_LibcryptoPKCS12_DES3"}});
}
