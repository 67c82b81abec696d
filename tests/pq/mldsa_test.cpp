// ML-DSA (FIPS 204) through the engine's deterministic internal forms,
// against the Wycheproof files.
#include "mldsa_packing.h"
#include "mldsa_poly.h"
#include "mldsa_sampling.h"
#include "pq.h"
#include "pq_test_util.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <random>
#include <string>

namespace mldsa = jem::pq::mldsa;
using pqtest::Bytes;
using pqtest::field;

namespace {

const mldsa::Params& p44() { return *mldsa::params_for_level(44); }

std::string id(const nlohmann::json& t) { return " " + std::to_string(t["tcId"].get<int>()); }

const int kLevels[] = {44, 65, 87};

// shake_ref is libcrypto's SHAKE128 or SHAKE256 of |in|, |outlen| bytes.
Bytes shake_ref(const EVP_MD* md, const Bytes& in, size_t outlen) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  Bytes out(outlen);
  EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), md, nullptr), 1);
  EXPECT_EQ(EVP_DigestUpdate(ctx.get(), in.data(), in.size()), 1);
  EXPECT_EQ(EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()), 1);
  return out;
}
Bytes shake256_ref(const Bytes& in, size_t outlen) { return shake_ref(EVP_shake256(), in, outlen); }

// rej_ntt_ref is RejNTTPoly (Algorithm 30) as written, on libcrypto's SHAKE128.
std::vector<int32_t> rej_ntt_ref(const Bytes& seed) {
  const Bytes s = shake_ref(EVP_shake128(), seed, 168 * 12);
  std::vector<int32_t> a;
  for (size_t pos = 0; a.size() < 256; pos += 3) {
    const int32_t z = s[pos] | (s[pos + 1] << 8) | ((s[pos + 2] & 0x7F) << 16);
    if (z < mldsa::kQ) a.push_back(z);
  }
  return a;
}

// rej_bounded_ref is RejBoundedPoly (Algorithm 31) as written, with
// CoeffFromHalfByte (Algorithm 15), on libcrypto's SHAKE256.
std::vector<int32_t> rej_bounded_ref(const Bytes& seed, int eta) {
  const Bytes s = shake256_ref(seed, 136 * 8);
  std::vector<int32_t> a;
  auto take = [&](int b) {
    if (eta == 2 && b < 15) a.push_back(2 - b % 5);
    if (eta == 4 && b < 9) a.push_back(4 - b);
  };
  for (size_t pos = 0; a.size() < 256; ++pos) {
    take(s[pos] & 15);
    if (a.size() < 256) take(s[pos] >> 4);
  }
  return a;
}

// sample_in_ball_ref is SampleInBall (FIPS 204, Algorithm 29) as written
// there, with plain indexing, on libcrypto's SHAKE256.
std::vector<int32_t> sample_in_ball_ref(const Bytes& rho, int tau) {
  const Bytes s = shake256_ref(rho, 8 + 4096);  // far more than any rejection run needs
  std::vector<int32_t> c(256, 0);
  size_t pos = 8;
  for (int i = 256 - tau; i < 256; ++i) {
    int j = s[pos++];
    while (j > i) j = s[pos++];
    c[i] = c[j];
    const int bit = (s[(i + tau - 256) / 8] >> ((i + tau - 256) % 8)) & 1;
    c[j] = bit ? -1 : 1;
  }
  return c;
}

}  // namespace

