// jemkrysymmetricencryptionalgorithm.h: encryption with DES, two-key and
// three-key triple DES, RC2 and AES in CBC mode and with RC4, in one engine
// cipher context; and the work buffers that every cipher family of the
// provider returns its output in.
#ifndef VOK_KRYJEM_JEMKRYSYMMETRICENCRYPTIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYSYMMETRICENCRYPTIONALGORITHM_H

#include <cstdint>
#include <memory>

#include "jemkryapi.h"
#include "vokkrycipheralgorithm.h"
#include "voktrace.h"

// ---- Work buffers of the cipher families ---------------------------------------

// jemkryCipherWorkBuffer returns an empty result buffer with room for
// |capacity| bytes and security type |securityType|, in one allocation, so
// that the engine writes the result where the caller receives it. A
// capacity that a 32-bit buffer length cannot hold throws VOKJEMException
// |code| "Input too large" before anything is allocated, so no length
// computed from it can wrap.
VOKBuffer jemkryCipherWorkBuffer(uint64_t capacity, VOKASNSecurityType securityType, int code);

// jemkryFillOneShot makes the result buffer of a one-shot (|capacity|
// bytes, |securityType|, oversize refused with |code|) and runs |update| and
// then |finalize| on it, each within the trace records of the Update or
// Final it stands for (|updateName|, |finalName|, at |sourceFile| and
// |line|), so that the whole message is written where the caller receives
// it.
template <class Update, class Finalize>
VOKBuffer jemkryFillOneShot(uint64_t capacity, VOKASNSecurityType securityType, int code,
                            const char* sourceFile, int line, const char* updateName,
                            const char* finalName, Update&& update, Finalize&& finalize) {
  VOKBuffer result = jemkryCipherWorkBuffer(capacity, securityType, code);
  {
    VOKTraceScope traceScope(0x1000, sourceFile, line, updateName);
    update(result.get());
  }
  {
    VOKTraceScope traceScope(0x1000, sourceFile, line, finalName);
    finalize(result.get());
  }
  return result;
}

// jemkryIsRawSecretKey returns true when |key| is a secret key (type 3) of
// |algorithm| in raw form (format 1), the only keys the cipher families take.
inline bool jemkryIsRawSecretKey(const VOKKRYKey& key, VOKKRYKey::Algorithm algorithm) {
  return key.getType() == VOKKRYKey::TYPE_SECRET && key.getAlgorithm() == algorithm &&
         key.getFormat() == VOKKRYKey::FORMAT_RAW;
}

// ---- CBC and stream encryption ----------------------------------------------------

// JEMKRYSymmetricEncryptionAlgorithm encrypts one message at a time under the
// key and IV of its construction; the key alone selects the engine cipher.
// After a Final the next Update starts a new message under the same key and
// IV. One object serves one caller at a time.
class JEMKRYSymmetricEncryptionAlgorithm : public VOKKRYEncryptionAlgorithm {
 public:
  // JEMKRYSymmetricEncryptionAlgorithm maps |key| to its engine cipher and
  // makes a cipher context; key and IV reach the engine at Init. It throws
  // VOKJEMException 572006 for a key the binding cannot map and 571001 when
  // no context can be made.
  JEMKRYSymmetricEncryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key,
                                     const VOKBuffer& iv, bool padding);
  ~JEMKRYSymmetricEncryptionAlgorithm() override;
  JEMKRYSymmetricEncryptionAlgorithm(const JEMKRYSymmetricEncryptionAlgorithm&) = delete;
  JEMKRYSymmetricEncryptionAlgorithm& operator=(const JEMKRYSymmetricEncryptionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // encryptData returns the whole ciphertext of |data| as a new message.
  VOKBuffer encryptData(const VOKASNCBuffer& data) override;
  // encryptDataInit starts a new message under the key and the stored IV.
  void encryptDataInit() override;
  // encryptDataUpdate returns the ciphertext that |data| completes; after a
  // Final it starts a new message first.
  VOKBuffer encryptDataUpdate(const VOKASNCBuffer& data) override;
  // encryptDataFinal returns the last block (with the padding when padding
  // is on). Every failure throws VOKJEMException 572016.
  VOKBuffer encryptDataFinal() override;
  // getKeyRecoveryBlock returns null.
  void* getKeyRecoveryBlock() override;

 private:
  JEMKRYAPI m_api;
  VOKBuffer m_iv;
  bool m_padding;
  bool m_finished = false;  // a Final succeeded and no message started since
  VOKKRYKey m_key;
  const JEM_EVP_CIPHER* m_cipher;
  JEM_EVP_CIPHER_CTX* m_context;
};

#endif  // VOK_KRYJEM_JEMKRYSYMMETRICENCRYPTIONALGORITHM_H
