// jemkrydigestalgorithm.cpp: message digests through the engine binding.
#include "jemkrydigestalgorithm.h"

#include "vokexception.h"
#include "voktrace.h"

namespace {

// Computes message digests by passing bytes through one engine context, which the object makes in
// its constructor and frees in its destructor. The m_initialised flag steers the calls: Init and
// Update start a digest only while it is false, and Final demands that it is true and then clears
// it. The size the engine reports at the start travels in m_digestSize to Final, which needs it to
// fetch the result.
const char kSourceFile[] = "./kryjem/src/jemkrydigestalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kDigestError = 572012;

#define DIGEST_TRACE_SCOPE(name) VOK_TRACE_SCOPE(kComponent, kSourceFile, name)

}  // namespace

JEMKRYDigestAlgorithm::JEMKRYDigestAlgorithm(const JEMKRYAPI& api, const VOKString& digestName)
    : m_api(api), m_digest(nullptr), m_context(nullptr) {
  DIGEST_TRACE_SCOPE("JEMKRYDigestAlgorithm::ctor");
  // The lookup comes first: if it throws, no context has been made yet, and the destructor that
  // would free one does not run for a half-built object.
  m_digest = api.getDigest(digestName);
  m_context = api.createDigestContext();
}

JEMKRYDigestAlgorithm::~JEMKRYDigestAlgorithm() {
  DIGEST_TRACE_SCOPE("JEMKRYDigestAlgorithm::dtor");
  m_api.destroyDigestContext(m_context);
}

bool JEMKRYDigestAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYDigestAlgorithm::isKindOf(name);
}

VOKString JEMKRYDigestAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYDigestAlgorithm::getClassName() { return VOKString("JEMKRYDigestAlgorithm"); }

VOKBuffer JEMKRYDigestAlgorithm::digestData(const VOKASNCBuffer& data) {
  DIGEST_TRACE_SCOPE("JEMKRYDigestAlgorithm::digestData");
  digestDataInit();
  digestDataUpdate(data);
  return digestDataFinal();
}

void JEMKRYDigestAlgorithm::digestDataInit() {
  DIGEST_TRACE_SCOPE("JEMKRYDigestAlgorithm::digestDataInit");
  if (m_initialised) return;
  // The flags change only after the engine call returns, so a start that throws leaves
  // m_initialised false and the next Init or Update tries again.
  m_digestSize = static_cast<uint64_t>(m_api.digestInit(m_context, m_digest));
  m_finalised = false;
  m_initialised = true;
}

void JEMKRYDigestAlgorithm::digestDataUpdate(const VOKASNCBuffer& data) {
  DIGEST_TRACE_SCOPE("JEMKRYDigestAlgorithm::digestDataUpdate");
  if (!m_initialised) digestDataInit();
  m_api.digestUpdate(m_context, data);
}

VOKBuffer JEMKRYDigestAlgorithm::digestDataFinal() {
  DIGEST_TRACE_SCOPE("JEMKRYDigestAlgorithm::digestDataFinal");
  // A second Final in a row ends here, because the first cleared the flag. Init followed directly
  // by Final passes and gives the digest of empty input.
  if (!m_initialised)
    throw VOKJEMException(kSourceFile, __LINE__, kDigestError,
                          "JEMKRYDigestAlgorithm::digestDataFinal called withoint digestInit.");
  VOKBuffer digest = m_api.digestFinal(m_context, static_cast<unsigned>(m_digestSize));
  digest.setSensitiveData();
  m_finalised = true;
  m_initialised = false;
  return digest;
}

VOKBuffer JEMKRYDigestAlgorithm::digestDataIterated(const VOKASNCBuffer& data, unsigned long count) {
  DIGEST_TRACE_SCOPE("JEMKRYDigestAlgorithm::digestDataIterated");
  // The binding iterates in an engine context of its own, so a digest running
  // in this object's context is left as it was and the flags stay untouched.
  return m_api.digestDataIterated(m_context, m_digest, data, count);
}