TEST(MlDsa, Wycheproof44SignSeed) {
  auto j = pqtest::load_vectors("mldsa_44_sign_seed_test.json");
  const auto& p = p44();
  std::string failed;
  int n = 0;
  for (const auto& g : j["testGroups"]) {
    Bytes xi = field(g, "privateSeed");
    Bytes pk(p.pk_bytes), sk(p.sk_bytes);
    const bool have_key = xi.size() == mldsa::kSeedBytes;
    if (have_key) mldsa::keygen_internal(p, xi.data(), pk.data(), sk.data());
    for (const auto& t : g["tests"]) {
      ++n;
      const bool valid = t["result"] == "valid";
      if (!have_key) {  // a seed of another length is no key
        if (valid) failed += id(t);
        continue;
      }
      if (pk != field(g, "publicKey")) {
        failed += id(t);
        continue;
      }
      Bytes rnd = t.contains("rnd") ? field(t, "rnd") : Bytes(32, 0);
      Bytes sig(p.sig_bytes);
      int rc = mldsa::kOk;
      if (t.contains("msg")) {
        Bytes msg = field(t, "msg"), ctx = field(t, "ctx");
        rc = mldsa::sign_internal(p, sk.data(), sk.size(), msg.data(), msg.size(), ctx.data(),
                                  ctx.size(), rnd.data(), sig.data());
      } else {
        Bytes mu = field(t, "mu");
        ASSERT_EQ(mu.size(), mldsa::kCrhBytes);
        rc = mldsa::sign_mu(p, sk.data(), mu.data(), rnd.data(), sig.data());
      }
      bool ok = valid ? rc == mldsa::kOk && sig == field(t, "sig") : rc != mldsa::kOk;
      if (!ok) failed += id(t);
    }
  }
  EXPECT_EQ(n, 86);
  EXPECT_EQ(failed, "") << "disagreeing tcIds";
}

TEST(MlDsa, Wycheproof44Verify) {
  auto j = pqtest::load_vectors("mldsa_44_verify_test.json");
  const auto& p = p44();
  std::string failed;
  int n = 0;
  for (const auto& g : j["testGroups"]) {
    Bytes pk = field(g, "publicKey");
    for (const auto& t : g["tests"]) {
      ++n;
      Bytes msg = field(t, "msg"), ctx = field(t, "ctx"), sig = field(t, "sig");
      bool got = mldsa::verify(p, pk.data(), pk.size(), msg.data(), msg.size(), ctx.data(),
                               ctx.size(), sig.data(), sig.size());
      if (got != (t["result"] == "valid")) failed += id(t);
    }
  }
  EXPECT_EQ(n, 180);
  EXPECT_EQ(failed, "") << "disagreeing tcIds";
}

// Every parameter set: sizes of FIPS 204 Table 2, hedged signatures that
// verify, differ between calls, and fail for another message, context or key.
TEST(MlDsa, RoundTripEveryParameterSet) {
  struct Case {
    int level;
    size_t pk, sk, sig;
  } cases[] = {{44, 1312, 2560, 2420}, {65, 1952, 4032, 3309}, {87, 2592, 4896, 4627}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    const mldsa::Params* p = mldsa::params_for_level(c.level);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pk_bytes, c.pk);
    EXPECT_EQ(p->sk_bytes, c.sk);
    EXPECT_EQ(p->sig_bytes, c.sig);
    Bytes pk(c.pk), sk(c.sk), pk2(c.pk), sk2(c.sk), sig1(c.sig), sig2(c.sig);
    ASSERT_EQ(mldsa::keygen(*p, pk.data(), sk.data()), mldsa::kOk);
    ASSERT_EQ(mldsa::keygen(*p, pk2.data(), sk2.data()), mldsa::kOk);
    const Bytes msg = {'m', 'e', 's', 's', 'a', 'g', 'e'}, ctx = {'c', 't', 'x'};
    ASSERT_EQ(mldsa::sign(*p, sk.data(), sk.size(), msg.data(), msg.size(), ctx.data(), ctx.size(),
                          sig1.data()), mldsa::kOk);
    ASSERT_EQ(mldsa::sign(*p, sk.data(), sk.size(), msg.data(), msg.size(), ctx.data(), ctx.size(),
                          sig2.data()), mldsa::kOk);
    EXPECT_NE(sig1, sig2) << "hedged signing draws a fresh rnd";
    auto ok = [&](const Bytes& key, const Bytes& m, const Bytes& x, const Bytes& s) {
      return mldsa::verify(*p, key.data(), key.size(), m.data(), m.size(), x.data(), x.size(),
                           s.data(), s.size());
    };
    EXPECT_TRUE(ok(pk, msg, ctx, sig1));
    EXPECT_TRUE(ok(pk, msg, ctx, sig2));
    Bytes other = msg;
    other[0] ^= 1;
    EXPECT_FALSE(ok(pk, other, ctx, sig1));
    EXPECT_FALSE(ok(pk, msg, Bytes{}, sig1));
    EXPECT_FALSE(ok(pk2, msg, ctx, sig1));
    Bytes bad = sig1;
    bad[c.sig / 2] ^= 4;
    EXPECT_FALSE(ok(pk, msg, ctx, bad));
    EXPECT_FALSE(ok(pk, msg, ctx, Bytes(sig1.begin(), sig1.end() - 1)));
    EXPECT_EQ(mldsa::sign(*p, sk.data(), sk.size() - 1, msg.data(), msg.size(), nullptr, 0,
                          sig1.data()), mldsa::kBadLength);
  }
  EXPECT_EQ(mldsa::params_for_level(2), nullptr);
}

