// jemkryrandomdatagenalgorithm.cpp: the default and the alternate random
// generators, and the alternate generator's extract-and-expand steps.
#include "jemkryrandomdatagenalgorithm.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>

#include "jemkrykeyeddigestalgorithm.h"
#include "vokexception.h"
#include "vokkryalgorithmfactory.h"
#include "vokkrydigestalgorithm.h"
#include "vokkryutility.h"
#include "vokmemory.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/jemkryrandomdatagenalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kRandomError = 572009;

// The alternate generator's first draw from the engine, the size of its
// state key and of every expand block (SHA-256), and its expand label.
constexpr unsigned long kEngineDrawLength = 64;
constexpr unsigned int kExtractSaltLength = 32;
constexpr int64_t kBlockLength = 32;
constexpr int kBlockShift = 5;
constexpr char kExpandLabel[] = "alternate";
constexpr unsigned int kExpandLabelLength = sizeof(kExpandLabel) - 1;

#define RANDOM_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

[[noreturn]] void throwRandomError(int line, const char* text) {
  throw VOKJEMException(kSourceFile, line, kRandomError, VOKString(text));
}

}  // namespace

// ---- Default generator ---------------------------------------------------------

JEMKRYRandomDataGenAlgorithm::JEMKRYRandomDataGenAlgorithm(const JEMKRYAPI& api, const VOKASNCBuffer* seed)
    : m_api(api) {
  RANDOM_TRACE_SCOPE("JEMKRYRandomDataGenAlgorithm::ctor");
  if (seed != nullptr) updateSeed(*seed);
}

JEMKRYRandomDataGenAlgorithm::~JEMKRYRandomDataGenAlgorithm() {
  RANDOM_TRACE_SCOPE("JEMKRYRandomDataGenAlgorithm::dtor");
}

bool JEMKRYRandomDataGenAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYRandomDataGenAlgorithm::isKindOf(name);
}

VOKString JEMKRYRandomDataGenAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYRandomDataGenAlgorithm::getClassName() { return VOKString("JEMKRYRandomDataGenAlgorithm"); }

VOKBuffer JEMKRYRandomDataGenAlgorithm::generateRandomData(size_t length) {
  RANDOM_TRACE_SCOPE("JEMKRYRandomDataGenAlgorithm::generateRandomData");
  return m_api.generateRandomData(length);
}

void JEMKRYRandomDataGenAlgorithm::updateSeed(const VOKASNCBuffer& seed) {
  RANDOM_TRACE_SCOPE("JEMKRYRandomDataGenAlgorithm::updateSeed");
  m_api.seedRandomNumberGenerator(seed);
}

// ---- Alternate generator -------------------------------------------------------

JEMKRYAlternateRandomDataGenAlgorithm::JEMKRYAlternateRandomDataGenAlgorithm(const JEMKRYAPI& api,
                                                                             const VOKASNCBuffer* /*seed*/)
    : m_api(api) {
  RANDOM_TRACE_SCOPE("JEMKRYAlternateRandomDataGenAlgorithm::ctor");
  m_key.setSensitiveData();
}

JEMKRYAlternateRandomDataGenAlgorithm::~JEMKRYAlternateRandomDataGenAlgorithm() {
  RANDOM_TRACE_SCOPE("JEMKRYAlternateRandomDataGenAlgorithm::dtor");
}

bool JEMKRYAlternateRandomDataGenAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYRandomDataGenAlgorithm::isKindOf(name);
}

VOKString JEMKRYAlternateRandomDataGenAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYAlternateRandomDataGenAlgorithm::getClassName() {
  return VOKString("JEMKRYAlternateRandomDataGenAlgorithm");
}

