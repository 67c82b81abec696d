// Symmetric ciphers and AEAD tags.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- Ciphers and AEAD tags ----------------------------------------------------------

namespace {

constexpr int kKeyAlgorithmDES = 4;
constexpr int kKeyAlgorithmDESEDE = 5;
constexpr int kKeyAlgorithmDESEDE3 = 6;
constexpr int kKeyAlgorithmRC2 = 7;
constexpr int kKeyAlgorithmRC4 = 8;
constexpr int kKeyAlgorithmAES = 9;
constexpr int kKeyAlgorithmChaCha20 = 11;
constexpr unsigned kDESKeyLength = 8;
constexpr unsigned kDESEDEKeyLength = 16;
constexpr unsigned kDESEDE3KeyLength = 24;
constexpr unsigned kChaCha20KeyLength = 32;
constexpr unsigned kChaCha20Poly1305NonceLength = 12;
constexpr const char* kChaCha20Poly1305Name = "ChaCha20-Poly1305";
constexpr int kAEADTagLength = 16;
constexpr int kCtrlAEADGetTag = 0x10;
constexpr int kCtrlAEADSetTag = 0x11;
// The largest block of the binding's ciphers: what one Update or Final may
// add beyond its input.
constexpr uint64_t kMaxCipherBlock = 16;

// mostWritten is what the next Update of |n| bytes (or, for |n| negative, the
// Final) may write on |c|, as the engine counts it with the input it holds;
// when the engine cannot say, the largest block held and one more.
uint64_t mostWritten(JEM_CTX* ctx, const JEM_EVP_CIPHER_CTX* c, long long n) {
  long long most = JEM_EVP_CIPHER_CTX_max_output(ctx, c, n);
  if (most >= 0) return static_cast<uint64_t>(most);
  return n < 0 ? kMaxCipherBlock : static_cast<uint64_t>(n) + kMaxCipherBlock;
}

// roomFor reports whether |out| can take what the next Update of |n| bytes
// (or, for |n| negative, the Final) writes on |c|. Room for the input and a
// whole largest block is always enough, so only a tighter buffer asks the
// engine.
bool roomFor(JEM_CTX* ctx, const VOKASNBuffer& out, const JEM_EVP_CIPHER_CTX* c, long long n) {
  const uint64_t bound = (n < 0 ? 0 : static_cast<uint64_t>(n)) + kMaxCipherBlock;
  return hasRoom(out, bound) || hasRoom(out, mostWritten(ctx, c, n));
}

}  // namespace

const JEM_EVP_CIPHER* JEMKRYAPI::getCipher(const VOKKRYKey& key) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::getCipher");
  const char* name = nullptr;
  int algorithm = key.getAlgorithm();
  // Short DES-family blobs would make the engine read past the key.
  auto requireLength = [&key](unsigned minimum, const char* message) {
    if (key.getKeyBlob().getLength() < minimum) throwError(__LINE__, 572006, VOKString(message));
  };
  switch (algorithm) {
    case kKeyAlgorithmDES:
      requireLength(kDESKeyLength, "Unsupported DES key length");
      name = "DES-CBC";
      break;
    case kKeyAlgorithmDESEDE:
      requireLength(kDESEDEKeyLength, "Unsupported DES-EDE key length");
      name = "DES-EDE-CBC";
      break;
    case kKeyAlgorithmDESEDE3:
      requireLength(kDESEDE3KeyLength, "Unsupported DES-EDE3 key length");
      name = "DES-EDE3-CBC";
      break;
    case kKeyAlgorithmRC2:
      switch (key.getKeyBlob().getLength()) {
        case 8: name = "RC2-64-CBC"; break;
        case 16: name = "RC2-CBC"; break;
        case 5: name = "RC2-40-CBC"; break;
        default: throwError(__LINE__, 572006, VOKString("Unsupported RC2 key length"));
      }
      break;
    case kKeyAlgorithmRC4:
      switch (key.getKeyBlob().getLength()) {
        case 5: name = "RC4-40"; break;
        case 16: name = "RC4"; break;
        default: throwError(__LINE__, 572006, VOKString("Unsupported RC4 key length"));
      }
      break;
    case kKeyAlgorithmAES:
      switch (key.getKeyBlob().getLength()) {
        case 16: name = "AES-128-CBC"; break;
        case 24: name = "AES-192-CBC"; break;
        case 32: name = "AES-256-CBC"; break;
        default: throwError(__LINE__, 572006, VOKString("Unsupported AES key length"));
      }
      break;
    case kKeyAlgorithmChaCha20: {
      unsigned length = key.getKeyBlob().getLength();
      if (length != kChaCha20KeyLength) {
        throwEngineError(__LINE__, 572006, VOKString("Unsupported ChaCha20Poly1305 key length"),
                         static_cast<int>(length), VOKString(""));
      }
      name = kChaCha20Poly1305Name;
      break;
    }
    default:
      throwError(__LINE__, 572006, VOKString("Unsupported key algorithm"));
  }
  const JEM_EVP_CIPHER* cipher = JEM_EVP_get_cipherbyname(getContext(), name);
  if (cipher == nullptr) throwEngineError(__LINE__, 572006, "JEM_EVP_get_cipherbyname", 0);
  return cipher;
}

