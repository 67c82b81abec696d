// Signing and verification.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- Signing and verification ---------------------------------------------------------

namespace {

// PKCS#1 v1.5 signature blocks (RFC 8017, EMSA-PKCS1-v1_5): 00 01, at least
// eight FF, 00, then the DigestInfo.
constexpr unsigned kMinPaddingBytes = 8;
// The two bytes after the leading 00 are matched against these values in stripPKCS1Padding: one
// block type byte, then a run of padding bytes that ends at the first byte which differs.
constexpr unsigned char kBlockType1 = 0x01;
constexpr unsigned char kPaddingByte = 0xFF;

// The RSA controls of a PSS Init.
constexpr int kAnyOperation = -1;
// The smallest salt length a PSS Init passes on: -2, any salt length on
// verification (-1 is the digest's length).
constexpr int kSaltLengthAny = -2;

// One row of the digest identifiers the DigestInfo check knows: the
// identifier's arcs, its DER encoding (RFC 8017, 9.2 note 1) and the size of
// the digest it names.
struct DigestInfoName {
  const unsigned long* arcs;
  unsigned count;
  const VOKString* name;
  const unsigned char* oidDer;
  unsigned oidDerLength;
  unsigned digestSize;
};

// Taking the array by reference keeps its length in the type. A plain pointer would not compile
// here, whereas a sizeof division on one would yield a wrong count.
template <size_t N>
constexpr unsigned arcCount(const unsigned long (&)[N]) {
  return static_cast<unsigned>(N);
}

constexpr unsigned char kMD2Oid[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02};
constexpr unsigned char kMD5Oid[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05};
constexpr unsigned char kSHA1Oid[] = {0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a};
constexpr unsigned char kSHA224Oid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04};
constexpr unsigned char kSHA256Oid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr unsigned char kSHA384Oid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
constexpr unsigned char kSHA512Oid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};

#define DIGEST_INFO_ROW(arcs, name, oid, size) \
  {arcs, arcCount(arcs), &name, oid, static_cast<unsigned>(sizeof(oid)), size}

const DigestInfoName* digestInfoNames() {
  static const DigestInfoName names[] = {
      DIGEST_INFO_ROW(VOKASNOID::VALUE_MD2DigestAlgorithm, s_signatureNameRSA_MD2, kMD2Oid, 16),
      DIGEST_INFO_ROW(VOKASNOID::VALUE_MD5DigestAlgorithm, s_signatureNameRSA_MD5, kMD5Oid, 16),
      DIGEST_INFO_ROW(VOKASNOID::VALUE_SHA1DigestAlgorithm, s_signatureNameRSA_SHA1, kSHA1Oid, 20),
      DIGEST_INFO_ROW(VOKASNOID::VALUE_SHA224DigestAlgorithm, s_signatureNameRSA_SHA224, kSHA224Oid, 28),
      DIGEST_INFO_ROW(VOKASNOID::VALUE_SHA256DigestAlgorithm, s_signatureNameRSA_SHA256, kSHA256Oid, 32),
      DIGEST_INFO_ROW(VOKASNOID::VALUE_SHA384DigestAlgorithm, s_signatureNameRSA_SHA384, kSHA384Oid, 48),
      DIGEST_INFO_ROW(VOKASNOID::VALUE_SHA512DigestAlgorithm, s_signatureNameRSA_SHA512, kSHA512Oid, 64),
      {nullptr, 0, nullptr, nullptr, 0, 0},
  };
  return names;
}

#undef DIGEST_INFO_ROW

// digestInfoRow returns the row of the signature name |name|, or null.
const DigestInfoName* digestInfoRow(const VOKString& name) {
  for (const DigestInfoName* n = digestInfoNames(); n->arcs != nullptr; ++n) {
    if (*n->name == name) return n;
  }
  return nullptr;
}

bool isDigestInfoName(const VOKString& name) { return digestInfoRow(name) != nullptr; }

// DER tags and lengths of the DigestInfo (RFC 8017, 9.2 note 1); every
// length in it is below 128, so each takes one octet.
constexpr unsigned char kSequenceTag = 0x30;
constexpr unsigned char kOctetStringTag = 0x04;
constexpr unsigned char kNullEncoding[] = {0x05, 0x00};
constexpr unsigned kTagAndLength = 2;
constexpr unsigned kLongestOidDer = 11;
constexpr unsigned kLargestDigest = 64;
constexpr unsigned kLargestDigestInfo =
    3 * kTagAndLength + kLongestOidDer + sizeof(kNullEncoding) + kLargestDigest;

