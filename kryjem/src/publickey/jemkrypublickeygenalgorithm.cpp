// jemkrypublickeygenalgorithm.cpp: key-pair generators through the engine
// binding.
#include "jemkrypublickeygenalgorithm.h"

#include "asnutility.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

// Generates RSA, EC, DH and DSA key pairs by handing the work to the engine binding. The createNew
// functions pick the class: DH and DSA have their own, and the base class serves RSA and EC. A
// generator is set up with either a size or a set of parameters, and keeps its own copy of the
// parameters it uses. Sizes are checked when generateKeyPair is called, not at construction.
const char kSourceFile[] = "./kryjem/src/jemkrypublickeygenalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kInvalidArgument = 571004;

constexpr unsigned kAlgorithmRSA = VOKKRYKey::ALGORITHM_RSA;
constexpr unsigned kAlgorithmDSA = VOKKRYKey::ALGORITHM_DSA;
constexpr unsigned kAlgorithmDH = VOKKRYKey::ALGORITHM_DH;
constexpr unsigned kAlgorithmEC = VOKKRYKey::ALGORITHM_EC;

// The engine refuses DH and DSA primes beyond this size; refusing them first
// spares a random draw as long as the size has bits.
constexpr size_t kMaxFiniteFieldBits = 10000;

#define KEYGEN_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

// The noreturn mark lets generateKeyPair end in a call to this function without returning a value.
[[noreturn]] void throwInvalid(int line, const char* message) {
  throw VOKJEMException(kSourceFile, line, kInvalidArgument, message);
}

// copyByDER makes |to| a copy of |from| through its DER encoding.
void copyByDER(const VOKASNObject& from, VOKASNObject& to) {
  // Going through DER gives the generator its own copy, so the caller may change or free the
  // original after construction.
  VOKASNBuffer der(VOKASN_ORDINARY);
  int rc = VOKASNUtility::getDEREncoding(from, der);
  if (rc != 0) throw VOKASNException(kSourceFile, __LINE__, rc);
  rc = VOKASNUtility::setDEREncoding(to, der);
  if (rc != 0) throw VOKASNException(kSourceFile, __LINE__, rc);
}

// checkFiniteFieldSize refuses a DH or DSA prime size the engine cannot take.
void checkFiniteFieldSize(size_t bits) {
  // 10000 bits pass and 10001 are refused. A generator made from given parameters has size 0 and
  // passes too, so the size of a given prime is not checked here.
  if (bits > kMaxFiniteFieldBits) throwInvalid(__LINE__, "Invalid ModulusBits");
}

}  // namespace

// ---- Base: RSA and EC -------------------------------------------------------------

JEMKRYPublicKeyGenAlgorithm::JEMKRYPublicKeyGenAlgorithm(const JEMKRYAPI& binding,
                                                         unsigned algorithm, size_t bits)
    : api(binding), modulusBits(bits), keyAlgorithm(algorithm), ecParameters(VOKASN_ORDINARY) {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithm::ctor");
  // Other algorithms are accepted unchecked here; an RSA size of 0, for one, is refused only in
  // generateKeyPair.
  if (keyAlgorithm == kAlgorithmEC) probeECEngine(nullptr);
}

JEMKRYPublicKeyGenAlgorithm::JEMKRYPublicKeyGenAlgorithm(const JEMKRYAPI& binding,
                                                         unsigned algorithm,
                                                         const VOKASNECParameters& parameters)
    : api(binding), modulusBits(0), keyAlgorithm(algorithm), ecParameters(VOKASN_ORDINARY) {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithm::ctor");
  // For other algorithms the parameters are not copied. An RSA generator made this way has size 0,
  // so its generateKeyPair throws "Invalid ModulusBits".
  if (keyAlgorithm == kAlgorithmEC) probeECEngine(&parameters);
}

void JEMKRYPublicKeyGenAlgorithm::probeECEngine(const VOKASNECParameters* parameters) {
  // A generator is never handed out on an engine that cannot make EC keys.
  VOK_JEM_EC_KEY probe(api);
  // Null comes from the size constructor, which leaves ecParameters as constructed.
  if (parameters != nullptr) copyByDER(*parameters, ecParameters);
}

JEMKRYPublicKeyGenAlgorithm::~JEMKRYPublicKeyGenAlgorithm() {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithm::dtor");
}

bool JEMKRYPublicKeyGenAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYPublicKeyGenAlgorithm::isKindOf(name);
}

VOKString JEMKRYPublicKeyGenAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYPublicKeyGenAlgorithm::getClassName() {
  return VOKString("JEMKRYPublicKeyGenAlgorithm");
}

JEMKRYPublicKeyGenAlgorithm* JEMKRYPublicKeyGenAlgorithm::createNew(const JEMKRYAPI& api,
                                                                    unsigned keyAlgorithm,
                                                                    size_t modulusBits) {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithm::createNew(size_t)");
  // DSA and DH must be sent to their own classes, because the base generateKeyPair takes only RSA
  // and EC. An algorithm unknown here still yields an object, which throws once a pair is
  // requested. The caller owns the result.
  if (keyAlgorithm == kAlgorithmDSA) return new JEMKRYPublicKeyGenAlgorithmDSA(api, modulusBits);
  if (keyAlgorithm == kAlgorithmDH) return new JEMKRYPublicKeyGenAlgorithmDH(api, modulusBits);
  return new JEMKRYPublicKeyGenAlgorithm(api, keyAlgorithm, modulusBits);
}

