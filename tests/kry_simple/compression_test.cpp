// The "deflate" pair through both factories: every input comes back byte
// for byte, streamed or whole, and nothing is traced.
#include <gtest/gtest.h>

#include <string>

#include "simple_fixture.h"

namespace krysimple {
namespace {

class ProviderCompression : public SimpleFactories {};

// Drives one transform the same way whatever its direction.
template <typename T>
void checkPassThrough(T& t, VOKBuffer (T::*oneShot)(const VOKASNCBuffer&), void (T::*init)(),
                      VOKBuffer (T::*update)(const VOKASNCBuffer&), VOKBuffer (T::*final)()) {
  Bytes all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<unsigned char>(i);
  // What comes back is a copy of the sensitive work buffer, and keeps its
  // mark: the input may be a secret about to be compressed and encrypted.
  auto same = [](const VOKBuffer& out, const Bytes& in) {
    EXPECT_EQ(hexOf(out), hexOf(in));
    EXPECT_TRUE(out.isSensitiveData());
  };
  for (const Bytes& in : {Bytes(), Bytes(1, 0), bytesOf("not deflate data at all"), all}) {
    same((t.*oneShot)(view(in)), in);
    same((t.*update)(view(in)), in);  // without Init
    (t.*init)();
    same((t.*update)(view(in)), in);
    same((t.*update)(view(all)), all);  // only its own input
    EXPECT_EQ((t.*final)().getLength(), 0u);
    EXPECT_EQ((t.*final)().getLength(), 0u);
  }
}

TEST_F(ProviderCompression, InputComesBackUnchanged) {
  for (VOKKRYAlgorithmFactory* f : {standard.get(), fips.get()}) {
    providertest::TraceCapture capture;
    Owned<VOKKRYCompressionAlgorithm> c(f->make_deflate_CompressionAlgorithm());
    Owned<VOKKRYDecompressionAlgorithm> d(f->make_deflate_DecompressionAlgorithm());
    ASSERT_TRUE(c);
    ASSERT_TRUE(d);
    capture.clear();
    EXPECT_EQ(c->getInstanceName(), VOKString("JEMKRYCompressionAlgorithm"));
    EXPECT_EQ(d->getInstanceName(), VOKString("JEMKRYDecompressionAlgorithm"));
    EXPECT_TRUE(c->isKindOf(VOKString("VOKKRYCompressionAlgorithm")));
    EXPECT_TRUE(d->isKindOf(VOKString("VOKKRYDecompressionAlgorithm")));
    checkPassThrough<VOKKRYCompressionAlgorithm>(*c, &VOKKRYCompressionAlgorithm::compressData,
                                                 &VOKKRYCompressionAlgorithm::compressDataInit,
                                                 &VOKKRYCompressionAlgorithm::compressDataUpdate,
                                                 &VOKKRYCompressionAlgorithm::compressDataFinal);
    checkPassThrough<VOKKRYDecompressionAlgorithm>(*d, &VOKKRYDecompressionAlgorithm::decompressData,
                                                   &VOKKRYDecompressionAlgorithm::decompressDataInit,
                                                   &VOKKRYDecompressionAlgorithm::decompressDataUpdate,
                                                   &VOKKRYDecompressionAlgorithm::decompressDataFinal);
    c.reset();
    d.reset();
    EXPECT_TRUE(capture.records().empty());
  }
}

}  // namespace
}  // namespace krysimple
