// Digests and HMAC.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- Digests and HMAC ---------------------------------------------------------------

namespace {

// The largest digest the engine makes (SHA-512, SHA3-512). Digest and MAC
// outputs get at least this room, whatever size the caller passed, so the
// engine can never write past them.
constexpr unsigned kMaxDigestSize = 64;
constexpr const char* kRsaSha3Prefix = "RSA-SHA3-";
constexpr size_t kRsaSha3PrefixLength = 9;
constexpr size_t kRsaSha3SizeDigits = 3;

// Frees an engine digest context made for one operation.
class DigestContextHolder {
 public:
  DigestContextHolder(JEM_CTX* ctx, JEM_EVP_MD_CTX* c) : ctx_(ctx), c_(c) {}
  ~DigestContextHolder() {
    if (c_ != nullptr) {
      JEM_EVP_MD_CTX_cleanup(ctx_, c_);
      JEM_EVP_MD_CTX_free(ctx_, c_);
    }
  }
  DigestContextHolder(const DigestContextHolder&) = delete;
  DigestContextHolder& operator=(const DigestContextHolder&) = delete;
  JEM_EVP_MD_CTX* get() const { return c_; }

 private:
  JEM_CTX* ctx_;
  JEM_EVP_MD_CTX* c_;
};

// A digest or MAC output: room for what the engine writes, whatever size
// the caller passed; |final| writes it and reports the count.
template <class Final>
VOKBuffer finishDigest(const JEMKRYAPI& api, unsigned size, int code, const char* function,
                       Final&& final) {
  // The engine writes straight into the returned buffer, so a digest costs
  // one allocation and no copy. The buffer is wiped when it goes, whatever
  // becomes of it: a failure leaves part of a MAC in it.
  VOKBuffer out = VOKBuffer::withCapacity(kMaxDigestSize, VOKASN_SENSITIVE);
  VOKASNBuffer& room = out.get();
  unsigned count = 0;
  int rc = final(room.data, &count);
  if (rc != 1) api.throwEngineError(__LINE__, code, function, rc);
  room.length = std::min<unsigned>(count, kMaxDigestSize);
  // The caller marks the result as its family requires.
  out.setSensitiveData(false);
  return out;
}

// The output size of |md|; a size of 0 or less is the family's failure.
int digestSize(const JEMKRYAPI& api, const JEM_EVP_MD* md, int code) {
  int size = JEM_EVP_MD_size(api.getContext(), md);
  if (size <= 0) api.throwEngineError(__LINE__, code, "JEM_EVP_MD_size", size);
  return size;
}

}  // namespace

const JEM_EVP_MD* JEMKRYAPI::getDigest(const VOKString& name) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::getDigest");
  std::string text(name.c_str());
  const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(getContext(), text.c_str());
  if (md != nullptr) return md;
  if (text.compare(0, kRsaSha3PrefixLength, kRsaSha3Prefix) == 0) {
    std::string fallback = "sha3_";
    fallback += text.substr(kRsaSha3PrefixLength, kRsaSha3SizeDigits);
    fallback += "WithRSAEncryption";
    md = JEM_EVP_get_digestbyname(getContext(), fallback.c_str());
    if (md != nullptr) return md;
  }
  throwEngineError(__LINE__, 572006, "JEM_EVP_get_digestbyname", 0);
}

JEM_EVP_MD_CTX* JEMKRYAPI::createDigestContext() const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::createDigestContext");
  JEM_EVP_MD_CTX* c = JEM_EVP_MD_CTX_new(getContext());
  if (c == nullptr) throwEngineError(__LINE__, 571001, "JEM_EVP_MD_CTX_new", 0);
  return c;
}

void JEMKRYAPI::destroyDigestContext(JEM_EVP_MD_CTX*& c) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::destroyDigestContext");
  if (c == nullptr) return;
  int rc = JEM_EVP_MD_CTX_cleanup(getContext(), c);
  if (rc != 1) traceEngineError(__LINE__, 571001, "JEM_EVP_MD_CTX_cleanup", rc);
  JEM_EVP_MD_CTX_free(getContext(), c);
  c = nullptr;
}

int JEMKRYAPI::digestInit(JEM_EVP_MD_CTX* c, const JEM_EVP_MD* md) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::digestInit");
  JEM_EVP_MD_CTX_init(getContext(), c);
  int rc = JEM_EVP_DigestInit(getContext(), c, md);
  if (rc != 1) throwEngineError(__LINE__, 572012, "JEM_EVP_DigestInit", rc);
  return digestSize(*this, md, 572012);
}

void JEMKRYAPI::digestUpdate(JEM_EVP_MD_CTX* c, const VOKASNCBuffer& data) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::digestUpdate");
  int rc = JEM_EVP_DigestUpdate(getContext(), c, data.data, data.length);
  if (rc != 1) throwEngineError(__LINE__, 572012, "JEM_EVP_DigestUpdate", rc);
}

