// pk_der.cpp: the strict DER codec of the key and parameter encodings.
#include "pk_internal.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jem::pk::der {

namespace {
// Lengths above this are never needed by a key or parameter encoding and
// would only let hostile input ask for large allocations.
constexpr size_t kMaxLength = 1u << 24;

// header parses the identifier and length octets at |p|; on success sets
// the header size and the content length.
bool header(const uint8_t* p, size_t n, size_t* hdr, size_t* len) {
  if (n < 2) return false;
  uint8_t first = p[1];
  if (first < 0x80) {
    *hdr = 2;
    *len = first;
  } else {
    size_t count = first & 0x7f;
    if (count == 0 || count > 3 || n < 2 + count) return false;  // indefinite or too long
    if (p[2] == 0) return false;                                 // not minimal
    size_t v = 0;
    for (size_t i = 0; i < count; ++i) v = (v << 8) | p[2 + i];
    if (v < 0x80) return false;  // the short form was required
    if (v > kMaxLength) return false;
    *hdr = 2 + count;
    *len = v;
  }
  return *len <= n - *hdr;
}

// integer_content checks the content of an INTEGER: minimal and, unless
// |allow_negative|, not negative.
bool integer_content(const Span& c) {
  if (c.size == 0) return false;
  if (c.data[0] & 0x80) return false;  // negative
  if (c.size > 1 && c.data[0] == 0 && !(c.data[1] & 0x80)) return false;  // not minimal
  return true;
}
}  // namespace

size_t element_size(const uint8_t* data, size_t size) {
  size_t hdr = 0, len = 0;
  if (data == nullptr || !header(data, size, &hdr, &len)) return 0;
  return hdr + len;
}

bool Reader::tlv(uint8_t tag, Span* content) {
  size_t hdr = 0, len = 0;
  if (n_ == 0 || p_[0] != tag || !header(p_, n_, &hdr, &len)) return false;
  content->data = p_ + hdr;
  content->size = len;
  p_ += hdr + len;
  n_ -= hdr + len;
  return true;
}

bool Reader::integer(Bn* out) {
  Reader save = *this;
  Span c;
  if (!tlv(kInteger, &c) || !integer_content(c) || c.size > INT_MAX) {
    *this = save;
    return false;
  }
  out->reset(BN_bin2bn(c.data, static_cast<int>(c.size), nullptr));
  if (!*out) {
    *this = save;
    return false;
  }
  return true;
}

bool Reader::small_integer(long* out) {
  Reader save = *this;
  Span c;
  if (!tlv(kInteger, &c) || !integer_content(c) || c.size > sizeof(long) - 1) {
    *this = save;
    return false;
  }
  long v = 0;
  for (size_t i = 0; i < c.size; ++i) v = (v << 8) | c.data[i];
  *out = v;
  return true;
}

void Writer::length(size_t n) {
  if (n < 0x80) {
    out_.push_back(static_cast<uint8_t>(n));
    return;
  }
  uint8_t tmp[sizeof(size_t)];
  size_t count = 0;
  for (size_t v = n; v != 0; v >>= 8) tmp[count++] = static_cast<uint8_t>(v);
  out_.push_back(static_cast<uint8_t>(0x80 | count));
  while (count > 0) out_.push_back(tmp[--count]);
}

void Writer::tlv(uint8_t tag, const uint8_t* content, size_t size) {
  out_.push_back(tag);
  length(size);
  out_.insert(out_.end(), content, content + size);
}

void Writer::integer(const BIGNUM* v) {
  int n = BN_num_bytes(v);
  Bytes tmp(static_cast<size_t>(n) + 1, 0);
  BN_bn2bin(v, tmp.data() + 1);
  // A leading zero keeps the value positive when its top bit is set; zero
  // itself is the single octet 00.
  bool pad = n == 0 || (tmp[1] & 0x80) != 0;
  tlv(kInteger, tmp.data() + (pad ? 0 : 1), static_cast<size_t>(n) + (pad ? 1 : 0));
}

void Writer::small_integer(long v) {
  Bn b(BN_new());
  if (b && BN_set_word(b.get(), static_cast<BN_ULONG>(v))) integer(b.get());
}

size_t Writer::begin(uint8_t tag) {
  out_.push_back(tag);
  return out_.size();
}

void Writer::end(size_t mark) {
  size_t content = out_.size() - mark;
  Bytes body(out_.begin() + static_cast<std::ptrdiff_t>(mark), out_.end());
  out_.resize(mark);
  length(content);
  out_.insert(out_.end(), body.begin(), body.end());
}

}  // namespace jem::pk::der

namespace jem::pk {

namespace {
// Each block handed out keeps its size in front of it, so that its release
// can wipe it whatever the caller knows of its length. The header keeps the
// block aligned for any use.
constexpr size_t kOutHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t)
                                                                          : sizeof(size_t);
}  // namespace

unsigned char* out_alloc(size_t n) {
  if (n > SIZE_MAX - kOutHeader) return nullptr;
  auto* base = static_cast<unsigned char*>(OPENSSL_malloc(kOutHeader + n));
  if (base == nullptr) return nullptr;
  std::memcpy(base, &n, sizeof n);
  return base + kOutHeader;
}

void out_free(void* p) {
  if (p == nullptr) return;
  unsigned char* base = static_cast<unsigned char*>(p) - kOutHeader;
  size_t n = 0;
  std::memcpy(&n, base, sizeof n);
  OPENSSL_clear_free(base, kOutHeader + n);
}

}  // namespace jem::pk

namespace jem::pk::der {

int emit(const Bytes& enc, unsigned char** pp) {
  if (enc.size() > static_cast<size_t>(INT_MAX)) return -1;
  int n = static_cast<int>(enc.size());
  if (pp == nullptr) return n;
  if (*pp == nullptr) {
    unsigned char* buf = out_alloc(enc.size());
    if (buf == nullptr) return -1;
    std::memcpy(buf, enc.data(), enc.size());
    *pp = buf;
    return n;
  }
  std::memcpy(*pp, enc.data(), enc.size());
  *pp += n;
  return n;
}

}  // namespace jem::pk::der
