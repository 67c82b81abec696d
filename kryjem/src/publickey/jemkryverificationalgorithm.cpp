// jemkryverificationalgorithm.cpp: RSA, DSA and PSS verification through the
// engine binding.
#include "jemkryverificationalgorithm.h"

#include "kryjemglobal.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

// Checks signatures over a message fed in pieces, using the message start and cleanup code shared
// with signing. Construction converts the public key and leaves a first message started; Init,
// Update and Final then work on one digest context. A mismatch comes back as false from Final,
// while failures of the binding travel up as exceptions.
const char kSourceFile[] = "./kryjem/src/jemkryverificationalgorithm";
constexpr unsigned int kComponent = 0x1000;

#define VERIFICATION_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

// Member order matters: the key conversion reads api and key, so they are initialised first. The
// name is kept as a pointer and read again at each start and Final, so it must outlive the object.
JEMKRYVerificationAlgorithm::JEMKRYVerificationAlgorithm(const JEMKRYAPI& binding,
                                                         const VOKString* name,
                                                         const VOKKRYKey& publicKey,
                                                         const VOKASNObject* params)
    : api(binding),
      key(publicKey),
      engineKey(api.convertKey(key)),
      digestContext(nullptr),
      algorithmName(name),
      initPending(false),
      pssHashName(s_digestNameSHA1),
      mgfHashName(),
      saltLength(0),
      pssParams(params) {
  VERIFICATION_TRACE_SCOPE("JEMKRYVerificationAlgorithm::ctor");
  // The callback runs after the digest context exists, since starting a message needs it. If any
  // step throws, the context and engine key are released there, because the destructor does not
  // run for a half-built object.
  JEMKRYSignatureScheme::finishConstruction(api, *algorithmName, pssParams, pssHashName,
                                            mgfHashName, saltLength, digestContext, engineKey,
                                            kSourceFile, [this] { JEMKRYVerificationAlgorithm::verifyDataInit(); });
}

JEMKRYVerificationAlgorithm::~JEMKRYVerificationAlgorithm() {
  VERIFICATION_TRACE_SCOPE("JEMKRYVerificationAlgorithm::dtor");
  JEMKRYSignatureScheme::release(api, digestContext, engineKey);
}

bool JEMKRYVerificationAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYVerificationAlgorithm::isKindOf(name);
}

VOKString JEMKRYVerificationAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYVerificationAlgorithm::getClassName() {
  return VOKString("JEMKRYVerificationAlgorithm");
}

bool JEMKRYVerificationAlgorithm::verifyData(const VOKASNCBuffer& data,
                                             const VOKASNCBuffer& signature) {
  VERIFICATION_TRACE_SCOPE("JEMKRYVerificationAlgorithm::verifyData");
  verifyDataInit();
  verifyDataUpdate(data);
  return verifyDataFinal(signature);
}

void JEMKRYVerificationAlgorithm::verifyDataInit() {
  VERIFICATION_TRACE_SCOPE("JEMKRYVerificationAlgorithm::verifyDataInit");
  // Repeated Inits with no data between them start the engine once. After an Update the flag is
  // false, so Init abandons the partial message.
  if (initPending) return;
  initPending = true;
  JEMKRYSignatureScheme::startMessage(api, false, digestContext, *algorithmName, pssHashName,
                                      mgfHashName, saltLength, engineKey);
}

void JEMKRYVerificationAlgorithm::verifyDataUpdate(const VOKASNCBuffer& data) {
  VERIFICATION_TRACE_SCOPE("JEMKRYVerificationAlgorithm::verifyDataUpdate");
  initPending = false;
  api.verifyUpdate(digestContext, data);
}

bool JEMKRYVerificationAlgorithm::verifyDataFinal(const VOKASNCBuffer& signature) {
  VERIFICATION_TRACE_SCOPE("JEMKRYVerificationAlgorithm::verifyDataFinal");
  // Reset before the engine call, so whether the verdict is true, false or an exception, the next
  // Init starts a new message.
  initPending = false;
  // The algorithm name goes along because the binding's extra check of the PKCS#1 v1.5 block
  // depends on the scheme.
  return api.verifyFinal(digestContext, signature, engineKey, *algorithmName);
}
