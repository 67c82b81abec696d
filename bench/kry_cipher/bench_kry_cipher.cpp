// bench_kry_cipher: AES-128-CBC, AES-256-GCM, ChaCha20-Poly1305 and
// AES-128-CCM one-shots through the factory's objects against libcrypto's EVP
// with the cipher fetched once, the context reused and the key schedule kept
// (each message restarts with its IV or nonce only), on 64 B, 16 KiB and
// 1 MiB. The provider wipes the plaintext a decryption returns; the large
// decryptions are timed once more on the libcrypto side with the same wipe
// of its output, the floor of that pair. Each side's result is checked
// against the other before timing. Prints the ratios of the medians after
// the runs; a ratio is never a pass or fail.
#include "bench_ratio.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_provider_loader.h"
#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "vokkrykey.h"
#include "voklibrarymanager.h"

namespace {

using Bytes = std::vector<unsigned char>;

// CIPHER_PAIR picks these by index while pairs() loops over them, so a further size must also be
// added to the macro or its pairs find no runs.
constexpr int64_t kSizes[] = {64, 16 << 10, 1 << 20};
constexpr size_t kTagLength = 16;

VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }

enum class Mode { kCbc, kGcm, kChaCha, kCcm };

struct Setup {
  const char* cipher;
  size_t keyLength;
  size_t ivLength;
};

// Gives the name for EVP_CIPHER_fetch with the key and IV lengths in bytes. inputs() sizes the key
// and IV from it, so both sides of a pair use the same lengths.
Setup setupOf(Mode m) {
  switch (m) {
    case Mode::kCbc: return {"AES-128-CBC", 16, 16};
    case Mode::kGcm: return {"AES-256-GCM", 32, 12};
    case Mode::kChaCha: return {"ChaCha20-Poly1305", 32, 12};
    case Mode::kCcm: return {"AES-128-CCM", 16, 12};
  }
  return {"", 0, 0};
}

// Libcrypto is the careful EVP user: one fetched cipher and one context for
// every message, keyed once; each message restarts with its IV or nonce
// under the kept key schedule.
class Libcrypto {
 public:
  Libcrypto(Mode mode, const Bytes& key, bool encrypt)
      : m_mode(mode), m_key(key), m_encrypt(encrypt),
        m_cipher(EVP_CIPHER_fetch(nullptr, setupOf(mode).cipher, nullptr)), m_ctx(EVP_CIPHER_CTX_new()) {
    // Selects the cipher and direction without a key or IV, because CCM's lengths must be set
    // before the key arrives.
    m_ok = m_cipher && m_ctx && EVP_CipherInit_ex2(m_ctx, m_cipher, nullptr, nullptr, encrypt, nullptr);
    if (m_ok && mode == Mode::kCcm) {
      // A null tag pointer sets the tag length alone. The 12 matches the nonce length in setupOf;
      // CCM then has 15 - 12 = 3 bytes for the message length, enough for messages below 16 MiB.
      m_ok = EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) > 0 &&
             EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_SET_TAG, kTagLength, nullptr) > 0;
    }
    m_keyed = false;
  }
  ~Libcrypto() {
    EVP_CIPHER_CTX_free(m_ctx);
    EVP_CIPHER_free(m_cipher);
  }
  // The object owns its cipher and context, so a copy would free them a second time.
  Libcrypto(const Libcrypto&) = delete;
  Libcrypto& operator=(const Libcrypto&) = delete;

  // run processes one message into |out| (sized by the caller); returns the
  // byte count or -1.
  long run(const Bytes& iv, const Bytes& in, Bytes& out) {
    if (!m_ok) return -1;
    const bool aead = m_mode != Mode::kCbc;
    const bool rekey = !m_keyed;
    size_t body = in.size();
    if (aead && !m_encrypt) body -= kTagLength;
    if (m_mode == Mode::kCcm && !m_encrypt &&
        EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_SET_TAG, kTagLength,
                            const_cast<unsigned char*>(in.data() + body)) <= 0)
      return -1;
    if (!EVP_CipherInit_ex2(m_ctx, nullptr, rekey ? m_key.data() : nullptr, iv.data(), m_encrypt, nullptr))
      return -1;
    m_keyed = true;
    int n = 0, f = 0;
    if (m_mode == Mode::kCcm && !EVP_CipherUpdate(m_ctx, nullptr, &n, nullptr, static_cast<int>(body))) return -1;
    if (!EVP_CipherUpdate(m_ctx, out.data(), &n, in.data(), static_cast<int>(body))) return -1;
    if (aead && !m_encrypt && m_mode != Mode::kCcm &&
        EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_SET_TAG, kTagLength, const_cast<unsigned char*>(in.data() + body)) <= 0)
      return -1;
    if (m_mode != Mode::kCcm && !EVP_CipherFinal_ex(m_ctx, out.data() + n, &f)) return -1;
    if (aead && m_encrypt) {
      if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_GET_TAG, kTagLength, out.data() + n + f) <= 0) return -1;
      f += static_cast<int>(kTagLength);
    }
    return n + f;
  }

 private:
  Mode m_mode;
  Bytes m_key;
  bool m_encrypt;
  EVP_CIPHER* m_cipher;
  EVP_CIPHER_CTX* m_ctx;
  bool m_ok = false;
  bool m_keyed = false;
};

