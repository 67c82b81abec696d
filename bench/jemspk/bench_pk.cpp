// RSA-2048 and ECDSA P-256 signing and verification and X25519 agreement,
// through the engine and through libcrypto directly with objects prepared
// once, on the same input. Prints engine / libcrypto ratios of medians.
#include "bench_ratio.h"
#include "jem.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Holds the keys, contexts and signatures the benchmarks share. The engine generates the RSA and
// EC keys, and libcrypto receives them through their DER encoding, so both sides work with the
// same private keys. The constructor's order matters: the signatures need the keys and the digest,
// and these need the engine context.
struct Fixture {
  JEM_CTX* ctx = nullptr;
  // Engine objects.
  JEM_EVP_PKEY* rsa = nullptr;
  JEM_EC_KEY* ec = nullptr;
  // Already holds its own key and the peer's, so a derive call needs nothing but an output buffer.
  JEM_EVP_PKEY_CTX* x_derive = nullptr;
  const JEM_EVP_MD* sha256 = nullptr;
  // libcrypto objects, from the same keys.
  EVP_PKEY* o_rsa = nullptr;
  EVP_PKEY* o_ec = nullptr;
  EVP_PKEY_CTX* o_rsa_sign = nullptr;
  EVP_PKEY_CTX* o_rsa_verify = nullptr;
  EVP_PKEY_CTX* o_ec_sign = nullptr;
  EVP_PKEY_CTX* o_ec_verify = nullptr;
  EVP_PKEY_CTX* o_x_derive = nullptr;
  EVP_MD* o_sha256 = nullptr;
  Bytes msg = Bytes(64, 0x61);
  // The RSA signature is made by libcrypto and the ECDSA one by the engine. Both sides verify
  // both, so each pair of verify benchmarks includes a check across the two implementations.
  Bytes rsa_sig, ec_sig, digest;

  Fixture() {
    JEMStatus st{};
    ctx = JEM_Init(&st, nullptr);
    JEM_SetValue(ctx, &st, JEM_FIPS_APPROVED_MODE, "off");
    JEM_Attach(ctx, &st);
    sha256 = JEM_EVP_get_digestbyname(ctx, "SHA256");
    o_sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);