JEMKRYPublicKeyGenAlgorithm* JEMKRYPublicKeyGenAlgorithm::createNew(
    const JEMKRYAPI& api, unsigned keyAlgorithm, const VOKASNDssParms& parameters) {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithm::createNew(VOKASNDssParms)");
  // The parameter type fixes the algorithm, so a mismatch is refused before anything is allocated.
  if (keyAlgorithm != kAlgorithmDSA) throwInvalid(__LINE__, "Algorithm not DSA");
  return new JEMKRYPublicKeyGenAlgorithmDSA(api, parameters);
}

JEMKRYPublicKeyGenAlgorithm* JEMKRYPublicKeyGenAlgorithm::createNew(
    const JEMKRYAPI& api, unsigned keyAlgorithm, const VOKASNDHParms& parameters) {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithm::createNew(VOKASNDHParms)");
  if (keyAlgorithm != kAlgorithmDH) throwInvalid(__LINE__, "Algorithm not DH");
  return new JEMKRYPublicKeyGenAlgorithmDH(api, parameters);
}

VOKKRYKeyPair JEMKRYPublicKeyGenAlgorithm::generateKeyPair() {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithm::generateKeyPair");
  if (keyAlgorithm == kAlgorithmRSA) {
    if (modulusBits == 0) {
      if (VOKTrace* t = VOKTrace::s_defaultTracePtr) {
        // The warning is written only when a default trace is set; the exception follows either
        // way.
        t->write(kComponent, VOK_TRACE_WARNING, kSourceFile, __LINE__, "Invalid ModulusBits");
      }
      throwInvalid(__LINE__, "Invalid ModulusBits");
    }
    return api.generateRSAKey(modulusBits);
  }
  if (keyAlgorithm == kAlgorithmEC) {
    // The binding takes the curve from the size, or from the parameters when
    // the size is 0, which is how the two constructors leave the pair.
    return api.generateECKey(static_cast<long>(modulusBits), ecParameters);
  }
  throwInvalid(__LINE__, "Algorithm is not supported");
}

VOKKRYKeyPair JEMKRYPublicKeyGenAlgorithm::loadKeyPair(const VOKASNSubjectPublicKeyInfo& pub,
                                                       const VOKASNPrivateKeyInfo& pri) {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithm::loadKeyPair(pub, pri)");
  // Wraps the two records as keys without using the binding or keyAlgorithm. The caller must see
  // that the halves belong together, as they are not compared here.
  return VOKKRYKeyPair(VOKKRYKey(pub), VOKKRYKey(pri));
}

// ---- DH -------------------------------------------------------------------------------

JEMKRYPublicKeyGenAlgorithmDH::JEMKRYPublicKeyGenAlgorithmDH(const JEMKRYAPI& binding,
                                                             size_t bits)
    : JEMKRYPublicKeyGenAlgorithm(binding, kAlgorithmDH, bits),
      dhParameters(VOKASN_ORDINARY),
      givenParameters(nullptr) {}

JEMKRYPublicKeyGenAlgorithmDH::JEMKRYPublicKeyGenAlgorithmDH(const JEMKRYAPI& binding,
                                                             const VOKASNDHParms& parameters)
    : JEMKRYPublicKeyGenAlgorithm(binding, kAlgorithmDH, 0),
      dhParameters(VOKASN_ORDINARY),
      givenParameters(nullptr) {
  copyByDER(parameters, dhParameters);
  // The pointer doubles as a flag: null means generate from a size, and non-null means use these
  // parameters. It refers to the object's own copy and so stays valid as long as the object lives.
  givenParameters = &dhParameters;
}

JEMKRYPublicKeyGenAlgorithmDH::~JEMKRYPublicKeyGenAlgorithmDH() = default;

VOKKRYKeyPair JEMKRYPublicKeyGenAlgorithmDH::generateKeyPair() {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithmDH::generateKeyPair");
  checkFiniteFieldSize(modulusBits);
  // The binding gets either a size with a null pointer, such as 2048 and null, or 0 with the
  // copied parameters.
  return api.generateDHKey(modulusBits, givenParameters);
}

// ---- DSA ------------------------------------------------------------------------------

JEMKRYPublicKeyGenAlgorithmDSA::JEMKRYPublicKeyGenAlgorithmDSA(const JEMKRYAPI& binding,
                                                               size_t bits)
    : JEMKRYPublicKeyGenAlgorithm(binding, kAlgorithmDSA, bits),
      dssParameters(VOKASN_ORDINARY),
      givenParameters(nullptr) {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithmDSA::ctor");
}

JEMKRYPublicKeyGenAlgorithmDSA::JEMKRYPublicKeyGenAlgorithmDSA(const JEMKRYAPI& binding,
                                                               const VOKASNDssParms& parameters)
    : JEMKRYPublicKeyGenAlgorithm(binding, kAlgorithmDSA, 0),
      dssParameters(VOKASN_ORDINARY),
      givenParameters(nullptr) {
  copyByDER(parameters, dssParameters);
  // Set after the copy, so it points to filled parameters; as with DH, null would mean a size was
  // given.
  givenParameters = &dssParameters;
}

JEMKRYPublicKeyGenAlgorithmDSA::~JEMKRYPublicKeyGenAlgorithmDSA() = default;

VOKKRYKeyPair JEMKRYPublicKeyGenAlgorithmDSA::generateKeyPair() {
  KEYGEN_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithmDSA::generateKeyPair");
  // Runs before the binding is called, so a size of 16384 throws "Invalid ModulusBits" without any
  // prime search.
  checkFiniteFieldSize(modulusBits);
  return api.generateDSAKey(modulusBits, givenParameters);
}
