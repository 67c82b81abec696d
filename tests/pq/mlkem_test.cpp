// ML-KEM (FIPS 203) through the engine's deterministic internal forms,
// against the Wycheproof files.
#include "mlkem_sampling.h"
#include "pq.h"
#include "pq_test_util.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace mlkem = jem::pq::mlkem;
using pqtest::Bytes;
using pqtest::field;

namespace {

const mlkem::Params& p768() { return *mlkem::params_for_k(3); }

// keygen_from_seed runs KeyGen_internal on a 64-byte seed d || z.
void keygen_from_seed(const mlkem::Params& p, const Bytes& seed, Bytes& ek, Bytes& dk) {
  ek.assign(p.ek_bytes, 0);
  dk.assign(p.dk_bytes, 0);
  mlkem::keygen_internal(p, seed.data(), seed.data() + 32, ek.data(), dk.data());
}

}  // namespace

TEST(MlKem, Wycheproof768KeygenSeed) {
  auto j = pqtest::load_vectors("mlkem_768_keygen_seed_test.json");
  std::string failed;
  int n = 0;
  for (const auto& g : j["testGroups"])
    for (const auto& t : g["tests"]) {
      Bytes seed = field(t, "seed"), ek, dk;
      ASSERT_EQ(seed.size(), 64u);
      keygen_from_seed(p768(), seed, ek, dk);
      if (ek != field(t, "ek") || dk != field(t, "dk")) failed += " " + std::to_string(t["tcId"].get<int>());
      ++n;
    }
  EXPECT_EQ(n, 100);
  EXPECT_EQ(failed, "") << "disagreeing tcIds";
}

TEST(MlKem, Wycheproof768Encaps) {
  auto j = pqtest::load_vectors("mlkem_768_encaps_test.json");
  std::string failed;
  int n = 0;
  for (const auto& g : j["testGroups"])
    for (const auto& t : g["tests"]) {
      Bytes m = field(t, "m"), ek = field(t, "ek");
      ASSERT_EQ(m.size(), 32u);
      Bytes ct(p768().ct_bytes), k(32);
      int rc = mlkem::encaps_internal(p768(), ek.data(), ek.size(), m.data(), ct.data(), k.data());
      bool ok = t["result"] == "valid" ? rc == mlkem::kOk && ct == field(t, "c") && k == field(t, "K")
                                       : rc != mlkem::kOk;
      if (!ok) failed += " " + std::to_string(t["tcId"].get<int>());
      ++n;
    }
  EXPECT_EQ(n, 265);
  EXPECT_EQ(failed, "") << "disagreeing tcIds";
}

// Decapsulation, malformed lengths and the implicit-rejection cases included.
TEST(MlKem, Wycheproof768Decaps) {
  auto j = pqtest::load_vectors("mlkem_768_test.json");
  std::string failed;
  int n = 0;
  for (const auto& g : j["testGroups"])
    for (const auto& t : g["tests"]) {
      Bytes seed = field(t, "seed"), c = field(t, "c");
      bool ok;
      if (seed.size() != 64) {
        // A key seed of another length is no key: the vector must be invalid.
        ok = t["result"] == "invalid";
      } else {
        Bytes ek, dk, k(32);
        keygen_from_seed(p768(), seed, ek, dk);
        int rc = mlkem::decaps(p768(), dk.data(), dk.size(), c.data(), c.size(), k.data());
        if (t["result"] == "valid")
          ok = rc == mlkem::kOk && k == field(t, "K") && (!t.contains("ek") || ek == field(t, "ek"));
        else
          ok = rc != mlkem::kOk;
      }
      if (!ok) failed += " " + std::to_string(t["tcId"].get<int>());
      ++n;
    }
  EXPECT_EQ(n, 193);
  EXPECT_EQ(failed, "") << "disagreeing tcIds";
}

