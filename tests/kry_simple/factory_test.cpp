// The factory's operations for random data, HMAC, base64 and compression in
// both factories: what each returns and the records it writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "simple_fixture.h"

namespace krysimple {
namespace {

struct Operation {
  const char* name;
  const char* instance;
  std::function<VOKKRYAlgorithm*(const VOKKRYAlgorithmFactory&)> make;
};

const Bytes kKey(32, 0x5c);

const Operation kOperations[] = {
    {"make_Default_RandomDataGenAlgorithm", "JEMKRYRandomDataGenAlgorithm",
     [](const VOKKRYAlgorithmFactory& f) { return f.make_Default_RandomDataGenAlgorithm(nullptr); }},
    {"make_Alternate_RandomDataGenAlgorithm", "JEMKRYAlternateRandomDataGenAlgorithm",
     [](const VOKKRYAlgorithmFactory& f) { return f.make_Alternate_RandomDataGenAlgorithm(nullptr); }},
    {"make_SHA1_KeyedDigestAlgorithm", "JEMKRYKeyedDigestAlgorithm",
     [](const VOKKRYAlgorithmFactory& f) { return f.make_SHA1_KeyedDigestAlgorithm(view(kKey)); }},
    {"make_SHA256_KeyedDigestAlgorithm", "JEMKRYKeyedDigestAlgorithm",
     [](const VOKKRYAlgorithmFactory& f) { return f.make_SHA256_KeyedDigestAlgorithm(view(kKey)); }},
    {"make_SHA3_512_KeyedDigestAlgorithm", "JEMKRYKeyedDigestAlgorithm",
     [](const VOKKRYAlgorithmFactory& f) { return f.make_SHA3_512_KeyedDigestAlgorithm(view(kKey)); }},
    {"make_deflate_CompressionAlgorithm", "JEMKRYCompressionAlgorithm",
     [](const VOKKRYAlgorithmFactory& f) { return f.make_deflate_CompressionAlgorithm(); }},
    {"make_deflate_DecompressionAlgorithm", "JEMKRYDecompressionAlgorithm",
     [](const VOKKRYAlgorithmFactory& f) { return f.make_deflate_DecompressionAlgorithm(); }},
    {"make_BASE64_EncodeAlgorithm", "JEMKRYEncodeAlgorithm",
     [](const VOKKRYAlgorithmFactory& f) { return f.make_BASE64_EncodeAlgorithm(); }},
    {"make_BASE64_DecodeAlgorithm", "JEMKRYDecodeAlgorithm",
     [](const VOKKRYAlgorithmFactory& f) { return f.make_BASE64_DecodeAlgorithm(); }},
};

class ProviderSimpleFactory : public SimpleFactories {};

// Every operation answers with its object in both modes and writes one entry
// and one exit record under its qualified name, and nothing at warning or
// error level.
TEST_F(ProviderSimpleFactory, OperationsAnswerInBothFactories) {
  for (const VOKKRYAlgorithmFactory* f : {standard.get(), fips.get()}) {
    for (const Operation& op : kOperations) {
      SCOPED_TRACE(std::string(op.name) + (f == fips.get() ? " (FIPS)" : ""));
      providertest::TraceCapture capture;
      Owned<VOKKRYAlgorithm> made(op.make(*f));
      ASSERT_TRUE(made);
      EXPECT_EQ(made->getInstanceName(), VOKString(op.instance));
      EXPECT_TRUE(made->isKindOf(VOKString(op.instance)));
      const std::string qualified = std::string("JEMKRYAlgorithmFactory::") + op.name;
      EXPECT_EQ(capture.count(VOK_TRACE_ENTRY, qualified), 1u);
      EXPECT_EQ(capture.count(VOK_TRACE_EXIT, qualified), 1u);
      for (const VOKTraceRecord& r : capture.records()) {
        EXPECT_NE(r.level, VOK_TRACE_WARNING) << r.text;
        EXPECT_NE(r.level, VOK_TRACE_ERROR) << r.text;
      }
    }
  }
}

// Objects keep their own binding copy and outlive the factory that made them.
TEST_F(ProviderSimpleFactory, ObjectsOutliveTheirFactory) {
  Owned<VOKKRYDigestAlgorithm> h(standard->make_SHA256_KeyedDigestAlgorithm(view(bytesOf("Jefe"))));
  Owned<VOKKRYEncodeAlgorithm> e(standard->make_BASE64_EncodeAlgorithm());
  Owned<VOKKRYRandomDataGenAlgorithm> r(standard->make_Default_RandomDataGenAlgorithm(nullptr));
  standard.reset();
  EXPECT_EQ(hexOf(h->digestData(view(bytesOf("what do ya want for nothing?")))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(textOf(e->encodeData(view(bytesOf("foobar")))), "Zm9vYmFy");
  EXPECT_EQ(r->generateRandomData(16).getLength(), 16u);
}

}  // namespace
}  // namespace krysimple