// ChaCha20 keys carry their own algorithm name; the other three modes use AES keys.
VOKKRYKey keyOf(Mode m, const Bytes& key) {
  return VOKKRYKey(VOKKRYKey::TYPE_SECRET, m == Mode::kChaCha ? VOKKRYKey::ALGORITHM_CHACHA20 : VOKKRYKey::ALGORITHM_AES,
                   VOKKRYKey::FORMAT_RAW, view(key));
}

// The provider's one-shot of |mode| in one direction, made once per run.
struct ProviderSide {
  // Either the CBC pair or the AEAD pair is filled, depending on the mode, and run() tells them
  // apart by cbcEnc.
  std::unique_ptr<VOKKRYEncryptionAlgorithm> cbcEnc;
  std::unique_ptr<VOKKRYDecryptionAlgorithm> cbcDec;
  std::unique_ptr<VOKKRYAEADEncryptionAlgorithm> aeadEnc;
  std::unique_ptr<VOKKRYAEADDecryptionAlgorithm> aeadDec;

  ProviderSide(Mode mode, const Bytes& key, const Bytes& iv) {
    // The factory is dereferenced without a test, so the caller must have checked that the
    // provider loaded, as providerBench does.
    VOKKRYAlgorithmFactory& f = *vokbench::provider().factory;
    VOKKRYKey k = keyOf(mode, key);
    switch (mode) {
      case Mode::kCbc:
        cbcEnc.reset(f.make_AESCBC_EncryptionAlgorithm(k, view(iv), true));
        cbcDec.reset(f.make_AESCBC_DecryptionAlgorithm(k, view(iv), true));
        break;
      case Mode::kGcm:
        aeadEnc.reset(f.make_AESGCM_EncryptionAlgorithm(k, view(iv), true));
        aeadDec.reset(f.make_AESGCM_DecryptionAlgorithm(k, view(iv), true));
        break;
      case Mode::kChaCha:
        aeadEnc.reset(f.make_CHACHA20POLY1305_EncryptionAlgorithm(k, VOKASNCBuffer(), false));
        aeadDec.reset(f.make_CHACHA20POLY1305_DecryptionAlgorithm(k, VOKASNCBuffer(), false));
        break;
      case Mode::kCcm:
        aeadEnc.reset(f.make_AESCCM_EncryptionAlgorithm(k, kTagLength));
        aeadDec.reset(f.make_AESCCM_DecryptionAlgorithm(k, kTagLength));
        break;
    }
  }
  VOKBuffer run(bool encrypt, const Bytes& iv, const Bytes& in) {
    // The CBC objects received their IV when they were made, so the iv argument has no effect in
    // this branch. The AEAD objects take it with each message.
    if (cbcEnc) return encrypt ? cbcEnc->encryptData(view(in)) : cbcDec->decryptData(view(in));
    return encrypt ? aeadEnc->encryptData(view(iv), view(in), VOKASNCBuffer())
                   : aeadDec->decryptData(view(iv), view(in), VOKASNCBuffer());
  }
};

struct Inputs {
  Bytes key, iv, plain, sealed;
};

// inputs makes the message and its sealed form (by libcrypto), or fails.
bool inputs(Mode mode, size_t size, Inputs* in) {
  Setup s = setupOf(mode);
  in->key.assign(s.keyLength, 0x3c);
  in->iv.assign(s.ivLength, 0x5a);
  in->plain.assign(size, 0xa5);
  Libcrypto enc(mode, in->key, true);
  // The 32 spare bytes cover the padding block or the tag, 16 bytes in either case. The buffer is
  // cut to the real length below, since the decrypt runs find the tag at its end.
  in->sealed.assign(size + 32, 0);
  long n = enc.run(in->iv, in->plain, in->sealed);
  if (n < 0) return false;
  in->sealed.resize(static_cast<size_t>(n));
  return true;
}