// skDecode accepts bit patterns for s1 and s2 outside [-eta, eta]; signing
// refuses such a key rather than looping on it. +-eta stay valid.
TEST(MlDsa, MalformedPrivateKeyRefused) {
  for (int level : {44, 65, 87}) {
    SCOPED_TRACE(level);
    const mldsa::Params& p = *mldsa::params_for_level(level);
    Bytes pk(p.pk_bytes), sk(p.sk_bytes), sig(p.sig_bytes), xi(32, 9), rnd(32, 0);
    mldsa::keygen_internal(p, xi.data(), pk.data(), sk.data());
    const int bits = p.eta == 2 ? 3 : 4;
    const size_t s_start = 128;  // after rho, K and tr
    const size_t s2_last = s_start + 32 * static_cast<size_t>(bits * (p.l + p.k)) - 1;
    const uint8_t msg[1] = {0};
    struct Case {
      size_t byte;
      uint8_t value;  // stored eta - x
      bool valid;
    } cases[] = {
        {s_start, static_cast<uint8_t>(2 * p.eta + 1), false},  // first s1 coefficient -eta-1
        {s_start, static_cast<uint8_t>(2 * p.eta), true},       // -eta
        {s_start, 0, true},                                     // +eta
    };
    for (const auto& c : cases) {
      Bytes bad = sk;
      const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
      bad[c.byte] = static_cast<uint8_t>((bad[c.byte] & ~mask) | c.value);
      int rc = mldsa::sign_internal(p, bad.data(), bad.size(), msg, 1, nullptr, 0, rnd.data(), sig.data());
      EXPECT_EQ(rc, c.valid ? mldsa::kOk : mldsa::kBadKey) << int(c.value);
    }
    // The last s2 coefficient sits in the top bits of its final byte.
    Bytes bad = sk;
    bad[s2_last] = static_cast<uint8_t>(bad[s2_last] | (p.eta == 2 ? 0xE0 : 0xF0));
    EXPECT_EQ(mldsa::sign_internal(p, bad.data(), bad.size(), msg, 1, nullptr, 0, rnd.data(), sig.data()),
              mldsa::kBadKey);
  }
}

// SampleInBall against the algorithm as written, for every tau, on many
// seeds (a draw of j = i comes up about once in 230 steps): the masked sweep
// must give what direct swaps give.
TEST(MlDsa, SampleInBallMatchesTheAlgorithm) {
  std::mt19937 gen(204);
  for (int level : kLevels) {
    const mldsa::Params& p = *mldsa::params_for_level(level);
    SCOPED_TRACE(level);
    for (int n = 0; n < 300; ++n) {
      Bytes rho(p.ctilde_bytes());
      for (auto& b : rho) b = static_cast<uint8_t>(gen());
      mldsa::Poly c;
      mldsa::sample_in_ball(c, rho.data(), p);
      const auto want = sample_in_ball_ref(rho, p.tau);
      ASSERT_EQ(std::vector<int32_t>(c.c, c.c + 256), want) << n;
      int nonzero = 0;
      for (int32_t v : want) nonzero += v != 0;
      ASSERT_EQ(nonzero, p.tau);
    }
  }
}