    JEM_RSA* r = JEM_RSA_generate_key(ctx, 2048, 65537, nullptr, nullptr);
    // With a null output the call returns just the encoded length, which sizes the buffer for the
    // second call.
    int n = JEM_i2d_RSAPrivateKey(ctx, r, nullptr);
    Bytes der(static_cast<size_t>(n));
    // The encoder advances the pointer it is given, so it gets a copy and der.data() remains the
    // start.
    unsigned char* w = der.data();
    JEM_i2d_RSAPrivateKey(ctx, r, &w);
    JEM_RSA_free(ctx, r);
    const unsigned char* p = der.data();
    rsa = JEM_d2i_PrivateKey(ctx, JEM_EVP_PKEY_RSA, nullptr, &p, n);
    // Parsing moved p past the key, so it goes back to the start before libcrypto reads the same
    // bytes.
    p = der.data();
    o_rsa = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, n);
    // Signing and verifying have separate contexts because a context is initialised for one
    // operation at a time. Padding and digest are set after the init call, since they apply to the
    // operation it selects.
    o_rsa_sign = EVP_PKEY_CTX_new(o_rsa, nullptr);
    EVP_PKEY_sign_init(o_rsa_sign);
    EVP_PKEY_CTX_set_rsa_padding(o_rsa_sign, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(o_rsa_sign, o_sha256);
    o_rsa_verify = EVP_PKEY_CTX_new(o_rsa, nullptr);
    EVP_PKEY_verify_init(o_rsa_verify);
    EVP_PKEY_CTX_set_rsa_padding(o_rsa_verify, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(o_rsa_verify, o_sha256);

    Bytes params = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
    p = params.data();
    JEM_EC_GROUP* g = JEM_d2i_ECPKParameters(ctx, nullptr, &p, static_cast<long>(params.size()));
    ec = JEM_EC_KEY_new(ctx);
    // The key needs its curve before a key pair can be generated on it.
    JEM_EC_KEY_set_group(ctx, ec, g);
    JEM_EC_GROUP_free(ctx, g);
    JEM_EC_KEY_generate_key(ctx, ec);
    n = JEM_i2d_ECPrivateKey(ctx, ec, nullptr);
    // The buffer is reused for the EC key and resized to its length. The steps are the same as for
    // RSA: measure, encode through a moving pointer, then parse from the start.
    der.assign(static_cast<size_t>(n), 0);
    w = der.data();
    JEM_i2d_ECPrivateKey(ctx, ec, &w);
    p = der.data();
    o_ec = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, n);
    o_ec_sign = EVP_PKEY_CTX_new(o_ec, nullptr);
    EVP_PKEY_sign_init(o_ec_sign);
    o_ec_verify = EVP_PKEY_CTX_new(o_ec, nullptr);
    EVP_PKEY_verify_init(o_ec_verify);

    // The ECDSA benchmarks take this ready digest and so time the signature operation alone, while
    // the RSA benchmarks hash the message in every iteration.
    digest.assign(32, 0);
    unsigned dl = 0;
    EVP_Digest(msg.data(), msg.size(), digest.data(), &dl, o_sha256, nullptr);
    // A DER signature for P-256 takes at most 72 bytes: two integers of up to 33 bytes with 2
    // bytes of header each make 70, plus 2 for the sequence. The length varies, so the buffer is
    // cut to what was written; the verify calls pass that size.
    ec_sig.assign(80, 0);
    unsigned sl = 0;
    JEM_ECDSA_sign(ctx, 0, digest.data(), 32, ec_sig.data(), &sl, ec);
    ec_sig.resize(sl);
    // An RSA signature is as long as the modulus: 2048 bits are 256 bytes. rl goes in as the
    // capacity and comes back as the length.
    rsa_sig.assign(256, 0);
    size_t rl = rsa_sig.size();
    EVP_PKEY_sign(o_rsa_sign, rsa_sig.data(), &rl, digest.data(), 32);

    // Fixed private keys, loaded on both sides, give the engine and libcrypto the same agreement
    // to compute.
    Bytes a(32, 0x11), b(32, 0x22);
    JEM_EVP_PKEY* xa = JEM_EVP_PKEY_new_raw_private_key(ctx, JEM_EVP_PKEY_X25519, a.data(), 32);
    JEM_EVP_PKEY* xb = JEM_EVP_PKEY_new_raw_private_key(ctx, JEM_EVP_PKEY_X25519, b.data(), 32);
    x_derive = JEM_EVP_PKEY_CTX_new(ctx, xa, nullptr);
    JEM_EVP_PKEY_derive_init(ctx, x_derive);
    JEM_EVP_PKEY_derive_set_peer(ctx, x_derive, xb);
    JEM_EVP_PKEY_free(ctx, xa);
    JEM_EVP_PKEY_free(ctx, xb);
    EVP_PKEY* oa = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, a.data(), 32);
    EVP_PKEY* ob = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, b.data(), 32);
    o_x_derive = EVP_PKEY_CTX_new(oa, nullptr);
    EVP_PKEY_derive_init(o_x_derive);
    EVP_PKEY_derive_set_peer(o_x_derive, ob);
    // The libcrypto context holds its own references to both keys, so the local ones can be
    // released here.
    EVP_PKEY_free(oa);
    EVP_PKEY_free(ob);
  }
};

// Key generation runs on the first call. The benchmarks call this before their timed loop, so that
// cost stays out of the results.
Fixture& fx() {
  static Fixture f;
  return f;
}

// Each benchmark checks its call once before timing it, so an error path is
// never timed as if it were the work.
template <typename Once>
void timeChecked(benchmark::State& s, Once once) {
  // On failure the macro returns from this function alone, so the calling benchmark still goes on
  // to free its context.
  VOK_BENCH_REQUIRE(s, once());
  for (auto _ : s) benchmark::DoNotOptimize(once());
}

// Times hashing and signing together. The digest context is made once, and DigestInit restarts it
// for each message.
void Engine_RsaSign(benchmark::State& s) {
  Fixture& f = fx();
  JEM_EVP_MD_CTX* md = JEM_EVP_MD_CTX_new(f.ctx);
  unsigned char sig[256];
  timeChecked(s, [&] {
    unsigned len = sizeof(sig);
    return JEM_EVP_DigestInit(f.ctx, md, f.sha256) == 1 &&
           JEM_EVP_DigestUpdate(f.ctx, md, f.msg.data(), f.msg.size()) == 1 &&
           JEM_EVP_SignFinal(f.ctx, md, sig, &len, f.rsa) == 1;
  });
  JEM_EVP_MD_CTX_free(f.ctx, md);
}

void Libcrypto_RsaSign(benchmark::State& s) {
  Fixture& f = fx();
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  unsigned char sig[256], dg[32];
  // Does in two steps what the engine side does with SignFinal: finish the digest, then sign it
  // with the prepared context.
  timeChecked(s, [&] {
    unsigned dl = 0;
    // Set anew for each call, because EVP_PKEY_sign reads it as the buffer's capacity and
    // overwrites it with the signature's length.
    size_t len = sizeof(sig);
    return EVP_DigestInit_ex(md, f.o_sha256, nullptr) == 1 && EVP_DigestUpdate(md, f.msg.data(), f.msg.size()) == 1 &&
           EVP_DigestFinal_ex(md, dg, &dl) == 1 && EVP_PKEY_sign(f.o_rsa_sign, sig, &len, dg, dl) == 1;
  });
  EVP_MD_CTX_free(md);
}

