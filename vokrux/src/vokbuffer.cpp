// vokbuffer.cpp: VOKASNBuffer, VOKBuffer and VOKFastBuffer.
#include "vokbuffer.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "vokexception.h"
#include "vokmemory.h"

namespace {

constexpr size_t kMaxLength = std::numeric_limits<unsigned int>::max();

std::atomic<VOKBufferReleaseObserver> g_releaseObserver{nullptr};

// Returns a block to the heap, wiping it first when it held secrets.
void releaseBlock(unsigned char* block, size_t size, bool sensitive) noexcept {
  if (!block) return;
  if (sensitive) vok_cleanse(block, size);
  if (VOKBufferReleaseObserver observer = g_releaseObserver.load(std::memory_order_acquire))
    observer(block, size, sensitive);
  vok_free(block);
}

unsigned char* allocateBlock(size_t size) {
  void* block = vok_malloc(size);
  if (!block) throw std::bad_alloc();
  return static_cast<unsigned char*>(block);
}

}  // namespace

VOKBufferReleaseObserver vok_setBufferReleaseObserver(VOKBufferReleaseObserver observer) noexcept {
  return g_releaseObserver.exchange(observer, std::memory_order_acq_rel);
}

// ---- VOKASNBuffer ------------------------------------------------------------------------

VOKASNBuffer::VOKASNBuffer(unsigned int capacity, VOKASNSecurityType securityType)
    : m_securityType(securityType), m_wipeStorage(securityType != VOKASN_ORDINARY) {
  if (capacity) {
    data = allocateBlock(capacity);
    m_capacity = capacity;
  }
}

VOKASNBuffer::VOKASNBuffer(const VOKASNCBuffer& content, VOKASNSecurityType securityType)
    : VOKASNBuffer(content.length, securityType) {
  if (content.length) std::memcpy(data, content.data, content.length);
  length = content.length;
}

VOKASNBuffer::VOKASNBuffer(const VOKASNBuffer& other)
    : VOKASNBuffer(VOKASNCBuffer(other), other.m_securityType) {}

VOKASNBuffer::VOKASNBuffer(VOKASNBuffer&& other) noexcept
    : data(other.data),
      length(other.length),
      m_capacity(other.m_capacity),
      m_securityType(other.m_securityType),
      m_wipeStorage(other.m_wipeStorage) {
  other.data = nullptr;
  other.length = 0;
  other.m_capacity = 0;
  other.m_wipeStorage = other.isSensitive();
}

