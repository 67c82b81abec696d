// jemkrycompressionalgorithm.cpp: the pass-through compression pair. Both
// classes share one set of steps; neither writes trace records.
#include "jemkrycompressionalgorithm.h"

namespace {

// Hands data through unchanged in both directions, keeping a sensitive-marked copy of the latest
// input in m_work. Both classes create that buffer with newWorkBuffer at construction and route
// one-shot and Update through store, while Init empties it and Final returns an empty buffer
// without touching it. No result depends on an earlier call, so Update works without Init.
std::unique_ptr<VOKFastBuffer> newWorkBuffer() {
  auto work = std::make_unique<VOKFastBuffer>();
  work->setSensitiveData();
  return work;
}

// store keeps a copy of |data| as the last input and returns another copy;
// the one-shot is the same, followed by an empty Final.
VOKBuffer store(VOKFastBuffer& work, const VOKASNCBuffer& data) {
  // Emptying first means the buffer holds one input and not the whole message: after Updates of 3
  // and 2 bytes it holds 2, and the two results together give the 5 bytes.
  work.truncate(0);
  work.append(data);
  return VOKBuffer(work);
}

}  // namespace

// The int parameter is unnamed and has no effect.
JEMKRYCompressionAlgorithm::JEMKRYCompressionAlgorithm(int) : m_work(newWorkBuffer()) {}

JEMKRYCompressionAlgorithm::~JEMKRYCompressionAlgorithm() = default;

bool JEMKRYCompressionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYCompressionAlgorithm::isKindOf(name);
}

VOKString JEMKRYCompressionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYCompressionAlgorithm::getClassName() { return VOKString("JEMKRYCompressionAlgorithm"); }

VOKBuffer JEMKRYCompressionAlgorithm::compressData(const VOKASNCBuffer& data) { return store(*m_work, data); }

void JEMKRYCompressionAlgorithm::compressDataInit() { m_work->truncate(0); }

VOKBuffer JEMKRYCompressionAlgorithm::compressDataUpdate(const VOKASNCBuffer& data) { return store(*m_work, data); }

// Nothing is left to return, since each Update already gave back its whole input.
VOKBuffer JEMKRYCompressionAlgorithm::compressDataFinal() { return VOKBuffer(); }

JEMKRYDecompressionAlgorithm::JEMKRYDecompressionAlgorithm(int) : m_work(newWorkBuffer()) {}

JEMKRYDecompressionAlgorithm::~JEMKRYDecompressionAlgorithm() = default;

bool JEMKRYDecompressionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYDecompressionAlgorithm::isKindOf(name);
}

VOKString JEMKRYDecompressionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYDecompressionAlgorithm::getClassName() { return VOKString("JEMKRYDecompressionAlgorithm"); }

VOKBuffer JEMKRYDecompressionAlgorithm::decompressData(const VOKASNCBuffer& data) { return store(*m_work, data); }

// Only drops the copy of the last input; store would replace it anyway.
void JEMKRYDecompressionAlgorithm::decompressDataInit() { m_work->truncate(0); }

VOKBuffer JEMKRYDecompressionAlgorithm::decompressDataUpdate(const VOKASNCBuffer& data) {
  return store(*m_work, data);
}

VOKBuffer JEMKRYDecompressionAlgorithm::decompressDataFinal() { return VOKBuffer(); }
