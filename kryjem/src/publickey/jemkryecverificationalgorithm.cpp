// jemkryecverificationalgorithm.cpp: ECDSA verification with engine EC keys.
#include "jemkryecverificationalgorithm.h"

#include <climits>

#include "vokexception.h"
#include "voktrace.h"

namespace {

// Checks ECDSA signatures with an EC public key, reusing the key loading, digest choice and
// message buffering of JEMKRYECDSAMessage. The constructor loads the key and then makes the
// digest; Init empties the buffer, Update appends to it, and Final hashes everything buffered and
// asks the engine about the signature. Final leaves the buffer as it is, so a second signature can
// be tried on the same message.
const char kSourceFile[] = "./kryjem/src/jemkryecverificationalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kVerifyError = 572015;
constexpr unsigned kMaxEngineLength = INT_MAX;

#define ECVERIFY_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

JEMKRYECVerificationAlgorithm::JEMKRYECVerificationAlgorithm(const JEMKRYAPI& binding,
                                                             const VOKKRYKey& publicKey,
                                                             unsigned selector)
    : api(binding),
      ecKey(nullptr),
      context(api.getContext()),
      digestSelector(selector),
      digest(nullptr),
      message(VOKASN_ORDINARY) {
  ECVERIFY_TRACE_SCOPE("JEMKRYECVerificationAlgorithm::ctor");
  JEMKRYECDSAMessage::checkAlgorithm(publicKey, kSourceFile);
  ecKey = JEMKRYECDSAMessage::loadPublicKey(context, publicKey, kSourceFile);
  // The selector must be the one the signer used, or the hashes differ and good signatures are
  // rejected. If this throws, it has already freed ecKey, which the destructor of a half-built
  // object would not do.
  digest = JEMKRYECDSAMessage::makeDigest(api, digestSelector, ecKey, kSourceFile);
}

JEMKRYECVerificationAlgorithm::~JEMKRYECVerificationAlgorithm() {
  ECVERIFY_TRACE_SCOPE("JEMKRYECVerificationAlgorithm::dtor");
  if (ecKey != nullptr) JEM_EC_KEY_free(context, ecKey);
  delete digest;
}

bool JEMKRYECVerificationAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYVerificationAlgorithm::isKindOf(name);
}

VOKString JEMKRYECVerificationAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYECVerificationAlgorithm::getClassName() {
  return VOKString("JEMKRYECVerificationAlgorithm");
}

bool JEMKRYECVerificationAlgorithm::verifyData(const VOKASNCBuffer& data,
                                               const VOKASNCBuffer& signature) {
  ECVERIFY_TRACE_SCOPE("JEMKRYECVerificationAlgorithm::verifyData");
  // Clears what earlier calls buffered, so that only data is verified.
  verifyDataInit();
  verifyDataUpdate(data);
  return verifyDataFinal(signature);
}

void JEMKRYECVerificationAlgorithm::verifyDataInit() {
  ECVERIFY_TRACE_SCOPE("JEMKRYECVerificationAlgorithm::verifyDataInit");
  message.clear();
}

void JEMKRYECVerificationAlgorithm::verifyDataUpdate(const VOKASNCBuffer& data) {
  ECVERIFY_TRACE_SCOPE("JEMKRYECVerificationAlgorithm::verifyDataUpdate");
  JEMKRYECDSAMessage::append(message, data, kVerifyError, kSourceFile);
}

bool JEMKRYECVerificationAlgorithm::verifyDataFinal(const VOKASNCBuffer& signature) {
  ECVERIFY_TRACE_SCOPE("JEMKRYECVerificationAlgorithm::verifyDataFinal");
  const VOKBuffer hash = digest->digestData(VOKASNCBuffer(message));
  // No valid signature is that long; the engine takes an int length.
  if (signature.length > kMaxEngineLength) return false;
  // The length test above keeps the cast to int exact: a length of 2147483647 is passed on, and
  // 2147483648 has already given false.
  const int rc = JEM_ECDSA_verify(context, 0, hash.getValue(), static_cast<int>(hash.getLength()),
                                  signature.data, static_cast<int>(signature.length), ecKey);
  if (rc == 1) return true;
  if (rc == 0) return false;
  // Results other than 1 and 0, such as -1, are thrown, so a caller can tell an engine failure
  // from a rejected signature.
  throw VOKJEMException(kSourceFile, __LINE__, kVerifyError, "JEM_ECDSA_verify", rc, "");
}