// ExpandA and ExpandS against RejNTTPoly and RejBoundedPoly as written, for
// every parameter set (both values of eta), on seeds where the vector
// samplers meet their scalar tails at different places.
TEST(MlDsa, ExpandAAndExpandSMatchTheAlgorithms) {
  std::mt19937 gen(2024);
  for (int level : kLevels) {
    const mldsa::Params& p = *mldsa::params_for_level(level);
    SCOPED_TRACE(level);
    for (int n = 0; n < 3; ++n) {
      Bytes rho(32), rhop(64);
      for (auto& b : rho) b = static_cast<uint8_t>(gen());
      for (auto& b : rhop) b = static_cast<uint8_t>(gen());
      std::vector<mldsa::PolyVecL> a(mldsa::kMaxK);
      mldsa::expand_a(a.data(), rho.data(), p.k, p.l);
      for (int r = 0; r < p.k; ++r)
        for (int c = 0; c < p.l; ++c) {
          Bytes seed = rho;
          seed.push_back(static_cast<uint8_t>(c));
          seed.push_back(static_cast<uint8_t>(r));
          ASSERT_EQ(std::vector<int32_t>(a[r].p[c].c, a[r].p[c].c + 256), rej_ntt_ref(seed)) << r << c;
        }
      mldsa::PolyVecL s1;
      mldsa::PolyVecK s2;
      mldsa::expand_s(s1, s2, rhop.data(), p);
      for (int r = 0; r < p.l + p.k; ++r) {
        Bytes seed = rhop;
        seed.push_back(static_cast<uint8_t>(r));
        seed.push_back(0);
        const mldsa::Poly& got = r < p.l ? s1.p[r] : s2.p[r - p.l];
        ASSERT_EQ(std::vector<int32_t>(got.c, got.c + 256), rej_bounded_ref(seed, p.eta)) << r;
      }
    }
  }
}

// NTT, pointwise products and the inverse NTT together against schoolbook
// multiplication in Z_q[X]/(X^256 + 1): sum_j a_j * b_j for up to eight
// terms (the longest row of A), inputs anywhere in (-q, q).
TEST(MlDsa, NttProductsAreNegacyclicProducts) {
  std::mt19937 gen(41);
  const int64_t q = mldsa::kQ;
  std::uniform_int_distribution<int32_t> coef(-(mldsa::kQ - 1), mldsa::kQ - 1);
  for (int terms : {1, 5, 8}) {
    SCOPED_TRACE(terms);
    std::vector<int64_t> want(256, 0);
    mldsa::Poly acc;
    for (int t = 0; t < terms; ++t) {
      mldsa::Poly a, b;
      for (int i = 0; i < 256; ++i) {
        a.c[i] = coef(gen);
        b.c[i] = t == 0 && i < 8 ? (i % 2 ? -(mldsa::kQ - 1) : mldsa::kQ - 1) : coef(gen);
      }
      for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
          const int64_t prod = int64_t{a.c[i]} * b.c[j] % q;
          if (i + j < 256)
            want[i + j] = (want[i + j] + prod) % q;
          else
            want[i + j - 256] = (want[i + j - 256] - prod) % q;
        }
      mldsa::ntt(a);
      mldsa::ntt(b);
      for (int i = 0; i < 256; ++i) ASSERT_LT(std::abs(a.c[i]), 9 * mldsa::kQ);
      if (t == 0)
        mldsa::pointwise(acc, a, b);
      else
        mldsa::pointwise_acc(acc, a, b);
    }
    mldsa::invntt(acc);
    for (int i = 0; i < 256; ++i) {
      ASSERT_LT(std::abs(acc.c[i]), mldsa::kQ) << i;
      ASSERT_EQ(mldsa::freeze(acc.c[i]), (want[i] % q + q) % q) << i;
    }
  }
}

