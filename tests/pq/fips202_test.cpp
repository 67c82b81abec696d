// SHA-3 and SHAKE against published answers and against libcrypto.
#include "pq.h"
#include "pq_test_util.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

using jem::pq::Sponge;
using pqtest::Bytes;
using pqtest::hex;

namespace {

Bytes reference(const char* name, const Bytes& in, size_t outlen) {
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr), EVP_MD_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  Bytes out(outlen);
  EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), md.get(), nullptr), 1);
  EXPECT_EQ(EVP_DigestUpdate(ctx.get(), in.data(), in.size()), 1);
  if (EVP_MD_get_flags(md.get()) & EVP_MD_FLAG_XOF)
    EXPECT_EQ(EVP_DigestFinalXOF(ctx.get(), out.data(), outlen), 1);
  else
    EXPECT_EQ(EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr), 1);
  return out;
}

struct Fn {
  const char* name;
  size_t rate;
  uint8_t suffix;
  size_t outlen;
};
const Fn kFns[] = {
    {"SHA3-256", jem::pq::kSha3_256Rate, Sponge::kSha3Suffix, 32},
    {"SHA3-512", jem::pq::kSha3_512Rate, Sponge::kSha3Suffix, 64},
    {"SHAKE128", jem::pq::kShake128Rate, Sponge::kShakeSuffix, 600},
    {"SHAKE256", jem::pq::kShake256Rate, Sponge::kShakeSuffix, 500},
};

}  // namespace

TEST(Fips202, PublishedAnswers) {
  // FIPS 202 example values (NIST's SHA-3 examples).
  Bytes out(32);
  jem::pq::sha3_256(out.data(), nullptr, 0);
  EXPECT_EQ(out, hex("a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"));
  const uint8_t abc[] = {'a', 'b', 'c'};
  jem::pq::sha3_256(out.data(), abc, 3);
  EXPECT_EQ(out, hex("3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"));
  jem::pq::Shake128 x;
  x.squeeze(out.data(), 32);
  EXPECT_EQ(out, hex("7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26"));
}

// Every input length up to three blocks, absorbed whole and in uneven pieces,
// squeezed in one go and in pieces that cross block boundaries.
TEST(Fips202, MatchesLibcryptoAcrossBlockBoundaries) {
  Bytes msg(3 * 168 + 5);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 7 + 1);
  for (const Fn& f : kFns) {
    for (size_t len = 0; len <= msg.size(); ++len) {
      Bytes in(msg.begin(), msg.begin() + static_cast<long>(len));
      Bytes want = reference(f.name, in, f.outlen);

      Sponge whole(f.rate, f.suffix);
      whole.absorb(in.data(), in.size());
      Bytes got(f.outlen);
      whole.squeeze(got.data(), got.size());
      ASSERT_EQ(got, want) << f.name << " len " << len;

      Sponge pieces(f.rate, f.suffix);
      for (size_t off = 0, step = 1; off < len; off += step, step = step * 3 % 97 + 1)
        pieces.absorb(in.data() + off, std::min(step, len - off));
      Bytes got2(f.outlen);
      for (size_t off = 0, step = 5; off < got2.size(); off += step, step = step * 5 % 211 + 1)
        pieces.squeeze(got2.data() + off, std::min(step, got2.size() - off));
      ASSERT_EQ(got2, want) << f.name << " pieces, len " << len;
    }
  }
}

// Four-way SHAKE: every state in use gives libcrypto's output for its own
// input, for every number of states and every input length below the rate,
// over several blocks.
TEST(Fips202, FourWayShakeMatchesLibcrypto) {
  for (const Fn& f : kFns) {
    if (f.suffix != Sponge::kShakeSuffix) continue;
    constexpr size_t kBlocks = 4;
    for (int count = 1; count <= 4; ++count) {
      for (size_t len = 0; len < f.rate; len += 11) {
        Bytes in[4];
        const uint8_t* src[4];
        Bytes out[4];
        uint8_t* dst[4];
        for (int t = 0; t < 4; ++t) {
          in[t].resize(len);
          for (size_t i = 0; i < len; ++i) in[t][i] = static_cast<uint8_t>(i * 13 + t * 71 + 5);
          src[t] = in[t].data();
          out[t].assign(kBlocks * f.rate, 0);
          dst[t] = out[t].data();
        }
        jem::pq::ShakeX4 x(f.rate, count);
        x.absorb_once(src, len);
        x.squeeze_blocks(dst, 1);
        for (int t = 0; t < 4; ++t) dst[t] += f.rate;
        x.squeeze_blocks(dst, kBlocks - 1);
        for (int t = 0; t < count; ++t)
          ASSERT_EQ(out[t], reference(f.name, in[t], kBlocks * f.rate))
              << f.name << " states " << count << " state " << t << " len " << len;
      }
    }
  }
}

// One-shot four-way sponges: SHA3-256 and SHAKE256 side by side, on inputs
// of equal and of unequal block counts (the second runs one by one).
TEST(Fips202, FourWaySpongeMatchesLibcrypto) {
  const size_t rate = jem::pq::kSha3_256Rate;
  for (size_t a : {size_t{0}, size_t{135}, size_t{136}, size_t{800}, size_t{1184}})
    for (size_t b : {size_t{1}, size_t{135}, size_t{800}, size_t{1120}, size_t{1600}}) {
      Bytes x(a), y(b);
      for (size_t i = 0; i < a; ++i) x[i] = static_cast<uint8_t>(3 * i + 1);
      for (size_t i = 0; i < b; ++i) y[i] = static_cast<uint8_t>(5 * i + 2);
      Bytes hx(32), hy(64);
      const uint8_t* in[4] = {x.data(), y.data(), nullptr, nullptr};
      const size_t len[4] = {a, b, 0, 0};
      const uint8_t suffix[4] = {Sponge::kSha3Suffix, Sponge::kShakeSuffix, 0, 0};
      uint8_t* out[4] = {hx.data(), hy.data(), nullptr, nullptr};
      const size_t outlen[4] = {32, 64, 0, 0};
      jem::pq::sponge_x4(rate, 2, in, len, suffix, out, outlen);
      EXPECT_EQ(hx, reference("SHA3-256", x, 32)) << a << " " << b;
      EXPECT_EQ(hy, reference("SHAKE256", y, 64)) << a << " " << b;
    }
}