VOKASNBuffer& VOKASNBuffer::operator=(const VOKASNBuffer& other) {
  if (this != &other) {
    VOKASNBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

VOKASNBuffer& VOKASNBuffer::operator=(VOKASNBuffer&& other) noexcept {
  if (this != &other) {
    freeStorage();
    data = other.data;
    length = other.length;
    m_capacity = other.m_capacity;
    m_securityType = other.m_securityType;
    m_wipeStorage = other.m_wipeStorage;
    other.data = nullptr;
    other.length = 0;
    other.m_capacity = 0;
    other.m_wipeStorage = other.isSensitive();
  }
  return *this;
}

VOKASNBuffer::~VOKASNBuffer() { freeStorage(); }

void VOKASNBuffer::freeStorage() noexcept {
  releaseBlock(data, m_capacity, mustWipe());
  data = nullptr;
  length = 0;
  m_capacity = 0;
  m_wipeStorage = isSensitive();
}

int VOKASNBuffer::reserve(size_t capacity) {
  if (capacity <= m_capacity) return 0;
  if (capacity > kMaxLength) return 1;
  // Grow geometrically so that appending byte by byte stays linear overall.
  size_t grown = static_cast<size_t>(m_capacity) + m_capacity / 2;
  size_t target = capacity > grown ? capacity : (grown > kMaxLength ? kMaxLength : grown);
  unsigned char* block = allocateBlock(target);
  // A fresh block plus copy, never realloc: realloc may leave a copy of secrets behind.
  if (length) std::memcpy(block, data, length);
  releaseBlock(data, m_capacity, mustWipe());
  data = block;
  m_capacity = static_cast<unsigned int>(target);
  return 0;
}

int VOKASNBuffer::append(const void* bytes, size_t count) {
  if (count == 0) return 0;
  if (!bytes) return 1;
  if (count > kMaxLength - length) return 1;
  // Appending a part of this very buffer stays valid across the reallocation.
  const unsigned char* src = static_cast<const unsigned char*>(bytes);
  if (data && src >= data && src < data + m_capacity) {
    size_t offset = static_cast<size_t>(src - data);
    if (reserve(length + count)) return 1;
    std::memmove(data + length, data + offset, count);
  } else {
    if (reserve(length + count)) return 1;
    std::memcpy(data + length, src, count);
  }
  length += static_cast<unsigned int>(count);
  return 0;
}

void VOKASNBuffer::clear() noexcept {
  if (mustWipe() && data) vok_cleanse(data, m_capacity);
  length = 0;
  m_wipeStorage = isSensitive();
}

void VOKASNBuffer::crop(unsigned int count) noexcept {
  if (count >= length) {
    clear();
    return;
  }
  std::memmove(data, data + count, length - count);
  if (mustWipe()) vok_cleanse(data + (length - count), count);
  length -= count;
}

void VOKASNBuffer::truncate(unsigned int newLength) noexcept {
  if (newLength >= length) return;
  if (mustWipe()) vok_cleanse(data + newLength, length - newLength);
  length = newLength;
}

unsigned char* VOKASNBuffer::release(unsigned int* capacityOut) noexcept {
  unsigned char* block = data;
  if (capacityOut) *capacityOut = m_capacity;
  data = nullptr;
  length = 0;
  m_capacity = 0;
  m_wipeStorage = isSensitive();
  return block;
}

int VOKASNBuffer::compare(const VOKASNCBuffer& other) const noexcept {
  unsigned int common = length < other.length ? length : other.length;
  int c = common ? std::memcmp(data, other.data, common) : 0;
  if (c != 0) return c;
  if (length == other.length) return 0;
  return length < other.length ? -1 : 1;
}

// ---- VOKBuffer -------------------------------------------------------------------------

VOKBuffer::VOKBuffer(std::unique_ptr<VOKASNBuffer> buffer) noexcept {
  if (buffer) m_buffer = std::move(*buffer);
}

VOKBuffer::VOKBuffer(const VOKASNCBuffer& bytes, VOKASNSecurityType securityType)
    : m_buffer(bytes, securityType) {}

VOKBuffer::VOKBuffer(const void* bytes, unsigned int count, VOKASNSecurityType securityType)
    : m_buffer(VOKASNCBuffer(bytes, count), securityType) {}

VOKBuffer VOKBuffer::withCapacity(unsigned int capacity, VOKASNSecurityType securityType) {
  VOKBuffer b;
  b.m_buffer = VOKASNBuffer(capacity, securityType);
  return b;
}

VOKBuffer::~VOKBuffer() = default;

bool operator==(const VOKBuffer& a, const VOKBuffer& b) noexcept {
  if (a.getLength() != b.getLength()) return false;
  const unsigned char* x = a.getValue();
  const unsigned char* y = b.getValue();
  unsigned char diff = 0;
  for (unsigned int i = 0; i < a.getLength(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
  return diff == 0;
}

unsigned char& VOKBuffer::getReference(unsigned int offset) {
  if (offset >= m_buffer.length)
    throw VOKException(__FILE__, __LINE__, VOK_ERR_INVALID_ARGUMENT, "Buffer index out of range");
  return m_buffer.data[offset];
}

const unsigned char& VOKBuffer::getReference(unsigned int offset) const {
  return const_cast<VOKBuffer*>(this)->getReference(offset);
}

// ---- VOKFastBuffer -----------------------------------------------------------------------

VOKFastBuffer::~VOKFastBuffer() = default;

void VOKFastBuffer::resize(unsigned int newLength) {
  if (newLength <= m_buffer.length) {
    m_buffer.truncate(newLength);
    return;
  }
  m_buffer.reserve(newLength);
  std::memset(m_buffer.data + m_buffer.length, 0, newLength - m_buffer.length);
  m_buffer.length = newLength;
}

VOKFastBuffer& VOKFastBuffer::append(const void* bytes, size_t count) {
  if (m_buffer.append(bytes, count))
    throw VOKException(__FILE__, __LINE__, VOK_ERR_INVALID_ARGUMENT, "Buffer length exceeds 32 bits");
  return *this;
}