JEM_EVP_CIPHER_CTX* JEMKRYAPI::createCipherContext() const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::createCipherContext");
  JEM_EVP_CIPHER_CTX* c = JEM_EVP_CIPHER_CTX_new(getContext());
  if (c == nullptr) throwEngineError(__LINE__, 571001, "JEM_EVP_CIPHER_CTX_new", 0);
  JEM_EVP_CIPHER_CTX_init(getContext(), c);
  return c;
}

void JEMKRYAPI::destroyCipherContext(JEM_EVP_CIPHER_CTX*& c) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::destroyCipherContext");
  if (c == nullptr) return;
  int rc = JEM_EVP_CIPHER_CTX_cleanup(getContext(), c);
  if (rc != 1) traceEngineError(__LINE__, 571001, "JEM_EVP_CIPHER_CTX_cleanup", rc);
  JEM_EVP_CIPHER_CTX_free(getContext(), c);
  c = nullptr;
}

// The engine reads the key and IV lengths from the cipher, so a shorter key
// or IV must never reach it.
void JEMKRYAPI::checkCipherInput(const JEM_EVP_CIPHER* cipher, const VOKBuffer& key,
                                 const VOKASNCBuffer& iv, int ivCode) const {
  int keyLength = JEM_EVP_CIPHER_key_length(getContext(), cipher);
  if (keyLength < 0 || key.getLength() < static_cast<unsigned>(keyLength)) {
    throwError(__LINE__, 572006, VOKString("Key too short for the cipher"));
  }
  int ivLength = JEM_EVP_CIPHER_iv_length(getContext(), cipher);
  // Of the ciphers this path maps (getCipher), ChaCha20-Poly1305 alone is a
  // stream cipher with a nonce of its length; the properties tell it apart
  // without a name look-up at every Init.
  if (ivLength == static_cast<int>(kChaCha20Poly1305NonceLength) &&
      JEM_EVP_CIPHER_block_size(getContext(), cipher) == 1) {
    // ChaCha20-Poly1305 takes exactly its 12-byte nonce.
    if (iv.length != kChaCha20Poly1305NonceLength) {
      throwError(__LINE__, ivCode, VOKString("Invalid ChaCha20Poly1305 nonce length"));
    }
  } else if (iv.length != 0 && (ivLength < 0 || iv.length < static_cast<unsigned>(ivLength))) {
    throwError(__LINE__, ivCode, VOKString("IV too short for the cipher"));
  }
}

void JEMKRYAPI::encryptInit(JEM_EVP_CIPHER_CTX* c, const JEM_EVP_CIPHER* cipher,
                            const VOKBuffer& key, const VOKASNCBuffer& iv, bool padding) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encryptInit");
  checkCipherInput(cipher, key, iv, 572016);
  int rc = JEM_EVP_EncryptInit(getContext(), c, cipher, key.getValue(), iv.length != 0 ? iv.data : nullptr);
  if (rc != 1) throwEngineError(__LINE__, 572016, "JEM_EVP_EncryptInit", rc);
  rc = JEM_EVP_CIPHER_CTX_set_padding(getContext(), c, padding ? 1 : 0);
  if (rc != 1) throwEngineError(__LINE__, 572016, "JEM_EVP_CIPHER_CTX_set_padding", rc);
}

void JEMKRYAPI::decryptInit(JEM_EVP_CIPHER_CTX* c, const JEM_EVP_CIPHER* cipher,
                            const VOKBuffer& key, const VOKASNCBuffer& iv, bool padding) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::decryptInit");
  checkCipherInput(cipher, key, iv, 572017);
  int rc = JEM_EVP_DecryptInit(getContext(), c, cipher, key.getValue(), iv.length != 0 ? iv.data : nullptr);
  if (rc != 1) throwEngineError(__LINE__, 572017, "JEM_EVP_DecryptInit", rc);
  rc = JEM_EVP_CIPHER_CTX_set_padding(getContext(), c, padding ? 1 : 0);
  if (rc != 1) throwEngineError(__LINE__, 572017, "JEM_EVP_CIPHER_CTX_set_padding", rc);
}

void JEMKRYAPI::encryptUpdate(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out,
                              const VOKASNCBuffer& in) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encryptUpdate");
  if (in.length == 0) return;
  if (!fitsEngine(uint64_t{in.length} + kMaxCipherBlock) ||
      !fits(out.length, uint64_t{in.length} + kMaxCipherBlock)) {
    throwError(__LINE__, 572016, VOKString("Input too large"));
  }
  // A buffer reserved too small is refused before the engine writes past it.
  if (!roomFor(getContext(), out, c, in.length)) {
    throwError(__LINE__, 572016, VOKString("Output buffer too small"));
  }
  int rc = appendFrom(out, [&](unsigned char* p, int* n) {
    return JEM_EVP_EncryptUpdate(getContext(), c, p, n, in.data, static_cast<int>(in.length));
  });
  if (rc != 1) throwEngineError(__LINE__, 572016, "JEM_EVP_EncryptUpdate", rc);
}