void Engine_RsaVerify(benchmark::State& s) {
  Fixture& f = fx();
  JEM_EVP_MD_CTX* md = JEM_EVP_MD_CTX_new(f.ctx);
  timeChecked(s, [&] {
    return JEM_EVP_DigestInit(f.ctx, md, f.sha256) == 1 &&
           JEM_EVP_DigestUpdate(f.ctx, md, f.msg.data(), f.msg.size()) == 1 &&
           JEM_EVP_VerifyFinal(f.ctx, md, f.rsa_sig.data(), 256, f.rsa) == 1;
  });
  JEM_EVP_MD_CTX_free(f.ctx, md);
}

void Libcrypto_RsaVerify(benchmark::State& s) {
  Fixture& f = fx();
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  unsigned char dg[32];
  timeChecked(s, [&] {
    unsigned dl = 0;
    // The comparison with 1 matters: EVP_PKEY_verify returns 0 for a signature that does not match
    // and a negative value for other errors.
    return EVP_DigestInit_ex(md, f.o_sha256, nullptr) == 1 && EVP_DigestUpdate(md, f.msg.data(), f.msg.size()) == 1 &&
           EVP_DigestFinal_ex(md, dg, &dl) == 1 &&
           EVP_PKEY_verify(f.o_rsa_verify, f.rsa_sig.data(), 256, dg, dl) == 1;
  });
  EVP_MD_CTX_free(md);
}

void Engine_EcdsaSign(benchmark::State& s) {
  Fixture& f = fx();
  unsigned char sig[80];
  timeChecked(s, [&] {
    unsigned len = 0;
    return JEM_ECDSA_sign(f.ctx, 0, f.digest.data(), 32, sig, &len, f.ec) == 1;
  });
}

void Libcrypto_EcdsaSign(benchmark::State& s) {
  Fixture& f = fx();
  unsigned char sig[80];
  // ECDSA signatures differ from call to call, so the check asks for success and does not compare
  // bytes.
  timeChecked(s, [&] {
    size_t len = sizeof(sig);
    return EVP_PKEY_sign(f.o_ec_sign, sig, &len, f.digest.data(), 32) == 1;
  });
}

void Engine_EcdsaVerify(benchmark::State& s) {
  Fixture& f = fx();
  timeChecked(s, [&] {
    return JEM_ECDSA_verify(f.ctx, 0, f.digest.data(), 32, f.ec_sig.data(), static_cast<int>(f.ec_sig.size()),
                            f.ec) == 1;
  });
}

void Libcrypto_EcdsaVerify(benchmark::State& s) {
  Fixture& f = fx();
  timeChecked(s, [&] {
    return EVP_PKEY_verify(f.o_ec_verify, f.ec_sig.data(), f.ec_sig.size(), f.digest.data(), 32) == 1;
  });
}

void Engine_X25519Derive(benchmark::State& s) {
  Fixture& f = fx();
  unsigned char out[32];
  timeChecked(s, [&] {
    size_t len = sizeof(out);
    return JEM_EVP_PKEY_derive(f.ctx, f.x_derive, out, &len) == 1;
  });
}

void Libcrypto_X25519Derive(benchmark::State& s) {
  Fixture& f = fx();
  unsigned char out[32];
  timeChecked(s, [&] {
    size_t len = sizeof(out);
    return EVP_PKEY_derive(f.o_x_derive, out, &len) == 1;
  });
}

BENCHMARK(Engine_RsaSign);
BENCHMARK(Libcrypto_RsaSign);
BENCHMARK(Engine_RsaVerify);
BENCHMARK(Libcrypto_RsaVerify);
BENCHMARK(Engine_EcdsaSign);
BENCHMARK(Libcrypto_EcdsaSign);
BENCHMARK(Engine_EcdsaVerify);
BENCHMARK(Libcrypto_EcdsaVerify);
BENCHMARK(Engine_X25519Derive);
BENCHMARK(Libcrypto_X25519Derive);

}  // namespace

// Each name is joined to both prefixes to give the registered function names, which are the whole
// run keys here because these benchmarks take no arguments. A new operation has to be added to
// this list as well as registered, or its ratio is not printed.
int main(int argc, char** argv) {
  std::vector<vokbench::Pair> pairs;
  for (const char* op : {"RsaSign", "RsaVerify", "EcdsaSign", "EcdsaVerify", "X25519Derive"})
    pairs.push_back({op, std::string("Engine_") + op, std::string("Libcrypto_") + op});
  return vokbench::run(argc, argv, pairs);
}
