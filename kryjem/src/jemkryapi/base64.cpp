// Base64 encoding and decoding.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- Base64 ---------------------------------------------------------------------------

namespace {

// Bounds of what the engine's base64 writes for |n| input bytes: whole
// lines of 64 characters and a line feed per 48 input bytes (with up to 47
// bytes held from earlier calls), a final line of at most 64 characters and
// its line feed, and 3 bytes per 4 characters decoded (with up to 80
// characters held).
constexpr uint64_t kEncodeLineInput = 48;
constexpr uint64_t kEncodeLineOutput = 65;
constexpr uint64_t kEncodeHeldInput = kEncodeLineInput - 1;
constexpr uint64_t kEncodeFinalOutput = 66;
constexpr uint64_t kDecodeHeldInput = 80;

uint64_t encodeBound(uint64_t n) {
  return (n + kEncodeHeldInput) / kEncodeLineInput * kEncodeLineOutput;
}
uint64_t decodeBound(uint64_t n) { return (n + kDecodeHeldInput) / 4 * 3; }

// The most one decode Update writes: up to three characters held from
// earlier calls complete groups with the new ones.
uint64_t decodeMost(uint64_t n) { return (n + 3) / 4 * 3; }

// encodeMost is what the next encode Update of |n| bytes (or, for |n|
// negative, the Final) may write, as the engine counts it with its pending
// bytes; when the engine cannot say, as if a whole line were pending.
uint64_t encodeMost(JEM_CTX* ctx, const JEM_EVP_ENCODE_CTX* e, long long n) {
  long long most = JEM_EVP_EncodeMaxOutput(ctx, e, n);
  if (most >= 0) return static_cast<uint64_t>(most);
  return n < 0 ? kEncodeFinalOutput : encodeBound(static_cast<uint64_t>(n));
}

}  // namespace

JEM_EVP_ENCODE_CTX* JEMKRYAPI::createEncodeContext() const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::createEncodeContext");
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(getContext());
  if (e == nullptr) throwEngineError(__LINE__, 571001, "JEM_EVP_ENCODE_CTX_new", 0);
  return e;
}

void JEMKRYAPI::destroyEncodeContext(JEM_EVP_ENCODE_CTX*& e) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::destroyEncodeContext");
  if (e == nullptr) return;
  int rc = JEM_EVP_ENCODE_CTX_free(getContext(), e);
  if (rc != 1) traceEngineError(__LINE__, 571001, "JEM_EVP_ENCODE_CTX_free", rc);
  e = nullptr;
}

void JEMKRYAPI::encodeInit(JEM_EVP_ENCODE_CTX* e) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encodeInit");
  JEM_EVP_EncodeInit(getContext(), e);
}

void JEMKRYAPI::encodeUpdate(JEM_EVP_ENCODE_CTX* e, VOKASNBuffer& out,
                             const VOKASNCBuffer& in) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encodeUpdate");
  if (!fitsEngine(encodeBound(in.length)) || !fits(out.length, encodeBound(in.length))) {
    throwError(__LINE__, 572019, VOKString("Input too large"));
  }
  // A buffer reserved too small is refused before the engine writes past it.
  if (!hasRoom(out, encodeMost(getContext(), e, in.length))) {
    throwError(__LINE__, 572019, VOKString("Output buffer too small"));
  }
  appendFrom(out, [&](unsigned char* p, int* n) {
    return JEM_EVP_EncodeUpdate(getContext(), e, p, n, in.data, static_cast<int>(in.length));
  });
}

void JEMKRYAPI::encodeFinal(JEM_EVP_ENCODE_CTX* e, VOKASNBuffer& out) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encodeFinal");
  if (!fits(out.length, kEncodeFinalOutput)) {
    throwError(__LINE__, 572019, VOKString("Input too large"));
  }
  if (!hasRoom(out, encodeMost(getContext(), e, -1))) {
    throwError(__LINE__, 572019, VOKString("Output buffer too small"));
  }
  appendFrom(out, [&](unsigned char* p, int* n) { return JEM_EVP_EncodeFinal(getContext(), e, p, n); });
}

uint64_t JEMKRYAPI::encodeHeldRoom(const JEM_EVP_ENCODE_CTX* e) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encodeHeldRoom");
  return encodeMost(getContext(), e, -1);
}

void JEMKRYAPI::decodeInit(JEM_EVP_ENCODE_CTX* e) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::decodeInit");
  JEM_EVP_DecodeInit(getContext(), e);
}

void JEMKRYAPI::decodeUpdate(JEM_EVP_ENCODE_CTX* e, VOKASNBuffer& out,
                             const VOKASNCBuffer& in) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::decodeUpdate");
  if (in.length != 0 && in.data[0] == '-') {
    throwError(__LINE__, 572019, VOKString("Invalid BASE64 encoding, found '-' character."));
  }
  if (!fitsEngine(in.length) || !fits(out.length, decodeBound(in.length))) {
    throwError(__LINE__, 572019, VOKString("Input too large"));
  }
  if (!hasRoom(out, decodeMost(in.length))) {
    throwError(__LINE__, 572019, VOKString("Output buffer too small"));
  }
  int rc = appendFrom(out, [&](unsigned char* p, int* n) {
    return JEM_EVP_DecodeUpdate(getContext(), e, p, n, in.data, static_cast<int>(in.length));
  });
  if (static_cast<unsigned>(rc) > 1) throwEngineError(__LINE__, 572019, "JEM_EVP_DecodeUpdate", rc);
}

void JEMKRYAPI::decodeFinal(JEM_EVP_ENCODE_CTX* e, VOKASNBuffer& out) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::decodeFinal");
  int rc = appendFrom(out, [&](unsigned char* p, int* n) {
    return JEM_EVP_DecodeFinal(getContext(), e, p, n);
  });
  if (rc != 1) throwEngineError(__LINE__, 572019, "JEM_EVP_DecodeFinal", rc);
}
