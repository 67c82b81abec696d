// jemkrykeyeddigestalgorithm.cpp: HMAC through the engine binding.
#include "jemkrykeyeddigestalgorithm.h"

#include "vokexception.h"
#include "voktrace.h"

namespace {

// Computes HMACs under one key, with a main engine context for the running MAC and a second one,
// made on demand, for taking results in the middle of a stream. m_initialized tells whether a MAC
// is running: Init, Update and digestDataWith start one when it is false, and Final ends it. Each
// start uses the stored key and digest again, so one object can serve several messages in turn.
// The one-shot obeys the same flag, so with a MAC already running it adds its data to that one.
const char kSourceFile[] = "./kryjem/src/jemkrykeyeddigestalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kKeyedDigestError = 572013;

#define KEYED_DIGEST_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

JEMKRYKeyedDigestAlgorithm::JEMKRYKeyedDigestAlgorithm(const JEMKRYAPI& api, const VOKString& digestName,
                                                       const VOKASNCBuffer& key)
    : m_api(api), m_digest(nullptr), m_hmacContext(nullptr) {
  KEYED_DIGEST_TRACE_SCOPE("JEMKRYKeyedDigestAlgorithm::ctor");
  m_digest = api.getDigest(digestName);
  m_hmacContext = api.createHMACContext();
  // The destructor does not run for an object whose constructor threw, so the raw context has to
  // be freed by hand if storing the key fails.
  try {
    m_key = VOKBuffer(key, VOKASN_SENSITIVE);
  } catch (...) {
    m_api.destroyHMACContext(m_hmacContext);
    throw;
  }
}

JEMKRYKeyedDigestAlgorithm::~JEMKRYKeyedDigestAlgorithm() {
  KEYED_DIGEST_TRACE_SCOPE("JEMKRYKeyedDigestAlgorithm::dtor");
  m_api.destroyHMACContext(m_forkContext);
  m_api.destroyHMACContext(m_hmacContext);
}

bool JEMKRYKeyedDigestAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYDigestAlgorithm::isKindOf(name);
}

VOKString JEMKRYKeyedDigestAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYKeyedDigestAlgorithm::getClassName() { return VOKString("JEMKRYKeyedDigestAlgorithm"); }

VOKBuffer JEMKRYKeyedDigestAlgorithm::digestData(const VOKASNCBuffer& data) {
  KEYED_DIGEST_TRACE_SCOPE("JEMKRYKeyedDigestAlgorithm::digestData");
  digestDataInit();
  digestDataUpdate(data);
  return digestDataFinal();
}

void JEMKRYKeyedDigestAlgorithm::digestDataInit() {
  KEYED_DIGEST_TRACE_SCOPE("JEMKRYKeyedDigestAlgorithm::digestDataInit");
  if (m_initialized) return;
  // The size is kept because both Final and digestDataWith pass it on as the MAC length. The flags
  // follow the engine call, so a start that throws leaves no MAC marked as running.
  m_macSize = static_cast<uint64_t>(m_api.hmacInit(m_hmacContext, m_key, m_digest));
  m_finalized = false;
  m_initialized = true;
}

void JEMKRYKeyedDigestAlgorithm::digestDataUpdate(const VOKASNCBuffer& data) {
  KEYED_DIGEST_TRACE_SCOPE("JEMKRYKeyedDigestAlgorithm::digestDataUpdate");
  if (!m_initialized) digestDataInit();
  m_api.hmacUpdate(m_hmacContext, data);
}

VOKBuffer JEMKRYKeyedDigestAlgorithm::digestDataFinal() {
  KEYED_DIGEST_TRACE_SCOPE("JEMKRYKeyedDigestAlgorithm::digestDataFinal");
  // Unlike Update, Final does not start a MAC itself, so the MAC of an empty message needs an
  // explicit Init first.
  if (!m_initialized)
    throw VOKJEMException(kSourceFile, __LINE__, kKeyedDigestError,
                          "JEMKRYKeyedDigestAlgorithm::digestDataFinal called withoint digestInit.");
  VOKBuffer mac = m_api.hmacFinal(m_hmacContext, static_cast<unsigned>(m_macSize));
  mac.setSensitiveData();
  m_finalized = true;
  m_initialized = false;
  return mac;
}

// Gives the MAC of everything fed so far followed by |suffix|, without ending the running MAC.
// After an Update with "ab", the suffix "c" yields the MAC of "abc", the suffix "d" then yields
// that of "abd", and Final still yields that of "ab". When no MAC is running, it starts one and
// leaves it running.
VOKBuffer JEMKRYKeyedDigestAlgorithm::digestDataWith(const VOKASNCBuffer& suffix) {
  KEYED_DIGEST_TRACE_SCOPE("JEMKRYKeyedDigestAlgorithm::digestDataWith");
  if (!m_initialized) digestDataInit();
  if (m_forkContext == nullptr) m_forkContext = m_api.createHMACContext();
  // The state is copied anew on each call, so one fork context can be reused although the last
  // call finalised it. The copy must precede the suffix, which goes into the fork alone.
  m_api.copyHMACContext(m_forkContext, m_hmacContext);
  m_api.hmacUpdate(m_forkContext, suffix);
  VOKBuffer mac = m_api.hmacFinal(m_forkContext, static_cast<unsigned>(m_macSize));
  mac.setSensitiveData();
  return mac;
}
