// jemkryhkdfalgorithm.cpp: HKDF through the engine's extract and expand.
#include "jemkryhkdfalgorithm.h"

#include <memory>

#include "vokexception.h"
#include "voktrace.h"

namespace {

// Derives keys in two separate steps, each a single engine call with the digest and engine context
// fixed at construction. extract combines the stored keying material with a salt; expand takes its
// key as an argument and does not look at the stored material. No state passes between calls, so
// either step may be repeated or run alone. Both ask hashLength for the digest size before they
// allocate their output.
const char kSourceFile[] = "./kryjem/src/jemkryhkdfalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kHKDFError = 572013;
// RFC 5869, 2.3: L <= 255 * HashLen.
constexpr unsigned long kMaxExpandBlocks = 255;

#define HKDF_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

[[noreturn]] void fail(int line, const char* message) {
  throw VOKJEMException(kSourceFile, line, kHKDFError, VOKString(message));
}

}  // namespace

JEMKRYHKDFAlgorithm::JEMKRYHKDFAlgorithm(const JEMKRYAPI& api, const VOKString& digestName,
                                         const VOKASNCBuffer& ikm)
    : api(api),
      digest(api.getDigest(digestName)),
      digestName(digestName),
      engineContext(api.getContext()),
      ikm(ikm, VOKASN_SENSITIVE) {
  this->ikm.setSensitiveData();
}

JEMKRYHKDFAlgorithm::~JEMKRYHKDFAlgorithm() = default;

bool JEMKRYHKDFAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYHKDFAlgorithm::isKindOf(name);
}

VOKString JEMKRYHKDFAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYHKDFAlgorithm::getClassName() { return VOKString("JEMKRYHKDFAlgorithm"); }

size_t JEMKRYHKDFAlgorithm::hashLength(const char* step) const {
  // The sign is tested before the cast, since a negative size would become a huge size_t. The
  // message is the caller's |step|, so a failed size query reads the same as a failure of that
  // engine step.
  const int size = JEM_EVP_MD_size(engineContext, digest);
  if (size <= 0) fail(__LINE__, step);
  return static_cast<size_t>(size);
}

VOKBuffer JEMKRYHKDFAlgorithm::extract() {
  HKDF_TRACE_SCOPE("JEMKRYHKDFAlgorithm::extract()");
  VOKFastBuffer salt;
  salt.resize(static_cast<unsigned>(hashLength("JEM_HKDF_Extract")));
  return extract(salt.view());
}

VOKBuffer JEMKRYHKDFAlgorithm::extract(const VOKASNCBuffer& salt) {
  HKDF_TRACE_SCOPE("JEMKRYHKDFAlgorithm::extract(salt)");
  const size_t hashLen = hashLength("JEM_HKDF_Extract");
  VOKFastBuffer prk;
  // The mark is set before the engine writes, so that key bytes left by a failed call also sit in
  // a sensitive buffer when the exception destroys it.
  prk.setSensitiveData();
  prk.resize(static_cast<unsigned>(hashLen));
  size_t outLen = hashLen;
  const int rc = JEM_HKDF_Extract(engineContext, digest, salt.data, salt.length, ikm.getValue(), ikm.getLength(),
                                  prk.getMutableUnsafePtr(), &outLen);
  // A count beyond the room given is as much a failure as a result of 0.
  if (rc == 0 || outLen > hashLen) fail(__LINE__, "JEM_HKDF_Extract");
  // The engine may report fewer bytes than the room given; the cut keeps the unwritten tail out of
  // the key.
  prk.truncate(static_cast<unsigned>(outLen));
  return prk;
}

VOKBuffer JEMKRYHKDFAlgorithm::expand(const VOKBuffer& prk, const VOKASNCBuffer& info, unsigned long L) {
  HKDF_TRACE_SCOPE("JEMKRYHKDFAlgorithm::expand");
  if (L == 0) fail(__LINE__, "L=0");
  // With a 32-byte digest the limit is 255 * 32 = 8160, so L = 8160 passes and 8161 throws. The
  // check must also precede the cast to unsigned below, which could otherwise shrink the buffer
  // while the engine is still told the full L.
  if (L > kMaxExpandBlocks * hashLength("JEM_HKDF_Expand")) fail(__LINE__, "L too large");
  VOKFastBuffer okm;
  okm.setSensitiveData();
  okm.resize(static_cast<unsigned>(L));
  const int rc = JEM_HKDF_Expand(engineContext, digest, prk.getValue(), prk.getLength(), info.data, info.length,
                                 okm.getMutableUnsafePtr(), L);
  if (rc == 0) fail(__LINE__, "JEM_HKDF_Expand");
  return okm;
}
