// The engine's decryptions on hostile input. Each run encrypts a message of
// the fuzzer's under its key, nonce and additional data, then decrypts the
// result, or the result with one byte changed, or a ciphertext and tag
// truncated to a length of the fuzzer's choice: an unchanged message comes
// back exactly, any change is refused (and an AEAD refusal releases nothing),
// and no call writes past the room the interface names (buffers are
// allocated to exactly that size).
#include "fuzz_engine.h"

using namespace vokfuzz;

namespace {

const char* const kCiphers[] = {"DES-CBC",    "DES-EDE-CBC", "DES-EDE3-CBC", "RC2-40-CBC",
                                "RC2-64-CBC", "RC2-CBC",     "RC4-40",       "RC4",
                                "AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
const int kCcmTags[] = {4, 6, 8, 10, 12, 14, 16};

// tamper changes one byte of |b| when |how| asks for it; true when it did.
bool tamper(Bytes& b, Input& in, uint8_t how) {
  if (how % 3 != 1 || b.empty()) return false;
  size_t at = (size_t{in.byte()} << 8 | in.byte()) % b.size();
  b[at] ^= static_cast<unsigned char>(1 + in.byte() % 255);
  return true;
}

void gcm(JEM_CTX* ctx, Input& in) {
  Bytes key = in.exact(16 + 8 * (in.byte() % 3));
  Bytes iv = in.exact(1 + in.byte() % 128);
  Bytes aad = in.bytes(in.byte());
  uint8_t how = in.byte();
  int tagLen = 4 + in.byte() % 13;
  Bytes msg = in.rest();
  JEM_AES_GCM_CTX* g = JEM_AES_GCM_CTX_new(ctx);
  check(g != nullptr);
  Bytes ct(msg.size()), tag(JEM_AES_GCM_TAG_SIZE);
  int n = -1, f = -1;
  check(JEM_AES_GCM_Init(ctx, g, iv.data(), static_cast<int>(iv.size()), key.data(),
                         static_cast<int>(key.size())) == 1);
  check(JEM_AES_GCM_EncryptUpdate(ctx, g, aad.data(), static_cast<int>(aad.size()), msg.data(),
                                  static_cast<int>(msg.size()), ct.data(), &n) == 1);
  check(n == static_cast<int>(msg.size()));
  unsigned char none[1];
  check(JEM_AES_GCM_EncryptFinal(ctx, g, none, &f, tag.data()) == 1 && f == 0);
  tag.resize(static_cast<size_t>(tagLen));
  Bytes both = ct;
  both.insert(both.end(), tag.begin(), tag.end());
  bool changed = tamper(both, in, how);
  Bytes ct2(both.begin(), both.end() - tagLen), tag2(both.end() - tagLen, both.end());
  // Decrypt in two pieces, the cut chosen by the fuzzer.
  size_t cut = ct2.empty() ? 0 : in.byte() % (ct2.size() + 1);
  Bytes pt(ct2.size());
  int a = -1, b = -1;
  check(JEM_AES_GCM_Init(ctx, g, iv.data(), static_cast<int>(iv.size()), nullptr, 0) == 1);
  check(JEM_AES_GCM_DecryptUpdate(ctx, g, aad.data(), static_cast<int>(aad.size()), ct2.data(),
                                  static_cast<int>(cut), pt.data(), &a) == 1);
  check(a == static_cast<int>(cut));
  check(JEM_AES_GCM_DecryptUpdate(ctx, g, nullptr, 0, ct2.data() + cut,
                                  static_cast<int>(ct2.size() - cut), pt.data() + cut, &b) == 1);
  check(b == static_cast<int>(ct2.size() - cut));
  int r = JEM_AES_GCM_DecryptFinal(ctx, g, none, &f, tag2.data(), tagLen);
  check(r == (changed ? 0 : 1));
  if (!changed) check(pt == msg);
  JEM_AES_GCM_CTX_free(ctx, g);
}

void ccm(JEM_CTX* ctx, Input& in) {
  Bytes key = in.exact(16 + 8 * (in.byte() % 3));
  Bytes nonce = in.exact(7 + in.byte() % 7);
  Bytes aad = in.bytes(in.byte());
  uint8_t how = in.byte();
  int tagLen = kCcmTags[in.byte() % 7];
  size_t trim = in.byte();
  Bytes msg = in.rest();
  Bytes sealed(msg.size() + static_cast<size_t>(tagLen));
  size_t n = 0;
  check(JEM_AES_CCM_Encrypt(ctx, nonce.data(), nonce.size(), key.data(), key.size(), aad.data(),
                            aad.size(), msg.data(), msg.size(), sealed.data(), &n, tagLen) == 1);
  check(n == sealed.size());
  bool changed = tamper(sealed, in, how);
  if (how % 3 == 2 && trim % (sealed.size() + 1) != 0) {
    // Shorter than sealed, possibly shorter than a tag.
    sealed.resize(sealed.size() - trim % (sealed.size() + 1));
    changed = true;
  }
  const size_t plain = sealed.size() > static_cast<size_t>(tagLen) ? sealed.size() - tagLen : 0;
  // An empty plaintext still gets an output address: one byte that must stay
  // untouched.
  Bytes pt(plain == 0 ? 1 : plain, 0);
  size_t got = 12345;
  int r = JEM_AES_CCM_Decrypt(ctx, nonce.data(), nonce.size(), key.data(), key.size(), aad.data(),
                              aad.size(), sealed.data(), sealed.size(), pt.data(), &got, tagLen);
  if (changed) {
    check(r == 0 && got == 0);
    for (unsigned char c : pt) check(c == 0);  // nothing released
  } else {
    check(r == 1 && got == msg.size());
    check(plain == 0 ? pt[0] == 0 : pt == msg);
  }
}

void cbc(JEM_CTX* ctx, Input& in) {
  const char* name = kCiphers[in.byte() % (sizeof kCiphers / sizeof kCiphers[0])];
  const JEM_EVP_CIPHER* cipher = JEM_EVP_get_cipherbyname(ctx, name);
  check(cipher != nullptr);
  const int kl = JEM_EVP_CIPHER_key_length(ctx, cipher), il = JEM_EVP_CIPHER_iv_length(ctx, cipher),
            bs = JEM_EVP_CIPHER_block_size(ctx, cipher);
  check(kl > 0 && il >= 0 && bs > 0);
  Bytes key = in.exact(static_cast<size_t>(kl)), iv = in.exact(static_cast<size_t>(il));
  uint8_t how = in.byte();
  size_t step = 1 + in.byte();
  Bytes msg = in.rest();
  JEM_EVP_CIPHER_CTX* c = JEM_EVP_CIPHER_CTX_new(ctx);
  check(c != nullptr);
  Bytes ct(msg.size() + static_cast<size_t>(bs));
  int n = -1, f = -1;
  check(JEM_EVP_EncryptInit(ctx, c, cipher, key.data(), il ? iv.data() : nullptr) == 1);
  check(JEM_EVP_EncryptUpdate(ctx, c, ct.data(), &n, msg.data(), static_cast<int>(msg.size())) == 1);
  Bytes last(static_cast<size_t>(bs));
  check(JEM_EVP_EncryptFinal(ctx, c, last.data(), &f) == 1);
  check(n >= 0 && f >= 0 && f <= bs && static_cast<size_t>(n) <= msg.size() + bs);
  std::memcpy(ct.data() + n, last.data(), static_cast<size_t>(f));
  ct.resize(static_cast<size_t>(n + f));
  // Hostile ciphertext: a changed byte, or a length that is not whole blocks.
  if (how % 3 == 1) tamper(ct, in, how);
  if (how % 3 == 2 && !ct.empty()) ct.pop_back();
  check(JEM_EVP_DecryptInit(ctx, c, cipher, key.data(), il ? iv.data() : nullptr) == 1);
  Bytes pt;
  bool ok = true;
  for (size_t off = 0; off < ct.size() && ok; off += step) {
    size_t piece = step < ct.size() - off ? step : ct.size() - off;
    Bytes room(piece + static_cast<size_t>(bs));
    int m = -1;
    ok = JEM_EVP_DecryptUpdate(ctx, c, room.data(), &m, ct.data() + off, static_cast<int>(piece)) == 1;
    check(m >= 0 && static_cast<size_t>(m) <= room.size());
    if (ok) pt.insert(pt.end(), room.begin(), room.begin() + m);
  }
  Bytes room(static_cast<size_t>(bs));
  int m = -1;
  if (ok) {
    ok = JEM_EVP_DecryptFinal(ctx, c, room.data(), &m) == 1;
    if (ok) {
      check(m >= 0 && m <= bs);
      pt.insert(pt.end(), room.begin(), room.begin() + m);
    }
  }
  if (how % 3 == 0) check(ok && pt == msg);
  JEM_EVP_CIPHER_CTX_free(ctx, c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  JEM_CTX* ctx = engine();
  Input in(data, size);
  switch (in.byte() % 3) {
    case 0: gcm(ctx, in); break;
    case 1: ccm(ctx, in); break;
    default: cbc(ctx, in); break;
  }
  drain(ctx);
  return 0;
}
