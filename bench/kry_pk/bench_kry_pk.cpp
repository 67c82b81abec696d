// bench_kry_pk: RSA-2048 PKCS#1 v1.5 encryption and decryption and P-256
// ECDH through the provider's factory objects, against libcrypto called
// directly with its keys parsed once and its contexts reused, on the same
// keys and input. The repetitions of all benchmarks run interleaved; the
// medians' ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "voklibrarymanager.h"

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

// The P-256 PKCS#8 key whose SEC 1 record names its curve, as the provider
// reads EC private keys.
Bytes ecPkcs8(EVP_PKEY* k) {
  const Bytes p256 = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
  const Bytes ecPublicKey = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
  // The PKCS#8 layout is built by hand from the inside out: version 0, then the algorithm
  // identifier with the curve as its parameter, then the SEC 1 record inside an OCTET STRING.
  // Using the type-specific encoding for the inner record is what keeps the curve name in it.
  return der(0x30, Bytes{0x02, 0x01, 0x00} + der(0x30, ecPublicKey + p256) + der(0x04, encoded(k, "type-specific")));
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

// Holds the keys, inputs, expected answers and prepared objects that the six benchmarks share, so
// both sides of a pair work on the same material and setup stays out of the timed loops.
struct Fixture {
  void* library = nullptr;
  std::unique_ptr<VOKKRYAlgorithmFactory> factory;
  EVP_PKEY* rsa = nullptr;
  EVP_PKEY* ecOwn = nullptr;
  EVP_PKEY* ecPeer = nullptr;
  // PKCS#1 v1.5 needs at least 11 bytes of padding, so a 2048-bit key takes at most 256 - 11 = 245
  // bytes of message; 32 fits well within that.
  Bytes message = Bytes(32, 0x5a);
  Bytes ciphertext;
  // The P-256 secret as libcrypto derives it; both ECDH benchmarks compare their first answer with
  // it.
  Bytes secret;
  std::unique_ptr<VOKKRYEncryptionAlgorithm> encrypt;
  std::unique_ptr<VOKKRYDecryptionAlgorithm> decrypt;
  std::unique_ptr<VOKKRYPublicKeyComputeAlgorithm> agree;
  std::unique_ptr<VOKKRYKey> ecOwnKey, ecPeerKey;
  EVP_PKEY_CTX* libEncrypt = nullptr;
  EVP_PKEY_CTX* libDecrypt = nullptr;
  EVP_PKEY_CTX* libDerive = nullptr;

  Fixture() {
    // RTLD_NOW binds the library's symbols at load time, so no lazy binding falls into a measured
    // call. RTLD_LOCAL keeps them from resolving symbols of libraries loaded later.
    library = dlopen((std::string(VOK_LIB_DIR) + "/libvok8kjem_64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    VOKLibraryEntry entry = library ? VOKLibraryManager::getLibEntry(VOKString("vok8kjem")) : nullptr;
    // Leaving here keeps the algorithm pointers null, which ready() reports and the provider
    // benchmarks turn into an error.
    if (entry == nullptr) return;
    VOKKRYAttachInfo::JEM standard(false, false, false, 0, 0, 0, false, nullptr, nullptr, false, false);
    factory.reset(static_cast<VOKKRYAlgorithmFactory*>(entry(&standard)));

    rsa = generate("RSA", nullptr, 2048);
    encrypt.reset(factory->make_RSAPKCS_EncryptionAlgorithm(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, publicDer(rsa))));
    decrypt.reset(factory->make_RSAPKCS_DecryptionAlgorithm(
        hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, encoded(rsa, "PrivateKeyInfo"))));
    libEncrypt = EVP_PKEY_CTX_new_from_pkey(nullptr, rsa, nullptr);
    // Initialisation and padding are done once, in this order, since padding can be set only on a
    // context that has its operation. The benchmarks then repeat just the operation itself.
    EVP_PKEY_encrypt_init(libEncrypt);
    EVP_PKEY_CTX_set_rsa_padding(libEncrypt, RSA_PKCS1_PADDING);
    libDecrypt = EVP_PKEY_CTX_new_from_pkey(nullptr, rsa, nullptr);
    EVP_PKEY_decrypt_init(libDecrypt);
    EVP_PKEY_CTX_set_rsa_padding(libDecrypt, RSA_PKCS1_PADDING);
    // RSA output is as long as the modulus: 2048 / 8 = 256 bytes. n goes in as the room available
    // and comes back as the length written.
    ciphertext.resize(256);
    size_t n = ciphertext.size();
    EVP_PKEY_encrypt(libEncrypt, ciphertext.data(), &n, message.data(), message.size());
    ciphertext.resize(n);

    ecOwn = generate("EC", "P-256", 0);
    ecPeer = generate("EC", "P-256", 0);
    ecOwnKey = std::make_unique<VOKKRYKey>(hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_EC, ecPkcs8(ecOwn)));
    ecPeerKey = std::make_unique<VOKKRYKey>(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC, publicDer(ecPeer)));
    // The agreement object is built on the peer's public key and receives the own private key with
    // each computeKey call. The libcrypto context below is the reverse: it is made on the own key
    // and then told its peer.
    agree.reset(factory->make_ECDH_PublicKeyComputeAlgorithm(*ecPeerKey));
    libDerive = EVP_PKEY_CTX_new_from_pkey(nullptr, ecOwn, nullptr);
    EVP_PKEY_derive_init(libDerive);
    EVP_PKEY_derive_set_peer(libDerive, ecPeer);
    // The raw ECDH secret is the x coordinate of the shared point, 256 / 8 = 32 bytes on P-256.
    secret.resize(32);
    n = secret.size();
    EVP_PKEY_derive(libDerive, secret.data(), &n);
  }
  // Covers the provider's three algorithm objects only; it says nothing about the libcrypto
  // contexts, whose benchmarks test the result of a first call instead.
  bool ready() const { return encrypt && decrypt && agree; }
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
  if (!f.ready()) return s.SkipWithError("provider objects not made");
  const VOKASNCBuffer in(f.message.data(), static_cast<unsigned>(f.message.size()));
  // The padding is random, so two encryptions of one message differ and there is no expected
  // ciphertext to compare with. The check is therefore on the length alone.
  if (f.encrypt->encryptData(in).getLength() != 256) return s.SkipWithError("encryption failed");
  // The returned buffer is a temporary that lives to the end of the statement, so its creation and
  // release are part of the measured time.
  for (auto _ : s) benchmark::DoNotOptimize(f.encrypt->encryptData(in).getValue());
}