// Every parameter set: sizes of FIPS 203 Table 3, agreement of both sides,
// implicit rejection of a modified ciphertext, and the key checks.
TEST(MlKem, RoundTripEveryParameterSet) {
  struct Case {
    int k;
    size_t ek, dk, ct;
  } cases[] = {{2, 800, 1632, 768}, {3, 1184, 2400, 1088}, {4, 1568, 3168, 1568}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    const mlkem::Params* p = mlkem::params_for_k(c.k);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ek_bytes, c.ek);
    EXPECT_EQ(p->dk_bytes, c.dk);
    EXPECT_EQ(p->ct_bytes, c.ct);
    Bytes ek(c.ek), dk(c.dk), ct(c.ct), k1(32), k2(32), k3(32);
    ASSERT_EQ(mlkem::keygen(*p, ek.data(), dk.data()), mlkem::kOk);
    ASSERT_EQ(mlkem::encaps(*p, ek.data(), ek.size(), ct.data(), k1.data()), mlkem::kOk);
    ASSERT_EQ(mlkem::decaps(*p, dk.data(), dk.size(), ct.data(), ct.size(), k2.data()), mlkem::kOk);
    EXPECT_EQ(k1, k2);

    Bytes bad = ct;
    bad[c.ct / 2] ^= 1;
    ASSERT_EQ(mlkem::decaps(*p, dk.data(), dk.size(), bad.data(), bad.size(), k3.data()), mlkem::kOk);
    EXPECT_NE(k3, k1) << "a modified ciphertext must give another key";

    Bytes dk_bad = dk;
    dk_bad[384 * c.k + 5] ^= 1;  // inside the embedded ek: the hash check fails
    EXPECT_EQ(mlkem::decaps(*p, dk_bad.data(), dk_bad.size(), ct.data(), ct.size(), k3.data()),
              mlkem::kBadKey);
    EXPECT_EQ(mlkem::decaps(*p, dk.data(), dk.size() - 1, ct.data(), ct.size(), k3.data()),
              mlkem::kBadLength);

    Bytes ek_bad = ek;
    ek_bad[0] = 0xFF;
    ek_bad[1] |= 0x0F;  // first coefficient 4095, not below q
    EXPECT_EQ(mlkem::encaps(*p, ek_bad.data(), ek_bad.size(), ct.data(), k3.data()), mlkem::kBadKey);
    EXPECT_EQ(mlkem::encaps(*p, ek.data(), ek.size() + 1, ct.data(), k3.data()), mlkem::kBadLength);
  }
  EXPECT_EQ(mlkem::params_for_k(1), nullptr);
  EXPECT_EQ(mlkem::params_for_k(5), nullptr);
}

// ---- The building blocks against FIPS 203's own definitions ----------------
// Each case is computed here straight from the standard's formulas (Section
// 4.2.1, Algorithms 5 to 8) with plain integer arithmetic and libcrypto's
// SHAKE, so that the vector and portable forms (this file also builds
// against the portable library) both meet an answer that shares no code with
// them. The 768 known answers do not reach d = 5, d = 11 or eta = 3.

namespace {

constexpr int kQ = 3329;
constexpr size_t kPolyBytesForTest = 384;

// Compress_d (eq. 4.7): round(2^d x / q) mod 2^d, ties upward.
uint32_t ref_compress(uint32_t x, int d) {
  return static_cast<uint32_t>(((uint64_t{x} << (d + 1)) + kQ) / (2 * kQ)) & ((1u << d) - 1);
}
// Decompress_d (eq. 4.8): round(q y / 2^d), ties upward.
int16_t ref_decompress(uint32_t y, int d) {
  return static_cast<int16_t>((2 * uint64_t{kQ} * y + (uint64_t{1} << d)) >> (d + 1));
}
// ByteEncode_d (Algorithm 5), bit by bit.
Bytes ref_encode(const std::vector<uint32_t>& f, int d) {
  Bytes b(32 * d, 0);
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < d; ++j) b[(i * d + j) / 8] |= static_cast<uint8_t>(((f[i] >> j) & 1) << ((i * d + j) % 8));
  return b;
}
// ByteDecode_d (Algorithm 6), bit by bit.
std::vector<uint32_t> ref_decode(const Bytes& b, int d) {
  std::vector<uint32_t> f(256, 0);
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < d; ++j) f[i] |= static_cast<uint32_t>((b[(i * d + j) / 8] >> ((i * d + j) % 8)) & 1) << j;
  return f;
}

// Coefficients: every value below q once in turn (so that |round| polynomials
// cover all of [0, q)), the rest from a fixed generator.
mlkem::Poly canonical_poly(int round, uint32_t& state) {
  mlkem::Poly a;
  for (int i = 0; i < 256; ++i) {
    const int x = 256 * round + i;
    state = state * 1103515245u + 12345u;
    a.c[i] = static_cast<int16_t>(x < kQ ? x : (state >> 8) % kQ);
  }
  return a;
}

Bytes random_bytes(size_t n, uint32_t& state) {
  Bytes b(n);
  for (auto& x : b) {
    state = state * 1103515245u + 12345u;
    x = static_cast<uint8_t>(state >> 16);
  }
  return b;
}

}  // namespace

