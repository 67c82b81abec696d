// Random-data generators asked again and again, seeds given in between:
// every request gives the length asked for and bytes no earlier request
// gave, and two generators never give the same bytes.
#include <set>
#include <string>
#include <vector>

#include "reuse_fixture.h"

namespace kryreuse {
namespace {

TEST_F(ReuseFactories, RandomGeneratorsGiveNewBytesAtEveryRequest) {
  const Bytes seed = bytesOf("a seed from the host");
  const VOKASNCBuffer seedView = view(seed);
  struct Generator {
    const char* name;
    Owned<VOKKRYRandomDataGenAlgorithm> object;
  };
  Generator all[] = {
      {"default", Owned<VOKKRYRandomDataGenAlgorithm>(factory->make_Default_RandomDataGenAlgorithm(nullptr))},
      {"default seeded", Owned<VOKKRYRandomDataGenAlgorithm>(factory->make_Default_RandomDataGenAlgorithm(&seedView))},
      {"alternate", Owned<VOKKRYRandomDataGenAlgorithm>(factory->make_Alternate_RandomDataGenAlgorithm(nullptr))},
      {"alternate seeded",
       Owned<VOKKRYRandomDataGenAlgorithm>(factory->make_Alternate_RandomDataGenAlgorithm(&seedView))},
  };
  std::set<std::string> seen;
  for (Generator& g : all) {
    SCOPED_TRACE(g.name);
    ASSERT_TRUE(g.object);
    for (size_t length : {0, 16, 1, 32, 33, 0, 64, 65, 100, 16}) {
      const Bytes out = bytesOf(g.object->generateRandomData(length));
      EXPECT_EQ(out.size(), length);
      if (length >= 16) {
        EXPECT_TRUE(seen.insert(hexOf(out)).second) << "repeated bytes: " << hexOf(out);
      }
      g.object->updateSeed(view(seed));
    }
  }
}

}  // namespace
}  // namespace kryreuse