// bits_ref reads value i of |bits| bits from |in|, bit by bit (BytesToBits
// of FIPS 204, Algorithm 13, and the sums of Algorithm 18).
int32_t bits_ref(const Bytes& in, size_t start, int bits, int i) {
  int32_t v = 0;
  for (int b = 0; b < bits; ++b) {
    const size_t pos = start * 8 + static_cast<size_t>(i * bits + b);
    v |= ((in[pos / 8] >> (pos % 8)) & 1) << b;
  }
  return v;
}

// The encodings against bit-by-bit readings of the same bytes, for every
// width in use: z of either gamma1 (BitUnpack), t1 through pkDecode, s1, s2
// and t0 through skDecode, and the encoders giving the same bytes back. The buffers
// are exactly as long as the encodings, so a read past the end shows under
// the address sanitizer.
TEST(MlDsa, PackingMatchesBitByBitReading) {
  std::mt19937 gen(19);
  for (int level : kLevels) {
    const mldsa::Params& p = *mldsa::params_for_level(level);
    SCOPED_TRACE(level);
    const int zb = p.gamma1_bits + 1;
    const int32_t g1 = int32_t{1} << p.gamma1_bits;
    for (int n = 0; n < 20; ++n) {
      Bytes zbytes(32 * static_cast<size_t>(zb));
      for (auto& b : zbytes) b = static_cast<uint8_t>(gen());
      mldsa::Poly z;
      mldsa::unpack_z(z, zbytes.data(), p.gamma1_bits);
      for (int i = 0; i < 256; ++i) ASSERT_EQ(z.c[i], g1 - bits_ref(zbytes, 0, zb, i)) << i;

      Bytes pk(p.pk_bytes);
      for (auto& b : pk) b = static_cast<uint8_t>(gen());
      uint8_t rho[32];
      mldsa::PolyVecK t1;
      mldsa::pk_decode(rho, t1, pk.data(), p);
      for (int r = 0; r < p.k; ++r)
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t1.p[r].c[i], bits_ref(pk, 32 + 320 * r, 10, i)) << r << " " << i;
      Bytes pk2(p.pk_bytes);
      mldsa::pk_encode(pk2.data(), rho, t1, p);
      ASSERT_EQ(pk2, pk);

      // skDecode: eta - s1, eta - s2 in bitlen(2 eta) bits, 2^12 - t0 in 13.
      Bytes sk(p.sk_bytes);
      for (auto& b : sk) b = static_cast<uint8_t>(gen());
      uint8_t key[32], tr[64];
      mldsa::PolyVecL s1;
      mldsa::PolyVecK s2, t0;
      mldsa::sk_decode(rho, key, tr, s1, s2, t0, sk.data(), p);
      const int eb = p.eta == 2 ? 3 : 4;
      size_t at = 128;
      for (int r = 0; r < p.l + p.k; ++r, at += 32 * static_cast<size_t>(eb)) {
        const mldsa::Poly& got = r < p.l ? s1.p[r] : s2.p[r - p.l];
        for (int i = 0; i < 256; ++i) ASSERT_EQ(got.c[i], p.eta - bits_ref(sk, at, eb, i)) << r << " " << i;
      }
      for (int r = 0; r < p.k; ++r, at += 32 * 13)
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t0.p[r].c[i], 4096 - bits_ref(sk, at, 13, i)) << r << " " << i;
      ASSERT_EQ(at, p.sk_bytes);
      Bytes sk2(p.sk_bytes);
      mldsa::sk_encode(sk2.data(), rho, key, tr, s1, s2, t0, p);
      ASSERT_EQ(sk2, sk);
    }
    // A signature's z part round-trips through sigDecode and sigEncode.
    Bytes sig(p.sig_bytes, 0);
    for (size_t i = 0; i < p.sig_bytes - p.omega - p.k; ++i) sig[i] = static_cast<uint8_t>(gen());
    uint8_t ctilde[64];
    mldsa::PolyVecL zv;
    mldsa::PolyVecK h;
    ASSERT_TRUE(mldsa::sig_decode(ctilde, zv, h, sig.data(), p));
    Bytes sig2(p.sig_bytes);
    mldsa::sig_encode(sig2.data(), ctilde, zv, h, p);
    EXPECT_EQ(sig2, sig);
  }
}

