// vokbuffer.h: VOKBuffer, the owning byte buffer in which operations return their
// output by value, and VOKFastBuffer, a VOKBuffer that can be resized in place.
#ifndef VOK_VOKRUX_VOKBUFFER_H
#define VOK_VOKRUX_VOKBUFFER_H

#include <memory>

#include "asnbuffer.h"

// ---- VOKBuffer -------------------------------------------------------------------

// VOKBuffer owns its bytes. A buffer marked sensitive (setSensitiveData) wipes its
// storage before releasing or reallocating it; copies keep the mark.
class VOKBuffer {
 public:
  VOKBuffer() noexcept = default;
  // Takes over the storage of |buffer| without copying: its bytes, length and security
  // type. A null pointer gives an empty buffer.
  explicit VOKBuffer(std::unique_ptr<VOKASNBuffer> buffer) noexcept;
  // A copy of the bytes |bytes| views, with the given security type.
  explicit VOKBuffer(const VOKASNCBuffer& bytes, VOKASNSecurityType securityType = VOKASN_ORDINARY);
  VOKBuffer(const void* bytes, unsigned int count, VOKASNSecurityType securityType = VOKASN_ORDINARY);
  // withCapacity returns an empty buffer with room for |capacity| bytes, to be
  // written through get() (data and length) without a copy from elsewhere.
  static VOKBuffer withCapacity(unsigned int capacity, VOKASNSecurityType securityType = VOKASN_ORDINARY);
  VOKBuffer(const VOKBuffer& other) = default;
  VOKBuffer(VOKBuffer&& other) noexcept = default;
  VOKBuffer& operator=(const VOKBuffer& other) = default;
  VOKBuffer& operator=(VOKBuffer&& other) noexcept = default;
  virtual ~VOKBuffer();

  // get gives the underlying work buffer. Writing through it is allowed within its
  // capacity, as for any VOKASNBuffer.
  VOKASNBuffer& get() noexcept { return m_buffer; }
  const VOKASNBuffer& get() const noexcept { return m_buffer; }

  unsigned int getLength() const noexcept { return m_buffer.length; }
  bool isEmpty() const noexcept { return m_buffer.length == 0; }
  // getValue returns the first byte of the content (null when there is no storage).
  const unsigned char* getValue() const noexcept { return m_buffer.data; }

  // A view of the content; valid until the buffer is changed or destroyed.
  VOKASNCBuffer view() const noexcept { return VOKASNCBuffer(m_buffer.data, m_buffer.length); }
  operator VOKASNCBuffer() const noexcept { return view(); }

  // compare returns 0 when both contents are equal byte for byte, otherwise a negative
  // or positive value ordering them (shorter prefix first).
  int compare(const VOKBuffer& other) const noexcept { return m_buffer.compare(other.view()); }
  int compare(const VOKASNCBuffer& other) const noexcept { return m_buffer.compare(other); }
  // Equality takes time independent of the content when the lengths are equal, so it
  // is safe for comparing MACs and other secrets.
  friend bool operator==(const VOKBuffer& a, const VOKBuffer& b) noexcept;
  friend bool operator!=(const VOKBuffer& a, const VOKBuffer& b) noexcept { return !(a == b); }

  // setSensitiveData marks the content secret (or, with false, ordinary).
  void setSensitiveData(bool sensitive = true) noexcept {
    m_buffer.setSecurityType(sensitive ? VOKASN_SENSITIVE : VOKASN_ORDINARY);
  }
  bool isSensitiveData() const noexcept { return m_buffer.isSensitive(); }

  // getReference returns the byte at |offset|. Throws VOKException 571004 when offset is
  // not below getLength().
  unsigned char& getReference(unsigned int offset);
  const unsigned char& getReference(unsigned int offset) const;

 protected:
  VOKASNBuffer m_buffer;
};

// ---- VOKFastBuffer ----------------------------------------------------------------

// VOKFastBuffer adds in-place resizing and appending to VOKBuffer. Storage grows
// geometrically, so repeated appends are amortised constant time.
class VOKFastBuffer : public VOKBuffer {
 public:
  VOKFastBuffer() noexcept = default;
  explicit VOKFastBuffer(std::unique_ptr<VOKASNBuffer> buffer) noexcept : VOKBuffer(std::move(buffer)) {}
  explicit VOKFastBuffer(const VOKASNCBuffer& bytes, VOKASNSecurityType securityType = VOKASN_ORDINARY)
      : VOKBuffer(bytes, securityType) {}
  VOKFastBuffer(const void* bytes, unsigned int count, VOKASNSecurityType securityType = VOKASN_ORDINARY)
      : VOKBuffer(bytes, count, securityType) {}
  VOKFastBuffer(const VOKBuffer& other) : VOKBuffer(other) {}
  VOKFastBuffer(const VOKFastBuffer& other) = default;
  VOKFastBuffer(VOKFastBuffer&& other) noexcept = default;
  VOKFastBuffer& operator=(const VOKFastBuffer& other) = default;
  VOKFastBuffer& operator=(VOKFastBuffer&& other) noexcept = default;
  ~VOKFastBuffer() override;

  // resize sets the length to |newLength|: new bytes are zero, dropped bytes are wiped
  // when the buffer is sensitive. Throws std::bad_alloc on allocation failure.
  void resize(unsigned int newLength);
  // truncate shortens the content to |newLength| bytes; a longer length is ignored.
  void truncate(unsigned int newLength) noexcept { m_buffer.truncate(newLength); }

  // append adds bytes at the end. Throws VOKException 571004 when the result would not
  // fit a 32-bit length, std::bad_alloc on allocation failure.
  VOKFastBuffer& append(const void* bytes, size_t count);
  VOKFastBuffer& append(const VOKASNCBuffer& bytes) { return append(bytes.data, bytes.length); }
  VOKFastBuffer& operator+=(const VOKBuffer& other) { return append(other.view()); }
  VOKFastBuffer& operator+=(const VOKASNCBuffer& other) { return append(other); }

  // getMutableUnsafePtr returns the writable first byte (null without storage). Writes
  // must stay within getLength() bytes.
  unsigned char* getMutableUnsafePtr() noexcept { return m_buffer.data; }

  // Bounds-tested access: throws VOKException 571004 when |index| is not below
  // getLength().
  unsigned char& operator[](unsigned int index) { return getReference(index); }
  const unsigned char& operator[](unsigned int index) const { return getReference(index); }
};

#endif  // VOK_VOKRUX_VOKBUFFER_H