// A run of filler bytes to compare the padding against a chunk at a time.
struct FillerRun {
  unsigned char bytes[64];
  constexpr FillerRun() : bytes() {
    for (unsigned char& b : bytes) b = kPaddingByte;
  }
};
constexpr FillerRun kFillerRun;

// isFiller tells whether the |count| bytes at |p| are all filler bytes.
bool isFiller(const unsigned char* p, unsigned count) {
  while (count > 0) {
    const unsigned chunk = std::min<unsigned>(count, sizeof(kFillerRun.bytes));
    if (std::memcmp(p, kFillerRun.bytes, chunk) != 0) return false;
    p += chunk;
    count -= chunk;
  }
  return true;
}

// isEncodingOf tells whether |block| is exactly the EMSA-PKCS1-v1_5 encoding
// (RFC 8017, 9.2) of |digest| under |row|'s identifier, with NULL parameters
// or without them.
bool isEncodingOf(const VOKASNBuffer& block, const DigestInfoName& row, const VOKBuffer& digest,
                  bool nullParameters) {
  if (digest.getLength() != row.digestSize) return false;
  unsigned char t[kLargestDigestInfo];
  const unsigned parameters = nullParameters ? sizeof(kNullEncoding) : 0;
  const unsigned algorithm = row.oidDerLength + parameters;
  const unsigned length = 3 * kTagAndLength + algorithm + row.digestSize;
  if (length > sizeof(t)) return false;
  unsigned at = 0;
  t[at++] = kSequenceTag;
  t[at++] = static_cast<unsigned char>(length - kTagAndLength);
  t[at++] = kSequenceTag;
  t[at++] = static_cast<unsigned char>(algorithm);
  std::memcpy(t + at, row.oidDer, row.oidDerLength);
  at += row.oidDerLength;
  std::memcpy(t + at, kNullEncoding, parameters);
  at += parameters;
  t[at++] = kOctetStringTag;
  t[at++] = static_cast<unsigned char>(row.digestSize);
  std::memcpy(t + at, digest.getValue(), row.digestSize);

  const unsigned n = block.length;
  if (n < length + 3 + kMinPaddingBytes) return false;
  const unsigned separator = n - length - 1;
  const unsigned char* b = block.data;
  if (b[0] != 0x00 || b[1] != kBlockType1 || b[separator] != 0x00) return false;
  if (!isFiller(b + 2, separator - 2)) return false;
  return std::memcmp(b + separator + 1, t, length) == 0;
}

// Callers pass their own line so the exception points at the test that failed. Inside the try
// block of checkDigestInfo the exception turns into a false result; thrown further down in that
// method, it reaches the caller.
[[noreturn]] void throwPadding(int line) {
  JEMKRYAPI::throwError(line, 572019, VOKString("Invalid padding"));
}

// The texts of the second check's information lines.
void traceInfo(int line, const VOKString& text) { jemkryTraceLine(kJEMKRYTraceInfo, line, text); }

}  // namespace

// Prepares c for the plain signature path, where the key is first needed in signFinal. The context
// is initialised before the digest is set on it, and any result but 1 raises 572014.
void JEMKRYAPI::signInit(JEM_EVP_MD_CTX* c, const JEM_EVP_MD* md) const {
  JEMKRY_TRACE_METHOD("signInit");
  JEM_EVP_MD_CTX_init(getContext(), c);
  const int rc = JEM_EVP_DigestInit(getContext(), c, md);
  if (rc != 1) throwEngineError(__LINE__, 572014, "signInit", rc);
}

// Works as the plain signInit does but reports 572015, the code the verification methods in this
// group share.
void JEMKRYAPI::verifyInit(JEM_EVP_MD_CTX* c, const JEM_EVP_MD* md) const {
  JEMKRY_TRACE_METHOD("verifyInit");
  JEM_EVP_MD_CTX_init(getContext(), c);
  const int rc = JEM_EVP_DigestInit(getContext(), c, md);
  if (rc != 1) throwEngineError(__LINE__, 572015, "verifyInit", rc);
}