namespace {

// decompose_ref is Decompose (FIPS 204, Algorithm 36) as written.
void decompose_ref(int32_t r, int32_t g2, int32_t& r1, int32_t& r0) {
  const int32_t a = 2 * g2;
  r0 = r % a;
  if (r0 > g2) r0 -= a;  // mod+-: (-gamma2, gamma2]
  if (r - r0 == mldsa::kQ - 1) {
    r1 = 0;
    r0 -= 1;
  } else {
    r1 = (r - r0) / a;
  }
}

}  // namespace

// HighBits, LowBits, MakeHint and UseHint on every r in [0, q) for both
// values of gamma2, against Algorithms 36 to 40 as written.
TEST(MlDsa, RoundingMatchesTheAlgorithmsForEveryR) {
  std::mt19937 gen(36);
  std::uniform_int_distribution<int32_t> any(0, mldsa::kQ - 1);
  for (int32_t g2 : {(mldsa::kQ - 1) / 88, (mldsa::kQ - 1) / 32}) {
    SCOPED_TRACE(g2);
    const int32_t m = (mldsa::kQ - 1) / (2 * g2);
    std::string failed;
    for (int32_t base = 0; base < mldsa::kQ; base += 256) {
      mldsa::Poly r, other, hint, hi, lo, mh, uh;
      for (int i = 0; i < 256; ++i) {
        r.c[i] = base + i < mldsa::kQ ? base + i : any(gen);
        // Neighbours across a boundary and values far away.
        other.c[i] = i % 2 ? any(gen) : (r.c[i] + (i % 4 ? 1 : mldsa::kQ - 1)) % mldsa::kQ;
        hint.c[i] = (i / 2) % 2;
      }
      mldsa::poly_highbits(hi, r, g2);
      mldsa::poly_lowbits(lo, r, g2);
      mldsa::poly_make_hint(mh, r, other, g2);
      mldsa::poly_use_hint(uh, hint, r, g2);
      for (int i = 0; i < 256 && failed.size() < 200; ++i) {
        int32_t r1, r0, o1, o0;
        decompose_ref(r.c[i], g2, r1, r0);
        decompose_ref(other.c[i], g2, o1, o0);
        int32_t use = r1;
        if (hint.c[i] == 1) use = r0 > 0 ? (r1 + 1) % m : (r1 - 1 + m) % m;
        if (hi.c[i] != r1 || lo.c[i] != r0 || mh.c[i] != (r1 != o1 ? 1 : 0) || uh.c[i] != use)
          failed += " " + std::to_string(r.c[i]);
      }
    }
    EXPECT_EQ(failed, "");
  }
}

// The infinity-norm test and the centred reduction at their edges.
TEST(MlDsa, NormTestAndCentringAtTheEdges) {
  const int32_t q = mldsa::kQ, half = (mldsa::kQ - 1) / 2;
  struct Case {
    int32_t value, bound;
    bool over;
  } cases[] = {{0, 1, false},       {1, 1, true},          {-1, 1, true},
               {130993, 130994, false}, {130994, 130994, true}, {-130994, 130994, true},
               {-130993, 130994, false}, {half, half, true}, {-half, half + 1, false}};
  for (const auto& c : cases) {
    for (int pos : {0, 7, 8, 255}) {
      mldsa::Poly a{};
      a.c[pos] = c.value;
      EXPECT_EQ(mldsa::norm_exceeds(a, c.bound), c.over ? 0xFFFFFFFFu : 0u) << c.value << " " << pos;
    }
  }
  const int32_t in[] = {0, half, half + 1, q - 1, q, -1, -half, -half - 1, 3 * q + 5, -(3 * q) - 5,
                        2143289343, -2143289343};  // 2^31 - 2^22 - 1, the widest input
  mldsa::Poly a{};
  for (size_t i = 0; i < std::size(in); ++i) a.c[8 * i + 3] = in[i];
  mldsa::poly_freeze_centred(a);
  for (size_t i = 0; i < std::size(in); ++i) {
    int64_t want = ((int64_t{in[i]} % q) + q) % q;
    if (want > half) want -= q;
    EXPECT_EQ(a.c[8 * i + 3], want) << in[i];
  }
}