TEST(MlKem, CompressEncodeEveryValue) {
  for (int d : {4, 5, 10, 11}) {
    SCOPED_TRACE(d);
    uint32_t state = 1;
    for (int round = 0; round < 16; ++round) {
      const mlkem::Poly a = canonical_poly(round, state);
      std::vector<uint32_t> f(256);
      for (int i = 0; i < 256; ++i) f[i] = ref_compress(static_cast<uint32_t>(a.c[i]), d);
      Bytes out(32 * d + 8, 0xA5);  // the tail shows a write past the end
      mlkem::compress_encode(out.data(), a, d);
      ASSERT_EQ(Bytes(out.begin(), out.begin() + 32 * d), ref_encode(f, d)) << "round " << round;
      ASSERT_EQ(Bytes(out.begin() + 32 * d, out.end()), Bytes(8, 0xA5));
    }
  }
}

TEST(MlKem, DecodeDecompress) {
  uint32_t state = 7;
  for (int d : {4, 5, 10, 11}) {
    SCOPED_TRACE(d);
    for (int round = 0; round < 8; ++round) {
      Bytes in = random_bytes(32 * d, state);
      if (round == 0) std::fill(in.begin(), in.end(), 0xFF);  // every value at its largest
      const std::vector<uint32_t> f = ref_decode(in, d);
      mlkem::Poly a;
      mlkem::decode_decompress(a, in.data(), d);
      for (int i = 0; i < 256; ++i) ASSERT_EQ(a.c[i], ref_decompress(f[i], d)) << "coefficient " << i;
    }
  }
}

TEST(MlKem, ByteEncodeDecode12) {
  uint32_t state = 3;
  for (int round = 0; round < 16; ++round) {
    const mlkem::Poly a = canonical_poly(round, state);
    std::vector<uint32_t> f(a.c, a.c + 256);
    Bytes out(kPolyBytesForTest + 8, 0xA5);
    mlkem::byte_encode12(out.data(), a);
    ASSERT_EQ(Bytes(out.begin(), out.begin() + kPolyBytesForTest), ref_encode(f, 12));
    ASSERT_EQ(Bytes(out.begin() + kPolyBytesForTest, out.end()), Bytes(8, 0xA5));
  }
  // Decoding: any 12-bit values; the ones not below q are reported (the
  // modulus check) and still come out reduced.
  for (int round = 0; round < 12; ++round) {
    Bytes in = random_bytes(kPolyBytesForTest, state);
    if (round < 8) {  // only one coefficient, in turn at each place of a vector, out of range
      std::vector<uint32_t> f = ref_decode(in, 12);
      for (auto& x : f) x %= kQ;
      f[37 * round % 256] = kQ + static_cast<uint32_t>(round);
      if (round == 7) f[255] = 4095;
      in = ref_encode(f, 12);
    }
    if (round == 8) {  // all in range
      std::vector<uint32_t> f = ref_decode(in, 12);
      for (auto& x : f) x %= kQ;
      f[0] = kQ - 1;
      in = ref_encode(f, 12);
    }
    const std::vector<uint32_t> f = ref_decode(in, 12);
    bool over = false;
    for (uint32_t x : f) over = over || x >= kQ;
    mlkem::Poly a;
    const uint32_t flag = mlkem::byte_decode12(a, in.data());
    EXPECT_EQ(flag, over ? 0xFFFFFFFFu : 0u) << "round " << round;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(a.c[i], static_cast<int16_t>(f[i] % kQ)) << "coefficient " << i;
  }
}

TEST(MlKem, MessageToAndFromPolynomial) {
  uint32_t state = 11;
  for (int round = 0; round < 32; ++round) {
    // Any coefficient of absolute value below q, the boundaries of
    // Compress_1 included.
    mlkem::Poly a;
    for (int i = 0; i < 256; ++i) {
      state = state * 1103515245u + 12345u;
      int v = static_cast<int>((state >> 8) % (2 * kQ - 1)) - (kQ - 1);
      if (round == 0) v = (i % 8 < 4 ? 832 : 2496) + i % 4 - (i % 16 < 8 ? 0 : kQ) * (i % 2);
      a.c[i] = static_cast<int16_t>(v);
    }
    std::vector<uint32_t> bits(256);
    for (int i = 0; i < 256; ++i) bits[i] = ref_compress(static_cast<uint32_t>((a.c[i] + kQ) % kQ), 1);
    uint8_t m[32];
    mlkem::poly_to_msg(m, a);
    ASSERT_EQ(Bytes(m, m + 32), ref_encode(bits, 1)) << "round " << round;

    const Bytes msg = random_bytes(32, state);
    mlkem::Poly b;
    mlkem::poly_from_msg(b, msg.data());
    const std::vector<uint32_t> mb = ref_decode(msg, 1);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(b.c[i], ref_decompress(mb[i], 1));
  }
}