// Shared body of the two PSS Init overloads. The names and the salt length are checked before the
// engine sees the context, then the Init binds digest and key, and the controls set padding, salt
// length and, if needed, a separate MGF1 digest. A failure at any step throws, so a normal return
// means that every setting was accepted.
void JEMKRYAPI::pssInit(bool signing, JEM_EVP_MD_CTX* c, const VOKString& digestName,
                        const VOKString& mgfDigestName, int saltLength, JEM_EVP_PKEY* k) const {
  const int code = signing ? 572014 : 572015;
  const char* initName = signing ? "signInit" : "verifyInit";
  // signFinal and verifyFinal choose their engine call by schemeName, so a PSS Init under another
  // scheme would later be finished with the wrong call. For the same reason schemeName must not
  // change between Init and Final. The result code passed on is 0 because no engine call has been
  // made yet.
  if (schemeName != s_signatureNameRSASSAPSS) throwEngineError(__LINE__, code, initName, 0);
  // Of the negative salt lengths the engine gives meaning to -1 (the digest
  // length) and -2 (any length on verification); others must not reach it.
  if (saltLength < kSaltLengthAny) throwEngineError(__LINE__, code, initName, 0);
  // A digest name the engine does not know must not reach the engine as
  // "no digest", which it would read as its default.
  const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(getContext(), digestName.c_str());
  if (md == nullptr) throwEngineError(__LINE__, code, initName, 0);
  const JEM_EVP_MD* mgfMd = nullptr;
  // The names are compared as text. When they are equal, mgfMd stays null and the MGF1 control is
  // skipped, which leaves the engine to use the message digest for MGF1, as OpenSSL does by
  // default.
  const bool ownMgf = digestName != mgfDigestName;
  if (ownMgf) {
    mgfMd = JEM_EVP_get_digestbyname(getContext(), mgfDigestName.c_str());
    if (mgfMd == nullptr) throwEngineError(__LINE__, code, initName, 0);
  }
  // Filled in by the Init and used just for the controls below. As with OpenSSL's calls of this
  // shape, it belongs to c, so it is not freed here.
  JEM_EVP_PKEY_CTX* p = nullptr;
  int rc = signing ? JEM_EVP_DigestSignInit(getContext(), c, &p, md, nullptr, k)
                   : JEM_EVP_DigestVerifyInit(getContext(), c, &p, md, nullptr, k);
  if (rc != 1) throwEngineError(__LINE__, code, initName, rc);
  // The padding mode has to come first: as in OpenSSL, the salt length and MGF1 controls are
  // refused while the key context is not set to a padding that uses them.
  rc = JEM_EVP_PKEY_CTX_ctrl(getContext(), p, JEM_EVP_PKEY_RSA, kAnyOperation,
                             JEM_EVP_PKEY_CTRL_RSA_PADDING, JEM_RSA_PKCS1_PSS_PADDING, nullptr);
  if (rc != 1) throwEngineError(__LINE__, code, "JEM_EVP_PKEY_CTX_ctrl", rc);
  // The length travels as the integer argument of the control. 32 asks for a salt of 32 bytes, 0
  // for none, while -1 and -2 keep the special meanings described above.
  rc = JEM_EVP_PKEY_CTX_ctrl(getContext(), p, JEM_EVP_PKEY_RSA, kAnyOperation,
                             JEM_EVP_PKEY_CTRL_RSA_PSS_SALTLEN, saltLength, nullptr);
  if (rc != 1) throwEngineError(__LINE__, code, "JEM_EVP_PKEY_CTX_ctrl", rc);
  if (ownMgf) {
    // The digest goes through the pointer argument here and the integer is 0. The cast drops const
    // because the control takes an untyped, writable pointer.
    rc = JEM_EVP_PKEY_CTX_ctrl(getContext(), p, JEM_EVP_PKEY_RSA, kAnyOperation,
                               JEM_EVP_PKEY_CTRL_RSA_MGF1_MD, 0,
                               const_cast<JEM_EVP_MD*>(mgfMd));
    if (rc != 1) throwEngineError(__LINE__, code, "JEM_EVP_PKEY_CTX_ctrl", rc);
  }
}

// The key is bound here already, unlike the plain overload, so the k later given to signFinal is
// used there just to size the buffer.
void JEMKRYAPI::signInit(JEM_EVP_MD_CTX* c, const VOKString& digestName,
                         const VOKString& mgfDigestName, int saltLength, JEM_EVP_PKEY* k) const {
  JEMKRY_TRACE_METHOD("signInit");
  pssInit(true, c, digestName, mgfDigestName, saltLength, k);
}

void JEMKRYAPI::verifyInit(JEM_EVP_MD_CTX* c, const VOKString& digestName,
                           const VOKString& mgfDigestName, int saltLength, JEM_EVP_PKEY* k) const {
  JEMKRY_TRACE_METHOD("verifyInit");
  pssInit(false, c, digestName, mgfDigestName, saltLength, k);
}