// Deterministic key generation and signing for every parameter set, pinned
// to the SHA-256 of pk || sk || sig that the scalar code gave before the
// vector forms existed (ML-DSA-65 and -87 have no published vectors here;
// ML-DSA-44's are checked above). Seeds, messages and contexts vary with s.
TEST(MlDsa, DeterministicOutputsUnchangedForEverySet) {
  struct Pin {
    int level, s;
    const char* sha256;
  } pins[] = {
      {44, 0, "27c76e99ef5afc18aa1d881146ebc51c5479dc96af7bc9f5436d73a2bdf171c2"},
      {44, 1, "e86ec8750851c963fc56fb2f6ff712422ae4b41f2e5f9d73d32ad1f93fa78677"},
      {44, 2, "c0f4a3931acf0a8e528fe5d7756791cb664794df41fbef336bea26590fae71ed"},
      {44, 3, "65e68843c70d3c759278739d64d876fa458fce154cb37d887ac37e2e01796dba"},
      {65, 0, "256660132b4eec31c6d7e7d24fb091b286c8de2ea5a65851c8fa5ad4a658e9b2"},
      {65, 1, "e913a43e05055d1bba009a2174e564dde640069ec50fbc6d7b22dda61e617435"},
      {65, 2, "1d1b46c3b6c7f317a5eb0c1fafa4d671ebd1c6265de214acde9c756f69a7f2d0"},
      {65, 3, "df1ee5b6064a2d2249f62b6ecda71718e32465755f3d79aecb6a4fd227bcc471"},
      {87, 0, "48b1ed2974c74284084c9b34efc4b79fa292c6a1cc000db407661b2b305ad759"},
      {87, 1, "083cecc4cbacac8b115d0733dd0c209c321fa642a1b4666340d752c89c62f057"},
      {87, 2, "d0f3445d93a0ff6797941a65ad1bec2d2c9cd66e74bbec2e83c6ed34fa11daa9"},
      {87, 3, "6b51b0cc494b5c23988cf6f9dbdee18810006a3c493ad6c566afa2a2022a0e0c"},
  };
  for (const auto& pin : pins) {
    SCOPED_TRACE(std::to_string(pin.level) + "/" + std::to_string(pin.s));
    const mldsa::Params& p = *mldsa::params_for_level(pin.level);
    uint8_t xi[32], rnd[32];
    for (int i = 0; i < 32; ++i) {
      xi[i] = static_cast<uint8_t>(i * 7 + pin.s + pin.level);
      rnd[i] = static_cast<uint8_t>(pin.s == 0 ? 0 : i * 13 + pin.s);
    }
    Bytes pk(p.pk_bytes), sk(p.sk_bytes), sig(p.sig_bytes), msg(static_cast<size_t>(pin.s) * 37);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i ^ static_cast<size_t>(pin.s));
    const uint8_t ctx[3] = {'c', 't', static_cast<uint8_t>(pin.s)};
    mldsa::keygen_internal(p, xi, pk.data(), sk.data());
    ASSERT_EQ(mldsa::sign_internal(p, sk.data(), sk.size(), msg.data(), msg.size(), ctx, pin.s % 2 ? 3 : 0,
                                   rnd, sig.data()), mldsa::kOk);
    EXPECT_TRUE(mldsa::verify(p, pk.data(), pk.size(), msg.data(), msg.size(), ctx, pin.s % 2 ? 3 : 0,
                              sig.data(), sig.size()));
    Bytes all = pk;
    all.insert(all.end(), sk.begin(), sk.end());
    all.insert(all.end(), sig.begin(), sig.end());
    uint8_t d[32];
    SHA256(all.data(), all.size(), d);
    EXPECT_EQ(pqtest::Bytes(d, d + 32), pqtest::hex(pin.sha256));
  }
}
