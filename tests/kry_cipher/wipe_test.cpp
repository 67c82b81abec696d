// Plaintext leaves no readable copy behind in the cipher objects: what CCM
// encryption collects until Final, and what every decryption returns, is
// wiped before its storage goes back to the heap. Checked with the host's
// release observer, which sees every block of buffer storage after its wipe.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cipher_fixture.h"

namespace kryciphertest {
namespace {

std::mutex g_mutex;
std::vector<Bytes> g_secrets;
std::atomic<int> g_unwiped{0};

void observe(const unsigned char* bytes, size_t size, bool /*sensitive*/) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const Bytes& s : g_secrets)
    if (size >= s.size() && std::search(bytes, bytes + size, s.begin(), s.end()) != bytes + size) ++g_unwiped;
}

// A plaintext no unrelated block holds by chance, and pieces of it long
// enough to be found where only part of it was kept.
const Bytes kPlaintext = [] {
  Bytes b(96);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(0xa7 ^ (i * 29 + 3));
  return b;
}();

class CipherWipe : public CipherFactories {
 protected:
  void SetUp() override {
    CipherFactories::SetUp();
    g_unwiped = 0;
    previous = vok_setBufferReleaseObserver(observe);
  }
  void TearDown() override {
    vok_setBufferReleaseObserver(previous);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_secrets.clear();
    }
    CipherFactories::TearDown();
  }
  // lookFor watches for every 24-byte window of the plaintext that starts on
  // a 12-byte step, so a block holding a part of it is found too.
  static void lookFor(const Bytes& plain) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (size_t at = 0; at + 24 <= plain.size(); at += 12)
      g_secrets.emplace_back(plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + 24));
  }
  VOKBufferReleaseObserver previous = nullptr;
};

// The CCM encryption object holds the caller's plaintext from Update to the
// next Init; its storage grows as Updates come, and each block it leaves is
// wiped, as is the last one when the object goes.
TEST_F(CipherWipe, CcmEncryptionCollectsPlaintextInWipedStorage) {
  const Bytes key(16, 0x5c), nonce(13, 0x6d), aad(11, 0x7e);
  lookFor(kPlaintext);
  Bytes oneShot, streamed;
  {
    Owned<VOKKRYAEADEncryptionAlgorithm> e(
        factory->make_AESCCM_EncryptionAlgorithm(secretKey(VOKKRYKey::ALGORITHM_AES, key), 16));
    ASSERT_TRUE(e);
    oneShot = bytesOf(e->encryptData(view(nonce), view(kPlaintext), view(aad)));
    // Byte by byte, so the collection outgrows its storage again and again.
    e->encryptDataInit(view(nonce));
    e->encryptDataUpdate(VOKASNCBuffer(), view(aad));
    for (unsigned char b : kPlaintext) EXPECT_TRUE(e->encryptDataUpdate(view(Bytes(1, b)), VOKASNCBuffer()).isEmpty());
    streamed = bytesOf(e->encryptDataFinal());
    // A new message drops the old one.
    e->encryptDataInit(view(nonce));
  }
  EXPECT_EQ(g_unwiped.load(), 0);
  Bytes expected;
  ASSERT_TRUE(libcrypto.aead("AES-128-CCM", true, key, nonce, aad, kPlaintext, 16, &expected));
  EXPECT_EQ(hexOf(oneShot), hexOf(expected));
  EXPECT_EQ(hexOf(streamed), hexOf(expected));
}

// Every decryption result, one-shot, Update and Final, is sensitive, and
// released wiped.
TEST_F(CipherWipe, DecryptedPlaintextIsSensitiveAndWiped) {
  struct Row {
    const char* what;
    const char* libcryptoName;
    VOKKRYKey::Algorithm algorithm;
    size_t keyLength;
  } rows[] = {
      {"AES-CBC", "AES-128-CBC", VOKKRYKey::ALGORITHM_AES, 16},
      {"triple DES", "DES-EDE3-CBC", VOKKRYKey::ALGORITHM_DES3KEY, 24},
      {"RC4", "RC4", VOKKRYKey::ALGORITHM_RC4, 16},
  };
  lookFor(kPlaintext);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Bytes key(r.keyLength, 0x3b);
    const Bytes iv(r.algorithm == VOKKRYKey::ALGORITHM_RC4 ? 0 : r.algorithm == VOKKRYKey::ALGORITHM_AES ? 16 : 8,
                   0x4c);
    Bytes ct;
    ASSERT_TRUE(libcrypto.crypt(r.libcryptoName, true, key, iv, true, kPlaintext, &ct));
    VOKKRYKey secret = secretKey(r.algorithm, key);
    Owned<VOKKRYDecryptionAlgorithm> d(
        r.algorithm == VOKKRYKey::ALGORITHM_RC4 ? factory->make_RC4_DecryptionAlgorithm(secret)
        : r.algorithm == VOKKRYKey::ALGORITHM_AES
            ? factory->make_AESCBC_DecryptionAlgorithm(secret, view(iv), true)
            : factory->make_DES3KEYEDECBCIV8_DecryptionAlgorithm(secret, view(iv), true));
    ASSERT_TRUE(d);
    {
      VOKBuffer all = d->decryptData(view(ct));
      EXPECT_TRUE(all.isSensitiveData());
      EXPECT_EQ(bytesOf(all), kPlaintext);
    }
    d->decryptDataInit();
    Bytes got;
    for (size_t at = 0; at < ct.size(); at += 40) {
      VOKBuffer part = d->decryptDataUpdate(view(Bytes(ct.begin() + static_cast<long>(at),
                                                       ct.begin() + static_cast<long>(std::min(ct.size(), at + 40)))));
      EXPECT_TRUE(part.isSensitiveData()) << "Update at " << at;
      Bytes b = bytesOf(part);
      got.insert(got.end(), b.begin(), b.end());
    }
    VOKBuffer last = d->decryptDataFinal();
    EXPECT_TRUE(last.isSensitiveData());
    Bytes b = bytesOf(last);
    got.insert(got.end(), b.begin(), b.end());
    EXPECT_EQ(got, kPlaintext);
    std::fill(b.begin(), b.end(), 0);
    std::fill(got.begin(), got.end(), 0);
  }
  EXPECT_EQ(g_unwiped.load(), 0);
}

}  // namespace
}  // namespace kryciphertest
