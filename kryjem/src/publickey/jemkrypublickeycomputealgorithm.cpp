// jemkrypublickeycomputealgorithm.cpp: DH and ECDH shared secrets. DH keys
// and the engine-held X25519/X448 keys go through the binding; P-curve keys
// are loaded into engine EC keys here and agreed with JEM_ECDH_compute_key.
#include "jemkrypublickeycomputealgorithm.h"

#include <memory>

#include "asnkeyinfo.h"
#include "asnutility.h"
#include "vokasnkeyrecords.h"
#include "vokexception.h"
#include "vokkryutility.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/jemkrypublickeycomputealgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kUnsupported = 572006;
constexpr int kAgreementError = 572022;
constexpr int kInvalidArgument = 571004;
// Room for the x-coordinate of any curve the engine offers.
constexpr unsigned int kMaxSecret = 256;

#define COMPUTE_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

void checkASN(int line, int rc) {
  if (rc != 0) throw VOKASNException(kSourceFile, line, rc);
}

}  // namespace

JEMKRYPublicKeyComputeAlgorithm::JEMKRYPublicKeyComputeAlgorithm(const JEMKRYAPI& api,
                                                                 const VOKKRYKey& peerPublicKey)
    : api(api), peerPublicKey(&peerPublicKey), context(api.getContext()) {
  COMPUTE_TRACE_SCOPE("JEMKRYPublicKeyComputeAlgorithm::ctor");
  // An engine that cannot make EC keys never hands out an ECDH object.
  if (peerPublicKey.getAlgorithm() == VOKKRYKey::ALGORITHM_EC) VOK_JEM_EC_KEY probe(this->api);
}

JEMKRYPublicKeyComputeAlgorithm::~JEMKRYPublicKeyComputeAlgorithm() {
  COMPUTE_TRACE_SCOPE("JEMKRYPublicKeyComputeAlgorithm::dtor");
}

bool JEMKRYPublicKeyComputeAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYPublicKeyComputeAlgorithm::isKindOf(name);
}

VOKString JEMKRYPublicKeyComputeAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYPublicKeyComputeAlgorithm::getClassName() {
  return VOKString("JEMKRYPublicKeyComputeAlgorithm");
}

VOKKRYKey JEMKRYPublicKeyComputeAlgorithm::computeKey(const VOKKRYKey& privateKey) {
  COMPUTE_TRACE_SCOPE("JEMKRYPublicKeyComputeAlgorithm::computeKey");
  try {
    switch (privateKey.getAlgorithm()) {
      case VOKKRYKey::ALGORITHM_DH:
        return api.generateDHSharedSecret(privateKey, *peerPublicKey);
      case VOKKRYKey::ALGORITHM_EC:
        // The binding derives with the X25519 and X448 keys it holds.
        if (privateKey.getFormat() == VOKKRYKey::FORMAT_ENGINE)
          return api.generateDHSharedSecret(privateKey, *peerPublicKey);
        return computeEC(privateKey);
      default:
        throw VOKJEMException(kSourceFile, __LINE__, kInvalidArgument, "Algorithm is not supported");
    }
  } catch (...) {
    // Several refusals carry no engine text (the EC loaders', the engine-held
    // derivation's); what the engine queued for them must not turn up in the
    // text of the thread's next, unrelated failure.
    JEM_ERR_clear_error(context);
    throw;
  }
}

VOKKRYKey JEMKRYPublicKeyComputeAlgorithm::computeEC(const VOKKRYKey& privateKey) {
  // The peer's curve and point.
  VOKASNSubjectPublicKeyInfo peerInfo(VOKASN_ORDINARY);
  checkASN(__LINE__, VOKKRYUtility::convertPublicKey(*peerPublicKey, peerInfo));
  VOKASNBuffer curveDER(VOKASN_ORDINARY);
  checkASN(__LINE__, VOKASNUtility::getDEREncoding(peerInfo.algorithm.parameters, curveDER));
  const unsigned char* cursor = curveDER.data;
  JEM_EC_GROUP* group = JEM_d2i_ECPKParameters(context, nullptr, &cursor, static_cast<long>(curveDER.length));
  if (group == nullptr) throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "Unsupported parameters");
  std::unique_ptr<VOK_JEM_EC_KEY> peerKey;
  int groupSet = 0;
  try {
    peerKey = std::make_unique<VOK_JEM_EC_KEY>(api);
    groupSet = JEM_EC_KEY_set_group(context, peerKey->get(), group);
  } catch (...) {
    JEM_EC_GROUP_free(context, group);
    throw;
  }
  JEM_EC_GROUP_free(context, group);
  if (groupSet != 1) throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "Unsupported key group type");
  VOKASNCBuffer point;
  unsigned int pointBits = 0;
  checkASN(__LINE__, peerInfo.subjectPublicKey.get_value(point, pointBits));
  const unsigned char* pointCursor = point.data;
  const long pointBytes = static_cast<long>((static_cast<unsigned long long>(pointBits) + 7) / 8);
  if (JEM_o2i_ECPublicKey(context, peerKey->getAddress(), &pointCursor, pointBytes) == nullptr)
    throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "Unable to load key");

  // The own key: the SEC 1 record alone names its curve.
  VOKASNPrivateKeyInfo ownInfo(VOKASN_ORDINARY);
  checkASN(__LINE__, VOKKRYUtility::convertPrivateKey(privateKey, ownInfo));
  VOK_JEM_EC_KEY ownKey(api);
  VOKASNCBuffer record;
  checkASN(__LINE__, ownInfo.privateKey.get_value(record));
  const unsigned char* recordCursor = record.data;
  if (JEM_d2i_ECPrivateKey(context, ownKey.getAddress(), &recordCursor, static_cast<long>(record.length)) == nullptr)
    throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "Unable to load key");

  // The secret; the engine refuses a peer on another curve.
  auto secret = std::make_unique<VOKASNBuffer>(kMaxSecret, VOKASN_SENSITIVE);
  const JEM_EC_POINT* peerPoint = JEM_EC_KEY_get0_public_key(context, peerKey->get());
  if (peerPoint == nullptr)
    throw VOKJEMException(kSourceFile, __LINE__, kAgreementError, "JEM_EC_KEY_get0_public_key", 0, VOKString());
  const int n = JEM_ECDH_compute_key(context, secret->data, kMaxSecret, peerPoint, ownKey.get(), nullptr);
  if (n == 0 || n == -1)
    throw VOKJEMException(kSourceFile, __LINE__, kAgreementError, "JEM_ECDH_compute_key", n, VOKString());
  if (static_cast<unsigned int>(n) > kMaxSecret)
    throw VOKJEMException(kSourceFile, __LINE__, kAgreementError, "JEM_ECDH_compute_key outlen too big", n,
                          VOKString());
  secret->length = static_cast<unsigned int>(n);
  return VOKKRYKey(VOKFastBuffer(std::move(secret)));
}
