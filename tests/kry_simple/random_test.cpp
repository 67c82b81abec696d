// Random data through the factory: the default generator on the engine, and
// the alternate generator's outputs checked against an independent model of
// its construction (libcrypto's SHA-256 and HMAC-SHA-256 over a fixed draw
// from the scriptable engine).
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "jem_test.h"
#include "simple_fixture.h"

namespace krysimple {
namespace {

constexpr int kRngSuccess = 2;
constexpr long kDrawStart = 0x10;
const std::string kLabel = "alternate";

Bytes sha256(const Bytes& a, const Bytes& b) {
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(joined.data(), joined.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

Bytes hmacSha256(const Bytes& key, const Bytes& msg) {
  Bytes out(32);
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), out.data(), &n);
  return out;
}

// The model: extract is SHA-256 of 32 zero bytes and the input; block i of
// expand is HMAC(prk, all earlier blocks || label || i mod 256).
Bytes extract(const Bytes& ikm) { return sha256(Bytes(32, 0), ikm); }

Bytes expand(const Bytes& prk, size_t length) {
  Bytes t;
  for (size_t i = 1; t.size() < length; ++i) {
    Bytes m = t;
    m.insert(m.end(), kLabel.begin(), kLabel.end());
    m.push_back(static_cast<unsigned char>(i));
    const Bytes block = hmacSha256(prk, m);
    t.insert(t.end(), block.begin(), block.end());
  }
  t.resize(length);
  return t;
}

struct Model {
  Bytes key;
  explicit Model(const Bytes& draw) : key(extract(draw)) {}
  Bytes next(size_t length) {
    Bytes out = expand(key, length);
    key = expand(extract(key), 32);
    return out;
  }
};

Bytes fixedDraw() {
  Bytes d(64);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(kDrawStart + i);
  return d;
}

// RFC 5869's HKDF-Expand (SHA-256) by libcrypto, for the contrast with the
// construction above.
Bytes rfc5869Expand(const Bytes& prk, size_t length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
  std::string info = kLabel;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(prk.data()), prk.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end()};
  Bytes out(length);
  EVP_KDF_derive(ctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

class ProviderRandom : public SimpleFactories {
 protected:
  void SetUp() override {
    SimpleFactories::SetUp();
    // The generator's HMAC objects come from the library's own factory;
    // make it now, so that its start-up draws nothing scripted below.
    ASSERT_NE(LoadedProvider::cached(), nullptr);
    script = reinterpret_cast<int (*)(const char*, const JEM_TEST_Script*)>(dlsym(engine.handle, "JEM_TEST_script"));
    ASSERT_NE(script, nullptr);
  }
  // scriptDraw makes the next engine draw the fixed 64 bytes.
  void scriptDraw() {
    JEM_TEST_Script s{};
    s.ret = kRngSuccess;
    s.outCount = kDrawStart;
    ASSERT_EQ(script("JEM_RNG_Generate", &s), 1);
  }
  Owned<VOKKRYRandomDataGenAlgorithm> alternate(const VOKASNCBuffer* seed = nullptr) {
    return Owned<VOKKRYRandomDataGenAlgorithm>(standard->make_Alternate_RandomDataGenAlgorithm(seed));
  }
  int (*script)(const char*, const JEM_TEST_Script*) = nullptr;
};

const size_t kLengths[] = {0, 1, 32, 33, 64, 65, 8300, 5, 100};

// Two objects given the same draw produce the model's outputs in the same
// order; a seed at construction and updateSeed change nothing. The 8300-byte
// request runs past block 256, where the one-byte counter wraps.
TEST_F(ProviderRandom, AlternateOutputsAreTheConstructionsOver1FixedDraw) {
  const Bytes seed = bytesOf("a seed that must not matter");
  for (bool seeded : {false, true}) {
    SCOPED_TRACE(seeded ? "with seed" : "without seed");
    const VOKASNCBuffer seedView = view(seed);
    Owned<VOKKRYRandomDataGenAlgorithm> g = alternate(seeded ? &seedView : nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->getInstanceName(), VOKString("JEMKRYAlternateRandomDataGenAlgorithm"));
    const long draws = engine.calls("JEM_RNG_Generate");
    scriptDraw();
    Model model(fixedDraw());
    for (size_t length : kLengths) {
      SCOPED_TRACE(length);
      if (seeded) g->updateSeed(seedView);
      VOKBuffer out = g->generateRandomData(length);
      EXPECT_EQ(hexOf(out), hexOf(model.next(length)));
      EXPECT_TRUE(out.isSensitiveData());
    }
    // One engine draw for the object's whole life.
    EXPECT_EQ(engine.calls("JEM_RNG_Generate"), draws + 1);
  }
}

// The first 64 bytes of any request agree with RFC 5869's expand over the
// same key and label; from byte 65 on the blocks differ.
TEST_F(ProviderRandom, AlternateAgreesWithRfc5869UpTo64Bytes) {
  Owned<VOKKRYRandomDataGenAlgorithm> g = alternate();
  scriptDraw();
  const Bytes prk = extract(fixedDraw());
  providertest::TraceCapture capture;
  const Bytes ours = bytesOf(g->generateRandomData(100));
  // The provider's own HMAC objects take each block from the running output
  // (five blocks: four for the output, one for the next state key).
  EXPECT_EQ(capture.count(VOK_TRACE_ENTRY, "JEMKRYKeyedDigestAlgorithm::digestDataWith"), 5u);
  const Bytes rfc = rfc5869Expand(prk, 100);
  EXPECT_EQ(hexOf(Bytes(ours.begin(), ours.begin() + 64)), hexOf(Bytes(rfc.begin(), rfc.begin() + 64)));
  EXPECT_NE(hexOf(Bytes(ours.begin() + 64, ours.end())), hexOf(Bytes(rfc.begin() + 64, rfc.end())));
}

// Requests above INT_MAX are refused before anything changes: the next
// request gives what it would have given.
TEST_F(ProviderRandom, AlternateRefusesRequestsAboveIntMax) {
  Owned<VOKKRYRandomDataGenAlgorithm> g = alternate();
  scriptDraw();
  Model model(fixedDraw());
  EXPECT_EQ(hexOf(g->generateRandomData(16)), hexOf(model.next(16)));
  const Thrown refused{572009, "Invalid random data length"};
  for (size_t length : {static_cast<size_t>(INT_MAX) + 1, static_cast<size_t>(UINT32_MAX),
                        static_cast<size_t>(UINT32_MAX) + 17, SIZE_MAX}) {
    EXPECT_EQ(thrown([&] { g->generateRandomData(length); }), refused) << length;
  }
  EXPECT_EQ(hexOf(g->generateRandomData(40)), hexOf(model.next(40)));
}

// A failing engine draw propagates and leaves the generator unseeded, so the
// next request draws again; an HMAC object that cannot be made fails with
// 572009 and leaves the state key as it was.
TEST_F(ProviderRandom, AlternateFailuresLeaveTheStateAsItWas) {
  Owned<VOKKRYRandomDataGenAlgorithm> g = alternate();
  ASSERT_EQ(engine.scriptRet("JEM_RNG_Generate", 0, 0), 1);
  Thrown t = thrown([&] { g->generateRandomData(8); });
  EXPECT_EQ(t.code, 572009);
  EXPECT_EQ(t.message, "JEM_RNG_Generate");
  scriptDraw();
  Model model(fixedDraw());
  EXPECT_EQ(hexOf(g->generateRandomData(8)), hexOf(model.next(8)));

  ASSERT_EQ(engine.scriptRet("JEM_HMAC_CTX_new", 0, 0), 1);
  EXPECT_EQ(thrown([&] { g->generateRandomData(8); }).code, 572009);
  EXPECT_EQ(hexOf(g->generateRandomData(8)), hexOf(model.next(8)));

  ASSERT_EQ(engine.scriptRet("JEM_HMAC_CTX_copy", 0, 0), 1);
  EXPECT_EQ(thrown([&] { g->generateRandomData(8); }), (Thrown{572013, "JEM_HMAC_CTX_copy"}));
  EXPECT_EQ(hexOf(g->generateRandomData(8)), hexOf(model.next(8)));
}

// Every expand makes its own HMAC object, which holds two engine contexts:
// the running MAC and the copy each block is finished in. Both go with the
// object, after a run of requests and when a block fails half way, so the
// engine frees every HMAC context it made.
TEST_F(ProviderRandom, AlternateReleasesEveryHmacContext) {
  const long made0 = engine.calls("JEM_HMAC_CTX_new");
  const long freed0 = engine.calls("JEM_HMAC_CTX_free");
  {
    Owned<VOKKRYRandomDataGenAlgorithm> g = alternate();
    scriptDraw();
    Model model(fixedDraw());
    for (size_t length : {size_t{0}, size_t{1}, size_t{32}, size_t{65}, size_t{300}})
      EXPECT_EQ(hexOf(g->generateRandomData(length)), hexOf(model.next(length))) << length;
    // Ten objects at least, two expands a request; each freed as it went.
    const long made = engine.calls("JEM_HMAC_CTX_new") - made0;
    EXPECT_GE(made, 10);
    EXPECT_EQ(engine.calls("JEM_HMAC_CTX_free") - freed0, made);

    ASSERT_EQ(engine.scriptRet("JEM_HMAC_CTX_copy", 0, 0), 1);
    EXPECT_EQ(thrown([&] { g->generateRandomData(8); }), (Thrown{572013, "JEM_HMAC_CTX_copy"}));
    EXPECT_EQ(engine.calls("JEM_HMAC_CTX_free") - freed0, engine.calls("JEM_HMAC_CTX_new") - made0);
    EXPECT_EQ(hexOf(g->generateRandomData(8)), hexOf(model.next(8)));
  }
  EXPECT_EQ(engine.calls("JEM_HMAC_CTX_free") - freed0, engine.calls("JEM_HMAC_CTX_new") - made0);
}

// With another library's factory as the host's default (the shipped build
// of the provider, registered last), the HMAC objects are not this
// library's own: each block then hashes its whole message, with the same
// outputs.
TEST_F(ProviderRandom, AlternateOutputsWithAnotherLibrarysHmacObjects) {
  Owned<VOKKRYRandomDataGenAlgorithm> g = alternate();
  LoadedProvider shipped(providertest::kShippedProvider);
  ASSERT_TRUE(shipped.loaded()) << dlerror();
  scriptDraw();
  Model model(fixedDraw());
  providertest::TraceCapture capture;
  for (size_t length : {size_t{0}, size_t{33}, size_t{65}, size_t{300}}) {
    EXPECT_EQ(hexOf(g->generateRandomData(length)), hexOf(model.next(length))) << length;
  }
  EXPECT_EQ(capture.count(VOK_TRACE_ENTRY, "JEMKRYKeyedDigestAlgorithm::digestDataWith"), 0u);
  EXPECT_GT(capture.count(VOK_TRACE_ENTRY, "JEMKRYKeyedDigestAlgorithm::digestData"), 0u);
  g.reset();
}

// A forked child must not repeat its parent's stream: it draws afresh from
// the engine before its first request.
TEST_F(ProviderRandom, AlternateReseedsInAForkedChild) {
  Owned<VOKKRYRandomDataGenAlgorithm> g = alternate();
  scriptDraw();
  Model model(fixedDraw());
  EXPECT_EQ(hexOf(g->generateRandomData(32)), hexOf(model.next(32)));
  const Bytes parentNext = model.next(32);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    const long before = engine.calls("JEM_RNG_Generate");
    Bytes out;
    try {
      out = bytesOf(g->generateRandomData(32));
    } catch (...) {
      _exit(2);
    }
    const long drew = engine.calls("JEM_RNG_Generate") - before;
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(3);
    _exit(drew >= 1 ? 0 : 4);
  }
  close(fds[1]);
  Bytes childOut(32);
  size_t got = 0;
  while (got < childOut.size()) {
    const ssize_t n = read(fds[0], childOut.data() + got, childOut.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(got, childOut.size());
  EXPECT_NE(hexOf(childOut), hexOf(parentNext));
  // The parent's own stream goes on unchanged.
  EXPECT_EQ(hexOf(g->generateRandomData(32)), hexOf(parentNext));
}

TEST_F(ProviderRandom, DefaultGeneratorDrawsFromTheEngine) {
  for (VOKKRYAlgorithmFactory* f : {standard.get(), fips.get()}) {
    Owned<VOKKRYRandomDataGenAlgorithm> g(f->make_Default_RandomDataGenAlgorithm(nullptr));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->getInstanceName(), VOKString("JEMKRYRandomDataGenAlgorithm"));
    EXPECT_EQ(g->generateRandomData(0).getLength(), 0u);
    VOKBuffer a = g->generateRandomData(48);
    VOKBuffer b = g->generateRandomData(48);
    EXPECT_EQ(a.getLength(), 48u);
    EXPECT_TRUE(a.isSensitiveData());
    EXPECT_NE(hexOf(a), hexOf(b));
    EXPECT_EQ(g->generateRandomData(100000).getLength(), 100000u);
    EXPECT_EQ(thrown([&] { g->generateRandomData(static_cast<size_t>(INT_MAX) + 1); }).code, 572009);
  }
  // An engine failure reaches the caller.
  Owned<VOKKRYRandomDataGenAlgorithm> g(standard->make_Default_RandomDataGenAlgorithm(nullptr));
  ASSERT_EQ(engine.scriptRet("JEM_RNG_Generate", 0, 0), 1);
  EXPECT_EQ(thrown([&] { g->generateRandomData(8); }), (Thrown{572009, "JEM_RNG_Generate"}));
}

// A seed reaches the engine generator once at construction (none without
// one), and once per updateSeed.
TEST_F(ProviderRandom, DefaultGeneratorSeeds) {
  const Bytes seed = bytesOf("seed bytes");
  const VOKASNCBuffer seedView = view(seed);
  engine.reset();
  Owned<VOKKRYRandomDataGenAlgorithm> plain(standard->make_Default_RandomDataGenAlgorithm(nullptr));
  EXPECT_EQ(engine.calls("JEM_RAND_seed"), 0);
  Owned<VOKKRYRandomDataGenAlgorithm> seeded(standard->make_Default_RandomDataGenAlgorithm(&seedView));
  EXPECT_EQ(engine.calls("JEM_RAND_seed"), 1);
  seeded->updateSeed(seedView);
  EXPECT_EQ(engine.calls("JEM_RAND_seed"), 2);
  Owned<VOKKRYRandomDataGenAlgorithm> alt(standard->make_Alternate_RandomDataGenAlgorithm(&seedView));
  alt->updateSeed(seedView);
  EXPECT_EQ(engine.calls("JEM_RAND_seed"), 2);
}

}  // namespace
}  // namespace krysimple