void Libcrypto_RsaEncrypt(benchmark::State& s) {
  Fixture& f = fx();
  unsigned char out[256];
  size_t n = sizeof out;
  if (EVP_PKEY_encrypt(f.libEncrypt, out, &n, f.message.data(), f.message.size()) != 1)
    return s.SkipWithError("encryption failed");
  for (auto _ : s) {
    n = sizeof out;
    EVP_PKEY_encrypt(f.libEncrypt, out, &n, f.message.data(), f.message.size());
    benchmark::DoNotOptimize(out);
  }
}

void Provider_RsaDecrypt(benchmark::State& s) {
  Fixture& f = fx();
  if (!f.ready()) return s.SkipWithError("provider objects not made");
  const VOKASNCBuffer in(f.ciphertext.data(), static_cast<unsigned>(f.ciphertext.size()));
  // Unlike encryption, decryption has one right answer, so the whole plaintext is compared.
  if (!same(f.decrypt->decryptData(in), f.message)) return s.SkipWithError("decryption failed");
  for (auto _ : s) benchmark::DoNotOptimize(f.decrypt->decryptData(in).getValue());
}

void Libcrypto_RsaDecrypt(benchmark::State& s) {
  Fixture& f = fx();
  unsigned char out[256];
  size_t n = sizeof out;
  // The output is compared only after the call has succeeded, as n is meaningful only then.
  if (EVP_PKEY_decrypt(f.libDecrypt, out, &n, f.ciphertext.data(), f.ciphertext.size()) != 1 ||
      Bytes(out, out + n) != f.message)
    return s.SkipWithError("decryption failed");
  for (auto _ : s) {
    // The previous call left n at the plaintext length, 32. Without the reset the next call would
    // be told it has 32 bytes of room instead of 256.
    n = sizeof out;
    EVP_PKEY_decrypt(f.libDecrypt, out, &n, f.ciphertext.data(), f.ciphertext.size());
    benchmark::DoNotOptimize(out);
  }
}

