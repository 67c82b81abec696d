// The engine's signature readers and RSA unpadding on hostile bytes. Keys are
// made once; each run hands the fuzzer's bytes (alone, or laid over a valid
// signature so that near-valid encodings are reached) to one reader:
// - ECDSA, DSA, RSA PKCS#1 v1.5 and PSS verification answer 0 or 1, never an
//   error (the key and context are sound), and 1 for an RSA PKCS#1 v1.5
//   signature only when it is the one valid signature;
// - PKCS#1 type-2 (decryption) and type-1 (signature recovery) unpadding
//   agree with the padding read here from the bare RSA operation, and never
//   write past the modulus length (buffers are allocated to exactly that).
#include "fuzz_engine.h"

using namespace vokfuzz;

namespace {

struct Keys {
  JEM_CTX* ctx;
  JEM_RSA* rsa = nullptr;
  JEM_EVP_PKEY* rsaKey = nullptr;
  JEM_EVP_PKEY* dsaKey = nullptr;
  JEM_EC_KEY* ec = nullptr;
  const JEM_EVP_MD* sha256 = nullptr;
  int k = 0;  // modulus bytes
  Bytes pkcs1Sig, pssSig, dsaSig, ecSig;
  Bytes msg{'f', 'u', 'z', 'z'};
  unsigned char digest[32];
};

Bytes digest_sign(const Keys& K, JEM_EVP_PKEY* key, bool pss) {
  JEM_EVP_MD_CTX* m = JEM_EVP_MD_CTX_new(K.ctx);
  JEM_EVP_PKEY_CTX* p = nullptr;
  check(JEM_EVP_DigestSignInit(K.ctx, m, &p, K.sha256, nullptr, key) == 1);
  if (pss) check(JEM_EVP_PKEY_CTX_ctrl(K.ctx, p, 6, -1, JEM_EVP_PKEY_CTRL_RSA_PADDING, 6, nullptr) == 1);
  check(JEM_EVP_DigestUpdate(K.ctx, m, K.msg.data(), K.msg.size()) == 1);
  size_t n = 0;
  check(JEM_EVP_DigestSignFinal(K.ctx, m, nullptr, &n) == 1);
  Bytes sig(n);
  check(JEM_EVP_DigestSignFinal(K.ctx, m, sig.data(), &n) == 1);
  sig.resize(n);
  JEM_EVP_MD_CTX_free(K.ctx, m);
  return sig;
}

int digest_verify(const Keys& K, JEM_EVP_PKEY* key, bool pss, const Bytes& sig) {
  JEM_EVP_MD_CTX* m = JEM_EVP_MD_CTX_new(K.ctx);
  JEM_EVP_PKEY_CTX* p = nullptr;
  check(JEM_EVP_DigestVerifyInit(K.ctx, m, &p, K.sha256, nullptr, key) == 1);
  if (pss) {
    check(JEM_EVP_PKEY_CTX_ctrl(K.ctx, p, 6, -1, JEM_EVP_PKEY_CTRL_RSA_PADDING, 6, nullptr) == 1);
    check(JEM_EVP_PKEY_CTX_ctrl(K.ctx, p, 6, -1, JEM_EVP_PKEY_CTRL_RSA_PSS_SALTLEN, -2, nullptr) == 1);
  }
  check(JEM_EVP_DigestUpdate(K.ctx, m, K.msg.data(), K.msg.size()) == 1);
  int r = JEM_EVP_DigestVerifyFinal(K.ctx, m, sig.data(), sig.size());
  JEM_EVP_MD_CTX_free(K.ctx, m);
  return r;
}

const Keys& keys() {
  static Keys K = [] {
    Keys k{engine()};
    JEM_CTX* c = k.ctx;
    k.sha256 = JEM_EVP_get_digestbyname(c, "SHA256");
    k.rsa = JEM_RSA_generate_key(c, 1024, 65537, nullptr, nullptr);
    check(k.sha256 != nullptr && k.rsa != nullptr);
    Bytes der(static_cast<size_t>(JEM_i2d_RSAPrivateKey(c, k.rsa, nullptr)));
    unsigned char* w = der.data();
    check(JEM_i2d_RSAPrivateKey(c, k.rsa, &w) == static_cast<int>(der.size()));
    const unsigned char* r = der.data();
    k.rsaKey = JEM_d2i_PrivateKey(c, JEM_EVP_PKEY_RSA, nullptr, &r, static_cast<long>(der.size()));
    check(k.rsaKey != nullptr);
    k.k = JEM_EVP_PKEY_size(c, k.rsaKey);
    const unsigned char seed[8] = {7};
    JEM_DSA* dsa = JEM_DSA_generate_parameters(c, 1024, seed, 8, nullptr, nullptr, nullptr, nullptr);
    check(dsa != nullptr && JEM_DSA_generate_key(c, dsa) == 1);
    k.dsaKey = JEM_EVP_PKEY_new(c);
    check(JEM_EVP_PKEY_set1_DSA(c, k.dsaKey, dsa) == 1);
    JEM_DSA_free(c, dsa);
    k.ec = p256_key(c, true);
    for (int i = 0; i < 32; ++i) k.digest[i] = static_cast<unsigned char>(i * 5);
    k.pkcs1Sig = digest_sign(k, k.rsaKey, false);
    k.pssSig = digest_sign(k, k.rsaKey, true);
    k.dsaSig = digest_sign(k, k.dsaKey, false);
    Bytes es(static_cast<size_t>(JEM_ECDSA_size(c, k.ec)));
    unsigned int el = static_cast<unsigned int>(es.size());
    check(JEM_ECDSA_sign(c, 0, k.digest, 32, es.data(), &el, k.ec) == 1);
    es.resize(el);
    k.ecSig = es;
    drain(c);
    return k;
  }();
  return K;
}

// overlay XORs the fuzzer's bytes over |base|, or takes them alone.
Bytes overlay(const Bytes& base, const Bytes& fuzz, bool over) {
  if (!over) return fuzz;
  Bytes out = base;
  for (size_t i = 0; i < fuzz.size() && i < out.size(); ++i) out[i] ^= fuzz[i];
  if (fuzz.size() > out.size()) out.insert(out.end(), fuzz.begin() + out.size(), fuzz.end());
  return out;
}

// unpadded reads PKCS#1 v1.5 padding of block type |bt| from the bare
// operation's result |em|: the message, or false.
bool unpadded(const Bytes& em, int bt, Bytes* m) {
  if (em.size() < 11 || em[0] != 0 || em[1] != bt) return false;
  size_t i = 2;
  for (; i < em.size(); ++i) {
    if (em[i] == 0) break;
    if (bt == 1 && em[i] != 0xff) return false;
  }
  if (i == em.size() || i < 10) return false;
  m->assign(em.begin() + static_cast<long>(i) + 1, em.end());
  return true;
}

void rsa_unpad(const Keys& K, const Bytes& fuzz, bool over, bool decrypt) {
  JEM_CTX* c = K.ctx;
  const size_t k = static_cast<size_t>(K.k);
  // A value below the modulus: the top byte cleared.
  Bytes in = overlay(K.pkcs1Sig, fuzz, over);
  in.resize(k, 0);
  in[0] = 0;
  Bytes raw(k), out(k);
  int rr = decrypt ? JEM_RSA_private_decrypt(c, static_cast<int>(k), in.data(), raw.data(), K.rsa, JEM_RSA_NO_PADDING)
                   : JEM_RSA_public_decrypt(c, static_cast<int>(k), in.data(), raw.data(), K.rsa, JEM_RSA_NO_PADDING);
  check(rr == static_cast<int>(k));
  int r = decrypt ? JEM_RSA_private_decrypt(c, static_cast<int>(k), in.data(), out.data(), K.rsa, JEM_RSA_PKCS1_PADDING)
                  : JEM_RSA_public_decrypt(c, static_cast<int>(k), in.data(), out.data(), K.rsa, JEM_RSA_PKCS1_PADDING);
  Bytes want;
  bool valid = unpadded(raw, decrypt ? 2 : 1, &want);
  check(r >= -1 && r <= static_cast<int>(k) - 11);
  check(valid == (r >= 0));
  if (valid) check(Bytes(out.begin(), out.begin() + r) == want);
  if (decrypt) {
    Bytes out2(k);
    int r2 = JEM_EVP_PKEY_decrypt(c, out2.data(), in.data(), static_cast<int>(k), K.rsaKey);
    check(r2 == r);
    if (valid) check(out2 == out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const Keys& K = keys();
  JEM_CTX* c = K.ctx;
  Input in(data, size);
  const uint8_t pick = in.byte();
  const bool over = pick & 0x80;
  Bytes fuzz = in.rest();
  switch (pick % 6) {
    case 0: {
      Bytes sig = overlay(K.pkcs1Sig, fuzz, over);
      int r = digest_verify(K, K.rsaKey, false, sig);
      check(r == 0 || r == 1);
      check((r == 1) == (sig == K.pkcs1Sig));
      break;
    }
    case 1: {
      int r = digest_verify(K, K.rsaKey, true, overlay(K.pssSig, fuzz, over));
      check(r == 0 || r == 1);
      break;
    }
    case 2: {
      Bytes sig = overlay(K.dsaSig, fuzz, over);
      int r = digest_verify(K, K.dsaKey, false, sig);
      check(r == 0 || r == 1);
      break;
    }
    case 3: {
      Bytes sig = overlay(K.ecSig, fuzz, over);
      int r = JEM_ECDSA_verify(c, 0, K.digest, 32, sig.data(), static_cast<int>(sig.size()), K.ec);
      check(r == 0 || r == 1);
      if (sig == K.ecSig) check(r == 1);
      break;
    }
    case 4: rsa_unpad(K, fuzz, over, true); break;
    default: rsa_unpad(K, fuzz, over, false); break;
  }
  drain(c);
  return 0;
}
