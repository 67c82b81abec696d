// jemkrycompressionalgorithm.h: the "deflate" compression pair. Neither
// object compresses: both return their input unchanged, without an engine.
#ifndef VOK_KRYJEM_JEMKRYCOMPRESSIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYCOMPRESSIONALGORITHM_H

#include <memory>

#include "vokbuffer.h"
#include "vokkrycodingalgorithm.h"

// JEMKRYCompressionAlgorithm returns every input as it came: the one-shot
// and each Update give back their own input, Final gives an empty buffer.
// Operations may come in any order and fail only for lack of memory. The
// last input is kept in a sensitive work buffer, since it may be a secret.
class JEMKRYCompressionAlgorithm : public VOKKRYCompressionAlgorithm {
 public:
  // The argument has no effect.
  explicit JEMKRYCompressionAlgorithm(int);
  ~JEMKRYCompressionAlgorithm() override;
  JEMKRYCompressionAlgorithm(const JEMKRYCompressionAlgorithm&) = delete;
  JEMKRYCompressionAlgorithm& operator=(const JEMKRYCompressionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  VOKBuffer compressData(const VOKASNCBuffer& data) override;
  void compressDataInit() override;
  VOKBuffer compressDataUpdate(const VOKASNCBuffer& data) override;
  VOKBuffer compressDataFinal() override;

 private:
  std::unique_ptr<VOKFastBuffer> m_work;
};

// JEMKRYDecompressionAlgorithm is the same for decompression: it accepts any
// bytes and returns them unchanged.
class JEMKRYDecompressionAlgorithm : public VOKKRYDecompressionAlgorithm {
 public:
  // The argument has no effect.
  explicit JEMKRYDecompressionAlgorithm(int);
  ~JEMKRYDecompressionAlgorithm() override;
  JEMKRYDecompressionAlgorithm(const JEMKRYDecompressionAlgorithm&) = delete;
  JEMKRYDecompressionAlgorithm& operator=(const JEMKRYDecompressionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  VOKBuffer decompressData(const VOKASNCBuffer& data) override;
  void decompressDataInit() override;
  VOKBuffer decompressDataUpdate(const VOKASNCBuffer& data) override;
  VOKBuffer decompressDataFinal() override;

 private:
  std::unique_ptr<VOKFastBuffer> m_work;
};

#endif  // VOK_KRYJEM_JEMKRYCOMPRESSIONALGORITHM_H