// May be called repeatedly between Init and Final; the pieces are hashed as if they were one run
// of bytes. The same call serves the plain and the PSS path.
void JEMKRYAPI::signUpdate(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& data) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::signUpdate");
  const int rc = JEM_EVP_DigestUpdate(getContext(), c, data.data, data.length);
  if (rc != 1) throwEngineError(__LINE__, 572014, "JEM_EVP_SignUpdate", rc);
}

void JEMKRYAPI::verifyUpdate(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& data) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::verifyUpdate");
  const int rc = JEM_EVP_DigestUpdate(getContext(), c, data.data, data.length);
  if (rc != 1) throwEngineError(__LINE__, 572015, "JEM_EVP_VerifyUpdate", rc);
}

// Asks the key for its largest signature size, lets the engine write into a buffer of that size,
// then sets the length to what was really written. Ownership of the buffer moves into the returned
// VOKBuffer, and an exception on the way frees it.
VOKBuffer JEMKRYAPI::signFinal(JEM_EVP_MD_CTX* c, JEM_EVP_PKEY* k) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::signFinal");
  const int n = JEM_EVP_PKEY_size(getContext(), k);
  if (n <= 0) throwEngineError(__LINE__, 572014, "JEM_EVP_SignFinal", n);
  auto out = std::make_unique<VOKASNBuffer>(static_cast<unsigned>(n), VOKASN_ORDINARY);
  int rc;
  // The two engine calls report their length through different types, size_t and unsigned. A
  // 64-bit count holds either without loss, so one range check below covers both.
  uint64_t count = 0;
  if (schemeName == s_signatureNameRSASSAPSS) {
    size_t written = static_cast<size_t>(n);
    rc = JEM_EVP_DigestSignFinal(getContext(), c, out->data, &written);
    count = written;
  } else {
    unsigned written = static_cast<unsigned>(n);
    rc = JEM_EVP_SignFinal(getContext(), c, out->data, &written, k);
    count = written;
  }
  if (rc != 1) throwEngineError(__LINE__, 572014, "JEM_EVP_SignFinal", rc);
  // A count above the room given is an engine fault, never a signature to
  // return cut short.
  if (count > static_cast<uint64_t>(n)) {
    // The exception carries an int, so the count is capped at INT_MAX before the cast; a larger
    // value could otherwise turn negative.
    throwEngineError(__LINE__, 572014, "JEM_EVP_SignFinal",
                     static_cast<int>(std::min<uint64_t>(count, INT_MAX)));
  }
  out->length = static_cast<unsigned>(count);
  return VOKBuffer(std::move(out));
}

// Returns the offset of the payload in the block and copies the payload out. The shortest block
// accepted has 12 bytes: 00 01, eight FF, 00 and one payload byte, giving offset 11. Payload is
// left as it was when the padding is refused.
unsigned int JEMKRYAPI::stripPKCS1Padding(VOKBuffer& payload, const VOKASNBuffer& block) {
  const unsigned n = block.length;
  const unsigned char* b = block.data;
  if (n < 2 || b[0] != 0x00 || b[1] != kBlockType1) throwPadding(__LINE__);
  unsigned i = 2;
  while (i < n && b[i] == kPaddingByte) ++i;
  // The tests on i run from left to right, so the bound is checked before b[i] is read. With seven
  // FF bytes i stops at 9 and 9 - 2 is below 8, so the block fails; a 00 that is the last byte
  // fails too, since no payload follows.
  if (i >= n || b[i] != 0x00 || i - 2 < kMinPaddingBytes || i + 1 >= n) throwPadding(__LINE__);
  const unsigned start = i + 1;
  payload = VOKBuffer(b + start, n - start, VOKASN_SENSITIVE);
  return start;
}

// Gets the engine's verdict first and, for names in the digest table, lets checkDigestInfo decide
// the final result. That second step can turn an accepted signature down and can also accept one
// the engine rejected.
bool JEMKRYAPI::verifyFinal(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& signature, JEM_EVP_PKEY* k,
                            const VOKString& algorithmName) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::verifyFinal");
  int r;
  if (schemeName == s_signatureNameRSASSAPSS) {
    r = JEM_EVP_DigestVerifyFinal(getContext(), c, signature.data, signature.length);
  } else {
    r = JEM_EVP_VerifyFinal(getContext(), c, signature.data, signature.length, k);
  }
  // The cast folds two tests into one: a negative result such as -1 becomes 4294967295 and is
  // thrown as an engine error, as is anything above 1. Past this line r is 0 (rejected) or 1
  // (accepted).
  if (static_cast<uint32_t>(r) > 1) throwEngineError(__LINE__, 572015, "verifyFinal", r);
  if (!isDigestInfoName(algorithmName)) return r == 1;
  return checkDigestInfo(c, signature, k, algorithmName, r);
}