VOKBuffer JEMKRYAPI::digestFinal(JEM_EVP_MD_CTX* c, unsigned size) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::digestFinal");
  return finishDigest(*this, size, 572012, "JEM_EVP_DigestFinal", [&](unsigned char* p, unsigned* n) {
    return JEM_EVP_DigestFinal(getContext(), c, p, n);
  });
}

VOKBuffer JEMKRYAPI::digestDataIterated(JEM_EVP_MD_CTX* /*c*/, const JEM_EVP_MD* md,
                                        const VOKASNCBuffer& data, unsigned long count) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::digestDataIterated");
  // The iterations run in a context of their own, so that a digest running
  // in the caller's context is left untouched.
  DigestContextHolder work(getContext(), JEM_EVP_MD_CTX_new(getContext()));
  if (work.get() == nullptr) throwEngineError(__LINE__, 571001, "JEM_EVP_MD_CTX_new", 0);

  VOKASNBuffer copy(data.length, VOKASN_SENSITIVE);
  if (data.length != 0) std::memcpy(copy.data, data.data, data.length);
  copy.length = data.length;
  unsigned char* viewData = copy.data;
  unsigned viewLength = copy.length;

  JEM_EVP_MD_CTX_init(getContext(), work.get());
  int rc = JEM_EVP_DigestInit(getContext(), work.get(), md);
  if (rc != 1) throwEngineError(__LINE__, 572012, "JEM_EVP_DigestInit", rc);
  int size = JEM_EVP_MD_size(getContext(), md);
  // A size of 0 would let the check below pass whatever the engine writes;
  // a negative one is a "buffer overrun" there.
  if (size == 0) throwEngineError(__LINE__, 572012, "JEM_EVP_MD_size", size);
  if (static_cast<uint64_t>(static_cast<int64_t>(size)) > data.length) {
    throwEngineError(__LINE__, 572012, "buffer overrun", 1);
  }
  for (unsigned long i = 0; i < count; ++i) {
    rc = JEM_EVP_DigestUpdate(getContext(), work.get(), viewData, viewLength);
    if (rc != 1) throwEngineError(__LINE__, 572012, "JEM_EVP_DigestUpdate", rc);
    unsigned n = viewLength;
    rc = JEM_EVP_DigestFinal(getContext(), work.get(), viewData, &n);
    if (rc != 1) throwEngineError(__LINE__, 572012, "JEM_EVP_DigestFinal", rc);
    viewLength = std::min(n, viewLength);
    rc = JEM_EVP_DigestInit(getContext(), work.get(), md);
    if (rc != 1) throwEngineError(__LINE__, 572012, "JEM_EVP_DigestInit", rc);
  }
  auto out = std::make_unique<VOKASNBuffer>(viewLength, VOKASN_SENSITIVE);
  if (viewLength != 0) std::memcpy(out->data, viewData, viewLength);
  out->length = viewLength;
  VOKBuffer result(std::move(out));
  result.setSensitiveData(true);
  return result;
}

JEM_HMAC_CTX* JEMKRYAPI::createHMACContext() const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::createHMACContext");
  JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(getContext());
  if (h == nullptr) throwEngineError(__LINE__, 571001, "JEM_HMAC_CTX_new", 0);
  return h;
}

void JEMKRYAPI::destroyHMACContext(JEM_HMAC_CTX*& h) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::destroyHMACContext");
  if (h == nullptr) return;
  JEM_HMAC_CTX_free(getContext(), h);
  h = nullptr;
}

int JEMKRYAPI::hmacInit(JEM_HMAC_CTX* h, const VOKBuffer& key, const JEM_EVP_MD* md) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::hmacInit");
  int rc = JEM_HMAC_Init(getContext(), h, key.getValue(), key.getLength(), md);
  if (rc != 1) throwEngineError(__LINE__, 572013, "JEM_HMAC_Init", rc);
  return digestSize(*this, md, 572013);
}

void JEMKRYAPI::hmacUpdate(JEM_HMAC_CTX* h, const VOKASNCBuffer& data) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::hmacUpdate");
  int rc = JEM_HMAC_Update(getContext(), h, data.data, data.length);
  if (rc != 1) throwEngineError(__LINE__, 572013, "JEM_HMAC_Update", rc);
}

void JEMKRYAPI::copyHMACContext(JEM_HMAC_CTX* out, const JEM_HMAC_CTX* in) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::copyHMACContext");
  int rc = JEM_HMAC_CTX_copy(getContext(), out, in);
  if (rc != 1) throwEngineError(__LINE__, 572013, "JEM_HMAC_CTX_copy", rc);
}

VOKBuffer JEMKRYAPI::hmacFinal(JEM_HMAC_CTX* h, unsigned size) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::hmacFinal");
  return finishDigest(*this, size, 572013, "JEM_HMAC_Final", [&](unsigned char* p, unsigned* n) {
    return JEM_HMAC_Final(getContext(), h, p, n);
  });
}