void JEMKRYAPI::decryptUpdate(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out,
                              const VOKASNCBuffer& in) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::decryptUpdate");
  if (!fitsEngine(uint64_t{in.length} + kMaxCipherBlock) ||
      !fits(out.length, uint64_t{in.length} + kMaxCipherBlock)) {
    throwError(__LINE__, 572017, VOKString("Input too large"));
  }
  // A buffer reserved too small is refused before the engine writes past it.
  if (!roomFor(getContext(), out, c, in.length)) {
    throwError(__LINE__, 572017, VOKString("Output buffer too small"));
  }
  int rc = appendFrom(out, [&](unsigned char* p, int* n) {
    return JEM_EVP_DecryptUpdate(getContext(), c, p, n, in.data, static_cast<int>(in.length));
  });
  if (rc != 1) throwEngineError(__LINE__, 572017, "JEM_EVP_DecryptUpdate", rc);
}

void JEMKRYAPI::encryptFinal(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encryptFinal");
  if (!fits(out.length, kMaxCipherBlock)) throwError(__LINE__, 572016, VOKString("Input too large"));
  if (!roomFor(getContext(), out, c, -1)) {
    throwError(__LINE__, 572016, VOKString("Output buffer too small"));
  }
  int rc = appendFrom(out, [&](unsigned char* p, int* n) {
    return JEM_EVP_EncryptFinal(getContext(), c, p, n);
  });
  if (rc != 1) throwEngineError(__LINE__, 572016, "JEM_EVP_EncryptFinal", rc);
}

void JEMKRYAPI::decryptFinal(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::decryptFinal");
  if (!fits(out.length, kMaxCipherBlock)) throwError(__LINE__, 572017, VOKString("Input too large"));
  if (!roomFor(getContext(), out, c, -1)) {
    throwError(__LINE__, 572017, VOKString("Output buffer too small"));
  }
  int rc = appendFrom(out, [&](unsigned char* p, int* n) {
    return JEM_EVP_DecryptFinal(getContext(), c, p, n);
  });
  if (rc != 1) throwEngineError(__LINE__, 572017, "JEM_EVP_DecryptFinal", rc);
}

void JEMKRYAPI::encryptUpdateAAD(JEM_EVP_CIPHER_CTX* c, const VOKASNCBuffer& aad) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encryptUpdateAAD");
  if (aad.length == 0) return;
  if (!fitsEngine(aad.length)) throwError(__LINE__, 572016, VOKString("Input too large"));
  int count = 0;
  int rc = JEM_EVP_EncryptUpdate(getContext(), c, nullptr, &count, aad.data,
                                 static_cast<int>(aad.length));
  if (rc != 1) throwEngineError(__LINE__, 572016, "JEM_EVP_EncryptUpdate", rc);
}

void JEMKRYAPI::decryptUpdateAAD(JEM_EVP_CIPHER_CTX* c, const VOKASNCBuffer& aad) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::decryptUpdateAAD");
  if (!fitsEngine(aad.length)) throwError(__LINE__, 572017, VOKString("Input too large"));
  int count = 0;
  int rc = JEM_EVP_DecryptUpdate(getContext(), c, nullptr, &count, aad.data,
                                 static_cast<int>(aad.length));
  if (rc != 1) throwEngineError(__LINE__, 572017, "JEM_EVP_DecryptUpdate", rc);
}

void JEMKRYAPI::encryptFinalTag(JEM_EVP_CIPHER_CTX* c, VOKASNBuffer& out) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encryptFinalTag");
  if (out.capacity() < static_cast<unsigned>(kAEADTagLength)) {
    throwError(__LINE__, 572016, VOKString("Tag buffer too small"));
  }
  int rc = JEM_EVP_CIPHER_CTX_ctrl(getContext(), c, kCtrlAEADGetTag, kAEADTagLength, out.data);
  if (rc != 1) {
    throwEngineError(__LINE__, 572016, "JEM_EVP_CIPHER_CTX_ctrl JEM_EVP_CTRL_AEAD_GET_TAG", rc);
  }
  out.length = kAEADTagLength;
}

void JEMKRYAPI::decryptUpdateTag(JEM_EVP_CIPHER_CTX* c, const VOKASNCBuffer& tag) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::decryptUpdateTag");
  // Only the full 16-byte tag is accepted: a shorter one would weaken the
  // check that DecryptFinal makes.
  if (tag.length != static_cast<unsigned>(kAEADTagLength)) {
    throwError(__LINE__, 572016, VOKString("Invalid tag length"));
  }
  int rc = JEM_EVP_CIPHER_CTX_ctrl(getContext(), c, kCtrlAEADSetTag, kAEADTagLength,
                                   const_cast<unsigned char*>(tag.data));
  if (rc != 1) {
    throwEngineError(__LINE__, 572016, "JEM_EVP_CIPHER_CTX_ctrl JEM_EVP_CTRL_AEAD_SET_TAG", rc);
  }
}