void providerBench(benchmark::State& state, Mode mode, bool encrypt) {
  Inputs in;
  // The factory is tested before ProviderSide is built, because its constructor uses it.
  VOK_BENCH_REQUIRE(state, vokbench::provider().factory && inputs(mode, static_cast<size_t>(state.range(0)), &in));
  ProviderSide side(mode, in.key, in.iv);
  // Encryption turns plain into sealed and decryption does the reverse. As libcrypto made sealed,
  // the comparison below checks the provider against it in both directions.
  const Bytes& input = encrypt ? in.plain : in.sealed;
  const Bytes& want = encrypt ? in.sealed : in.plain;
  try {
    VOK_BENCH_REQUIRE(state, bytesOf(side.run(encrypt, in.iv, input)) == want);
    for (auto _ : state) {
      // The provider returns a new buffer for each message, and its release at the end of the
      // iteration is timed too. The libcrypto side writes into one buffer allocated beforehand.
      VOKBuffer out = side.run(encrypt, in.iv, input);
      benchmark::DoNotOptimize(out.getValue());
    }
  } catch (const VOKException&) {
    // The error reaches TimesReporter, which leaves this run out of the ratios and makes the
    // program exit with 1.
    state.SkipWithError("provider call failed");
    return;
  }
  // Counts the plaintext size in both directions, so padding and tag do not raise the throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// |wipe| clears the output after each message, as the provider's release of
// a decryption result does.
void libcryptoBench(benchmark::State& state, Mode mode, bool encrypt, bool wipe = false) {
  Inputs in;
  VOK_BENCH_REQUIRE(state, inputs(mode, static_cast<size_t>(state.range(0)), &in));
  Libcrypto lc(mode, in.key, encrypt);
  const Bytes& input = encrypt ? in.plain : in.sealed;
  const Bytes& want = encrypt ? in.sealed : in.plain;
  Bytes out(input.size() + 32);
  // The first message keys the context, the second restarts it: both are
  // checked before the loop times the second kind.
  for (int check = 0; check < 2; ++check) {
    long n = lc.run(in.iv, input, out);
    VOK_BENCH_REQUIRE(state, n >= 0 && Bytes(out.begin(), out.begin() + n) == want);
  }
  for (auto _ : state) {
    const long n = lc.run(in.iv, input, out);
    // The host's own wipe of a sensitive buffer, so that the floor is the
    // same work the provider does.
    if (wipe && n > 0) explicit_bzero(out.data(), static_cast<size_t>(n));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

#define CIPHER_PAIR(tag, mode)                                                                          \
  void BM_Provider##tag##Encrypt(benchmark::State& s) { providerBench(s, mode, true); }                \
  void BM_Libcrypto##tag##Encrypt(benchmark::State& s) { libcryptoBench(s, mode, true); }              \
  void BM_Provider##tag##Decrypt(benchmark::State& s) { providerBench(s, mode, false); }               \
  void BM_Libcrypto##tag##Decrypt(benchmark::State& s) { libcryptoBench(s, mode, false); }             \
  void BM_LibcryptoWiped##tag##Decrypt(benchmark::State& s) { libcryptoBench(s, mode, false, true); }  \
  BENCHMARK(BM_Provider##tag##Encrypt)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]); \
  BENCHMARK(BM_Libcrypto##tag##Encrypt)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]); \
  BENCHMARK(BM_Provider##tag##Decrypt)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]); \
  BENCHMARK(BM_Libcrypto##tag##Decrypt)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]); \
  BENCHMARK(BM_LibcryptoWiped##tag##Decrypt)->Arg(kSizes[1])->Arg(kSizes[2]);

CIPHER_PAIR(AES128CBC, Mode::kCbc)
CIPHER_PAIR(AES256GCM, Mode::kGcm)
CIPHER_PAIR(ChaCha20Poly1305, Mode::kChaCha)
CIPHER_PAIR(AES128CCM, Mode::kCcm)

std::vector<vokbench::Pair> pairs() {
  std::vector<vokbench::Pair> p;
  for (const char* tag : {"AES128CBC", "AES256GCM", "ChaCha20Poly1305", "AES128CCM"}) {
    for (const char* dir : {"Encrypt", "Decrypt"}) {
      for (int64_t size : kSizes) {
        const std::string suffix = std::string(tag) + dir + "/" + std::to_string(size);
        p.push_back({"provider / libcrypto " + suffix, "BM_Provider" + suffix, "BM_Libcrypto" + suffix});
        if (std::string(dir) == "Decrypt" && size != kSizes[0]) {
          p.push_back({"provider / libcrypto+wipe " + suffix, "BM_Provider" + suffix, "BM_LibcryptoWiped" + suffix});
        }
      }
    }
  }
  return p;
}

}  // namespace

// Runs five repetitions in place of the default nine, unless a command-line flag sets another
// number.
int main(int argc, char** argv) { return vokbench::run(argc, argv, pairs(), 5); }