namespace {

Bytes shake(const char* name, const Bytes& in, size_t outlen) {
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr), EVP_MD_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  Bytes out(outlen);
  EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), md.get(), nullptr), 1);
  EXPECT_EQ(EVP_DigestUpdate(ctx.get(), in.data(), in.size()), 1);
  EXPECT_EQ(EVP_DigestFinalXOF(ctx.get(), out.data(), outlen), 1);
  return out;
}

// SampleNTT (Algorithm 7) on SHAKE128(rho || j || i), with enough output
// for any seed met here.
std::vector<int16_t> ref_sample_ntt(const Bytes& rho, uint8_t j, uint8_t i) {
  Bytes in = rho;
  in.push_back(j);
  in.push_back(i);
  const Bytes b = shake("SHAKE128", in, 168 * 12);
  std::vector<int16_t> a;
  for (size_t p = 0; a.size() < 256; p += 3) {
    const int d1 = b[p] + 256 * (b[p + 1] % 16), d2 = b[p + 1] / 16 + 16 * b[p + 2];
    if (d1 < kQ) a.push_back(static_cast<int16_t>(d1));
    if (d2 < kQ && a.size() < 256) a.push_back(static_cast<int16_t>(d2));
  }
  return a;
}

// SamplePolyCBD_eta (Algorithm 8) on PRF_eta(sigma, N) = SHAKE256(sigma || N).
std::vector<int16_t> ref_cbd(const Bytes& sigma, uint8_t nonce, int eta) {
  Bytes in = sigma;
  in.push_back(nonce);
  const Bytes b = shake("SHAKE256", in, 64 * static_cast<size_t>(eta));
  auto bit = [&](int k) { return (b[k / 8] >> (k % 8)) & 1; };
  std::vector<int16_t> f(256);
  for (int i = 0; i < 256; ++i) {
    int x = 0, y = 0;
    for (int j = 0; j < eta; ++j) {
      x += bit(2 * i * eta + j);
      y += bit(2 * i * eta + eta + j);
    }
    f[i] = static_cast<int16_t>(x - y);
  }
  return f;
}

}  // namespace

// Seeds whose expansion rejects many candidates take the sampler past the
// blocks it squeezes first; a thousand seeds meet such cases.
TEST(MlKem, SampleNttAndMatrix) {
  uint32_t state = 5;
  for (int round = 0; round < 1000; ++round) {
    const Bytes rho = random_bytes(32, state);
    const uint8_t j = static_cast<uint8_t>(round % 5), i = static_cast<uint8_t>(round / 5 % 5);
    mlkem::Poly a;
    mlkem::sample_ntt(a, rho.data(), j, i);
    ASSERT_EQ(std::vector<int16_t>(a.c, a.c + 256), ref_sample_ntt(rho, j, i)) << "round " << round;
  }
  for (int k : {2, 3, 4})
    for (bool transposed : {false, true}) {
      SCOPED_TRACE(k);
      const Bytes rho = random_bytes(32, state);
      mlkem::PolyVec m[mlkem::kMaxK];
      mlkem::gen_matrix(m, rho.data(), k, transposed);
      for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
          const auto want = transposed ? ref_sample_ntt(rho, static_cast<uint8_t>(i), static_cast<uint8_t>(j))
                                       : ref_sample_ntt(rho, static_cast<uint8_t>(j), static_cast<uint8_t>(i));
          ASSERT_EQ(std::vector<int16_t>(m[i].p[j].c, m[i].p[j].c + 256), want) << i << "," << j;
        }
    }
}

TEST(MlKem, SampleCbd) {
  uint32_t state = 9;
  for (int eta : {2, 3}) {
    SCOPED_TRACE(eta);
    for (int round = 0; round < 20; ++round) {
      const Bytes sigma = random_bytes(32, state);
      mlkem::Poly a;
      mlkem::sample_cbd(a, sigma.data(), static_cast<uint8_t>(round), eta);
      ASSERT_EQ(std::vector<int16_t>(a.c, a.c + 256), ref_cbd(sigma, static_cast<uint8_t>(round), eta));
    }
    // Runs of every length the key generation and encryption ask for.
    for (int count = 1; count <= 2 * mlkem::kMaxK + 1; ++count) {
      const Bytes sigma = random_bytes(32, state);
      std::vector<mlkem::Poly> polys(count);
      std::vector<mlkem::Poly*> out;
      for (auto& p : polys) out.push_back(&p);
      mlkem::sample_cbd_vec(out.data(), count, sigma.data(), 200, eta);
      for (int t = 0; t < count; ++t)
        ASSERT_EQ(std::vector<int16_t>(polys[t].c, polys[t].c + 256),
                  ref_cbd(sigma, static_cast<uint8_t>(200 + t), eta))
            << "count " << count << ", poly " << t;
    }
  }
}