void Provider_EcdhP256(benchmark::State& s) {
  Fixture& f = fx();
  if (!f.ready()) return s.SkipWithError("provider objects not made");
  // An agreement of the wrong length or value stops the benchmark here, so a fast wrong answer
  // never yields a time.
  if (!same(f.agree->computeKey(*f.ecOwnKey).getKeyBlob(), f.secret)) return s.SkipWithError("agreement failed");
  for (auto _ : s) benchmark::DoNotOptimize(f.agree->computeKey(*f.ecOwnKey).getKeyBlob().getValue());
}

void Libcrypto_EcdhP256(benchmark::State& s) {
  Fixture& f = fx();
  unsigned char out[32];
  size_t n = sizeof out;
  // This context also produced f.secret, so the check shows that it gives the same answer when
  // reused.
  if (EVP_PKEY_derive(f.libDerive, out, &n) != 1 || Bytes(out, out + n) != f.secret)
    return s.SkipWithError("agreement failed");
  for (auto _ : s) {
    n = sizeof out;
    EVP_PKEY_derive(f.libDerive, out, &n);
    benchmark::DoNotOptimize(out);
  }
}

// The names carry meaning: Medians pairs Provider_X with Libcrypto_X by the text after the prefix,
// so a new pair must keep both prefixes and share one suffix.
BENCHMARK(Provider_RsaEncrypt)->Repetitions(kRepetitions);
BENCHMARK(Libcrypto_RsaEncrypt)->Repetitions(kRepetitions);
BENCHMARK(Provider_RsaDecrypt)->Repetitions(kRepetitions);
BENCHMARK(Libcrypto_RsaDecrypt)->Repetitions(kRepetitions);
BENCHMARK(Provider_EcdhP256)->Repetitions(kRepetitions);
BENCHMARK(Libcrypto_EcdhP256)->Repetitions(kRepetitions);

// Medians collects the median time of every benchmark and prints provider
// over libcrypto for each pair.
class Medians : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Repeated benchmarks report single runs as well as mean, median and deviation; only the
      // median is kept. The function name is the key because the full run name also carries a
      // repetitions suffix.
      if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    // Passing the runs on keeps the usual console table; without it only the ratios would appear.
    ConsoleReporter::ReportRuns(runs);
  }
  void Print() const {
    for (const auto& [name, t] : times_) {
      // Walking the provider entries alone gives each pair one line, in alphabetical order of the
      // names.
      if (name.rfind("Provider_", 0) != 0) continue;
      // "Provider_" is 9 characters long, so Provider_RsaEncrypt looks up Libcrypto_RsaEncrypt.
      // Medians of 1050 and 1000 print as 1.050.
      auto other = times_.find("Libcrypto_" + name.substr(9));
      // A partner is missing when it was filtered out on the command line or ended in an error;
      // the pair is then left out, and a zero time is never divided by.
      if (other == times_.end() || other->second <= 0) continue;
      std::printf("median ratio %-12s provider / libcrypto = %.3f\n", name.substr(9).c_str(), t / other->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Interleaved repetitions spread a busy machine's disturbance over every
  // benchmark alike; a flag given on the command line comes later and wins.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  // Position 1 is right behind the program name and ahead of the user's flags, which is what lets
  // those override it.
  args.insert(args.begin() + 1, interleave);
  // The count is taken before the null terminator is added, so the terminator is not counted as an
  // argument, just as with argc and argv.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  Medians reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The medians exist only once the runs are finished, so printing has to follow them.
  reporter.Print();
  benchmark::Shutdown();
  return 0;
}
