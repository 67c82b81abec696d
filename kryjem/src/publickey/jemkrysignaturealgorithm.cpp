// jemkrysignaturealgorithm.cpp: RSA, DSA and PSS signing through the engine
// binding.
#include "jemkrysignaturealgorithm.h"

#include "asnutility.h"
#include "kryjemglobal.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

// Signs a message fed in pieces with an RSA or DSA key, and holds the PSS decoding and message
// start that verification uses too. Construction converts the key, reads the PSS record if the
// scheme needs one, makes one digest context and starts the first message. Init, Update and Final
// then share that context, while initPending records that a message was started and has had no
// Update or Final since. Final does not start another message, so a streaming caller runs Init
// before the next one.
const char kSourceFile[] = "./kryjem/src/jemkrysignaturealgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kInvalidArgument = 571004;

#define SIGNATURE_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

// Writes to the signing or verifying object's own copy of the handle, so the handle its creator
// passed in keeps its scheme name.
void JEMKRYSignatureScheme::decodePSS(JEMKRYAPI& api, const VOKASNObject* params,
                                      VOKString& hashName, VOKString& mgfHashName,
                                      uint32_t& saltLength, const char* sourceFile) {
  api.schemeName = VOKString(kJEMKRYPSSSchemeName);
  if (params == nullptr) {
    throw VOKJEMException(sourceFile, __LINE__, kInvalidArgument, "Missing PSS parameters");
  }
  int salt = 0;
  VOKASNUtility::decodePSSParams(*params, hashName, mgfHashName, salt);
  // The host hands back 0 to INT_MAX only; the binding reads the length as a
  // signed value again.
  saltLength = static_cast<uint32_t>(salt);
}

// PSS hands the engine key over at the start, along with both hash names and the salt length.
// Other schemes take just a digest here, looked up by the algorithm name itself ("SHA256" for DSA,
// say), and get the key at Final; hashName, mgfHashName and saltLength are then ignored.
void JEMKRYSignatureScheme::startMessage(const JEMKRYAPI& api, bool signing,
                                         JEM_EVP_MD_CTX* context, const VOKString& algorithmName,
                                         const VOKString& hashName, const VOKString& mgfHashName,
                                         uint32_t saltLength, JEM_EVP_PKEY* engineKey) {
  if (isPSS(algorithmName)) {
    const int salt = static_cast<int>(saltLength);
    if (signing) {
      api.signInit(context, hashName, mgfHashName, salt, engineKey);
    } else {
      api.verifyInit(context, hashName, mgfHashName, salt, engineKey);
    }
    return;
  }
  const JEM_EVP_MD* md = api.getDigest(algorithmName);
  if (signing) {
    api.signInit(context, md);
  } else {
    api.verifyInit(context, md);
  }
}

// The engine key is built from the members api and key, so both must stay declared before it.
JEMKRYSignatureAlgorithm::JEMKRYSignatureAlgorithm(const JEMKRYAPI& binding,
                                                   const VOKString* name,
                                                   const VOKKRYKey& privateKey,
                                                   const VOKASNObject* params)
    : api(binding),
      key(privateKey),
      engineKey(api.convertKey(key)),
      digestContext(nullptr),
      algorithmName(name),
      initPending(false),
      pssHashName(s_digestNameSHA1),
      mgfHashName(),
      saltLength(0),
      pssParams(params) {
  SIGNATURE_TRACE_SCOPE("JEMKRYSignatureAlgorithm::ctor");
  // The context is null until this call creates it, so a failure in PSS decoding still has a
  // defined pointer to release.
  JEMKRYSignatureScheme::finishConstruction(api, *algorithmName, pssParams, pssHashName,
                                            mgfHashName, saltLength, digestContext, engineKey,
                                            kSourceFile, [this] { JEMKRYSignatureAlgorithm::signDataInit(); });
}

JEMKRYSignatureAlgorithm::~JEMKRYSignatureAlgorithm() {
  SIGNATURE_TRACE_SCOPE("JEMKRYSignatureAlgorithm::dtor");
  JEMKRYSignatureScheme::release(api, digestContext, engineKey);
}

bool JEMKRYSignatureAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYSignatureAlgorithm::isKindOf(name);
}

VOKString JEMKRYSignatureAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYSignatureAlgorithm::getClassName() { return VOKString("JEMKRYSignatureAlgorithm"); }

VOKBuffer JEMKRYSignatureAlgorithm::signData(const VOKASNCBuffer& data) {
  SIGNATURE_TRACE_SCOPE("JEMKRYSignatureAlgorithm::signData");
  signDataInit();
  signDataUpdate(data);
  return signDataFinal();
}

void JEMKRYSignatureAlgorithm::signDataInit() {
  SIGNATURE_TRACE_SCOPE("JEMKRYSignatureAlgorithm::signDataInit");
  // The constructor leaves the flag true, so a first signData feeds the message already started; a
  // second signData finds it false and starts afresh.
  if (initPending) return;
  initPending = true;
  JEMKRYSignatureScheme::startMessage(api, true, digestContext, *algorithmName, pssHashName,
                                      mgfHashName, saltLength, engineKey);
}

void JEMKRYSignatureAlgorithm::signDataUpdate(const VOKASNCBuffer& data) {
  SIGNATURE_TRACE_SCOPE("JEMKRYSignatureAlgorithm::signDataUpdate");
  // Cleared even for empty data and before the engine call, so an Init after a failed Update
  // really restarts.
  initPending = false;
  api.signUpdate(digestContext, data);
}

VOKBuffer JEMKRYSignatureAlgorithm::signDataFinal() {
  SIGNATURE_TRACE_SCOPE("JEMKRYSignatureAlgorithm::signDataFinal");
  // Init followed directly by Final signs an empty message; without this reset the next Init would
  // be skipped and the finished context reused.
  initPending = false;
  return api.signFinal(digestContext, engineKey);
}