VOKBuffer JEMKRYAlternateRandomDataGenAlgorithm::generateRandomData(size_t length) {
  RANDOM_TRACE_SCOPE("JEMKRYAlternateRandomDataGenAlgorithm::generateRandomData");
  if (length > static_cast<size_t>(INT_MAX)) throwRandomError(__LINE__, "Invalid random data length");
  // A forked child holds its parent's state key; without a fresh draw it
  // would repeat the parent's outputs.
  const int pid = vok_getpid();
  if (m_key.isEmpty() || pid != m_pid) {
    VOKBuffer draw = m_api.generateRandomData(kEngineDrawLength);
    VOKFastBuffer key(ClaytonsKRYHKDFAlgorithm::extract(draw));
    key.setSensitiveData();
    m_key = std::move(key);
    m_pid = pid;
  }
  if (m_info.isEmpty()) m_info.append(kExpandLabel, kExpandLabelLength);

  VOKBuffer out = ClaytonsKRYHKDFAlgorithm::expand(m_key, m_info, static_cast<int>(length));
  VOKFastBuffer next(ClaytonsKRYHKDFAlgorithm::expand(ClaytonsKRYHKDFAlgorithm::extract(m_key), m_info,
                                                      static_cast<int>(m_key.getLength())));
  next.setSensitiveData();
  m_key = std::move(next);
  return out;
}

void JEMKRYAlternateRandomDataGenAlgorithm::updateSeed(const VOKASNCBuffer& /*seed*/) {
  RANDOM_TRACE_SCOPE("JEMKRYAlternateRandomDataGenAlgorithm::updateSeed");
}

// ---- Extract and expand --------------------------------------------------------

VOKBuffer ClaytonsKRYHKDFAlgorithm::extract(const VOKASNCBuffer& ikm) {
  RANDOM_TRACE_SCOPE("ClaytonsKRYHKDFAlgorithm::extract()");
  const unsigned char salt[kExtractSaltLength] = {};
  VOKBuffer prk = VOKKRYUtility::digestData_SHA256(VOKASNCBuffer(salt, kExtractSaltLength), ikm, nullptr);
  prk.setSensitiveData();
  return prk;
}

VOKBuffer ClaytonsKRYHKDFAlgorithm::expand(const VOKBuffer& prk, const VOKASNCBuffer& info, int length) {
  RANDOM_TRACE_SCOPE("ClaytonsKRYHKDFAlgorithm::expand");
  VOKKRYAlgorithmFactory* factory = VOKKRYUtility::getDefaultAlgorithmFactory();
  if (factory == nullptr) throwRandomError(__LINE__, "No default algorithm factory");
  std::unique_ptr<VOKKRYDigestAlgorithm> hmac(factory->make_SHA256_KeyedDigestAlgorithm(prk.view()));
  if (!hmac) throwRandomError(__LINE__, "Unable to make_SHA256_KeyedDigestAlgorithm");

  const int64_t blocks = (static_cast<int64_t>(length) + kBlockLength - 1) >> kBlockShift;
  VOKFastBuffer t;
  t.setSensitiveData();
  unsigned int produced = 0;
  VOKFastBuffer suffix;
  suffix.setSensitiveData();
  // Only an object of this very library may be driven through the class's
  // own operations: another loaded copy of the provider has a class of the
  // same name (so a cast by name would succeed) on another engine. Each
  // library has its own type information object, so its address decides.
  if (&typeid(*hmac) == &typeid(JEMKRYKeyedDigestAlgorithm)) {
    // The provider's own HMAC object keeps the output so far as a running
    // message and takes each block's MAC of it with the label and counter
    // appended, so every output byte is hashed once.
    auto* ours = static_cast<JEMKRYKeyedDigestAlgorithm*>(hmac.get());
    ours->digestDataInit();
    for (int64_t i = 1; i <= blocks; ++i) {
      const unsigned char counter = static_cast<unsigned char>(i);
      suffix.truncate(0);
      suffix.append(info);
      suffix.append(&counter, 1);
      VOKBuffer block = ours->digestDataWith(suffix.view());
      ours->digestDataUpdate(block.view());
      t.append(block.view());
    }
    produced = t.getLength();
  } else {
    // Any other object hashes each block's whole message: the output so far
    // with the label and counter appended, cut back once the block is known.
    for (int64_t i = 1; i <= blocks; ++i) {
      const unsigned char counter = static_cast<unsigned char>(i);
      t.append(info);
      t.append(&counter, 1);
      VOKBuffer block = hmac->digestData(t.view());
      t.truncate(produced);
      t.append(block.view());
      produced = t.getLength();
    }
  }
  if (length >= 0 && static_cast<unsigned int>(length) < produced) t.truncate(static_cast<unsigned int>(length));
  return VOKBuffer(std::move(t));
}