bool JEMKRYAPI::checkDigestInfo(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& signature,
                                JEM_EVP_PKEY* k, const VOKString& algorithmName, int r) const {
  const DigestInfoName* row = digestInfoRow(algorithmName);
  if (row == nullptr) return r == 1;
  VOKBuffer block;
  try {
    block = Internal_encryptRSAPublic(k, signature, false);
  } catch (...) {
    return false;
  }
  block.setSensitiveData(true);

  // The digest of the message, taken once for either verdict. Finishing the
  // context is safe: the engine's verification took its digest from a copy.
  VOKBuffer computed;
  auto digestOfMessage = [&]() {
    try {
      computed = digestFinal(c, row->digestSize);
      return computed.getLength() == row->digestSize;
    } catch (...) {
      return false;
    }
  };
  bool computedOk = false;
  if (r == 1) {
    // An acceptance whose block is exactly the encoding of the message's
    // digest passes every check below without a line; only other blocks
    // need the examination that tells their outcome.
    computedOk = digestOfMessage();
    if (computedOk && (isEncodingOf(block.get(), *row, computed, true) ||
                       isEncodingOf(block.get(), *row, computed, false))) {
      return true;
    }
  }

  VOKBuffer payload;
  VOKASNDigestInfo info(VOKASN_ORDINARY);
  int readResult = 0;
  try {
    stripPKCS1Padding(payload, block.get());
    VOKASNCBuffer view = payload.view();
    readResult = info.read(view);
  } catch (...) {
    return false;
  }
  if (readResult != 0) {
    traceInfo(__LINE__, VOKString("digestInfo decode - fail"));
    return false;
  }

  const VOKString* mapped = nullptr;
  for (const DigestInfoName* n = digestInfoNames(); n->arcs != nullptr; ++n) {
    if (info.digestAlgorithm.algorithm.is_equal(n->arcs, n->count)) {
      mapped = n->name;
      break;
    }
  }
  if (mapped == nullptr || *mapped != algorithmName) {
    traceInfo(__LINE__, VOKString("alg missmatch - fail"));
    return false;
  }

  const bool parametersPresent = info.digestAlgorithm.parameters.is_present();
  if (r == 0) {
    if (jemkryTraceEnabled(kJEMKRYTraceInfo)) {
      traceInfo(__LINE__, "Verify failed: " + algorithmName + "iteration count : " +
                              getErrorString());
    }
    VOKASNCBuffer digestValue;
    if (info.digest.get_value(digestValue) != 0) {
      traceInfo(__LINE__, VOKString("digest.get_value - fail"));
      return false;
    }
    computedOk = digestOfMessage();
    if (!computedOk) {
      traceInfo(__LINE__, VOKString("digestFinal - fail"));
      return false;
    }
    if (computed.compare(digestValue) != 0) {
      if (jemkryTraceEnabled(kJEMKRYTraceInfo)) {
        traceInfo(__LINE__, "Verify failed: " + schemeName + "iteration count : " +
                                getErrorString());
      }
      return false;
    }
    traceInfo(__LINE__, "Digest matched:" + algorithmName);
    if (parametersPresent) {
      traceInfo(__LINE__, VOKString("parameters found - fail"));
      return false;
    }
  } else if (!computedOk) {
    // An acceptance that cannot be held against the message is none.
    traceInfo(__LINE__, VOKString("digestFinal - fail"));
    return false;
  }

  if (parametersPresent) {
    VOKASNBuffer der(VOKASN_ORDINARY);
    if (info.digestAlgorithm.parameters.write(der) != 0) throwPadding(__LINE__);
    VOKASNNull null(VOKASN_ORDINARY);
    VOKASNCBuffer view(der);
    if (null.read(view) != 0) throwPadding(__LINE__);
  }

  // The whole block must be byte for byte the EMSA-PKCS1-v1_5 encoding of
  // the message's digest, under the identifier as the signer wrote it (NULL
  // parameters or none). The engine's acceptance is not taken on trust: a
  // block over another message, a digest of another length or anything
  // hidden in the padding or behind the DigestInfo is a padding failure.
  if (!isEncodingOf(block.get(), *row, computed, parametersPresent)) throwPadding(__LINE__);
  return true;
}
