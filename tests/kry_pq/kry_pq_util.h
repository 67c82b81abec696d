// kry_pq_util.h: what the post-quantum provider tests share: key records
// written here byte by byte, a reader of the provider's records on
// libcrypto's generic DER parser, the engine's table called directly, and
// the vector files.
#ifndef VOK_TESTS_KRY_PQ_UTIL_H
#define VOK_TESTS_KRY_PQ_UTIL_H

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "jem.h"
#include "pq_test_util.h"
#include "vok_test_bytes.h"
#include "vok_test_trace.h"
#include "vokexception.h"
#include "vokkrykey.h"

namespace krypqtest {

using pqtest::Bytes;
using voktest::hex;

using pqtest::field;

inline nlohmann::json loadVectors(const std::string& name) { return pqtest::load_vectors(name); }

inline VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
inline Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }

// ---- Records written here -------------------------------------------------------

inline Bytes tlv(unsigned char tag, const Bytes& content) { return voktest::derElement(tag, content); }

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The identifiers of the two key types, 1.3.6.1.4.1.32473.1.2.1.1.1 and .2,
// and their dotted text as libcrypto prints an identifier it has no name for.
enum class Alg { Dilithium = 1, Kyber = 2 };
inline Bytes oidDer(Alg a) {
  return tlv(0x06, {0x2b, 0x06, 0x01, 0x04, 0x01, 0x81, 0xfd, 0x59, 0x01, 0x02, 0x01, 0x01,
                    static_cast<unsigned char>(a)});
}
inline std::string oidText(Alg a) {
  return "1.3.6.1.4.1.32473.1.2.1.1." + std::to_string(static_cast<int>(a));
}

inline Bytes algorithmId(Alg a, unsigned char mode) { return tlv(0x30, cat(oidDer(a), tlv(0x02, {mode}))); }

inline Bytes spkiDer(Alg a, unsigned char mode, const Bytes& key) {
  return tlv(0x30, cat(algorithmId(a, mode), tlv(0x03, cat({0x00}, key))));
}
inline Bytes pkcs8Der(Alg a, unsigned char mode, const Bytes& key) {
  return tlv(0x30, cat(cat(tlv(0x02, {0x00}), algorithmId(a, mode)), tlv(0x04, key)));
}

inline VOKKRYKey::Algorithm keyAlgorithm(Alg a) {
  return a == Alg::Dilithium ? VOKKRYKey::ALGORITHM_DILITHIUM : VOKKRYKey::ALGORITHM_KYBER;
}
inline VOKKRYKey publicKey(Alg a, unsigned char mode, const Bytes& key) {
  return VOKKRYKey(VOKKRYKey::TYPE_PUBLIC, keyAlgorithm(a), VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, view(spkiDer(a, mode, key)));
}
inline VOKKRYKey privateKey(Alg a, unsigned char mode, const Bytes& key) {
  return VOKKRYKey(VOKKRYKey::TYPE_PRIVATE, keyAlgorithm(a), VOKKRYKey::FORMAT_PRIVATE_KEY_INFO,
                   view(pkcs8Der(a, mode, key)));
}

// recoded is |k| with other codes over the same blob.
inline VOKKRYKey recoded(const VOKKRYKey& k, VOKKRYKey::Type t, VOKKRYKey::Algorithm a, VOKKRYKey::Format f) {
  return VOKKRYKey(t, a, f, k.getKeyBlob().view());
}

// ---- Records read here ------------------------------------------------------------

// Record is what a provider's key record holds, as libcrypto's generic DER
// parser reads it. |ok| is false when the blob is not the expected shape.
struct Record {
  bool ok = false;
  long version = -1;       // PrivateKeyInfo only
  std::string oid;
  long parameter = -1;
  Bytes key;               // the BIT STRING (no unused bits) or OCTET STRING
  Bytes algorithmDer;      // the whole AlgorithmIdentifier
  size_t elements = 0;     // top-level elements of the record
};

inline Record readRecord(const VOKBuffer& blob, bool isPrivate) {
  Record r;
  const unsigned char* p = blob.getValue();
  ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, blob.getLength());
  if (seq == nullptr || p != blob.getValue() + blob.getLength()) {
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    return r;
  }
  r.elements = static_cast<size_t>(sk_ASN1_TYPE_num(seq));
  const int first = isPrivate ? 1 : 0;
  if (r.elements < static_cast<size_t>(first + 2)) {
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    return r;
  }
  if (isPrivate) {
    ASN1_TYPE* v = sk_ASN1_TYPE_value(seq, 0);
    if (v->type == V_ASN1_INTEGER) r.version = ASN1_INTEGER_get(v->value.integer);
  }
  ASN1_TYPE* alg = sk_ASN1_TYPE_value(seq, first);
  ASN1_TYPE* key = sk_ASN1_TYPE_value(seq, first + 1);
  bool ok = alg->type == V_ASN1_SEQUENCE;
  if (ok) {
    r.algorithmDer.assign(alg->value.sequence->data, alg->value.sequence->data + alg->value.sequence->length);
    const unsigned char* q = alg->value.sequence->data;
    ASN1_SEQUENCE_ANY* a = d2i_ASN1_SEQUENCE_ANY(nullptr, &q, alg->value.sequence->length);
    ok = a != nullptr && sk_ASN1_TYPE_num(a) == 2 && sk_ASN1_TYPE_value(a, 0)->type == V_ASN1_OBJECT &&
         sk_ASN1_TYPE_value(a, 1)->type == V_ASN1_INTEGER;
    if (ok) {
      char text[128];
      OBJ_obj2txt(text, sizeof text, sk_ASN1_TYPE_value(a, 0)->value.object, 1);
      r.oid = text;
      r.parameter = ASN1_INTEGER_get(sk_ASN1_TYPE_value(a, 1)->value.integer);
    }
    sk_ASN1_TYPE_pop_free(a, ASN1_TYPE_free);
  }
  if (ok && isPrivate) {
    ok = key->type == V_ASN1_OCTET_STRING;
    if (ok) r.key.assign(key->value.octet_string->data, key->value.octet_string->data + key->value.octet_string->length);
  } else if (ok) {
    ok = key->type == V_ASN1_BIT_STRING && (key->value.bit_string->flags & 0x07) == 0;
    if (ok) r.key.assign(key->value.bit_string->data, key->value.bit_string->data + key->value.bit_string->length);
  }
  r.ok = ok;
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return r;
}

// ---- The engine's table, called directly -------------------------------------------

inline void* const* table() { return static_cast<void* const*>(vok_exp_init()); }

template <typename Fn>
Fn tableEntry(int index) {
  return reinterpret_cast<Fn>(table()[index]);
}

inline size_t dilithiumLength(int index, int mode) { return static_cast<size_t>(tableEntry<JEM_PQ_length_fn>(index)(mode)); }

// A Dilithium key pair made by the table itself.
inline void dilithiumKeyPair(int mode, Bytes& pk, Bytes& sk) {
  pk.assign(dilithiumLength(JEM_PQ_DILITHIUM_PK_LENGTH, mode), 0);
  sk.assign(dilithiumLength(JEM_PQ_DILITHIUM_SK_LENGTH, mode), 0);
  ASSERT_EQ(tableEntry<JEM_PQ_sign_keypair_fn>(JEM_PQ_CRYPTO_SIGN_KEYPAIR)(pk.data(), sk.data(), mode), 0);
}

// openSigned opens a signed message with the table; it returns false when
// the table refuses it, else the message inside.
inline bool openSigned(int mode, const Bytes& sm, const Bytes& pk, Bytes& message) {
  message.assign(sm.size(), 0);
  uint64_t n = message.size();
  if (tableEntry<JEM_PQ_sign_open_fn>(JEM_PQ_CRYPTO_SIGN_OPEN)(message.data(), &n, sm.data(), sm.size(), pk.data(), mode) != 0)
    return false;
  message.resize(static_cast<size_t>(n));
  return true;
}

// libcrypto's digest of |data| by name ("SHA256", "SHA384", "SHA512").
inline Bytes digestOf(const char* name, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_get_digestbyname(name), nullptr);
  out.resize(n);
  return out;
}

// ---- Trace records -----------------------------------------------------------------

// textsAt returns the texts of the post-quantum unit's records of |level|.
inline std::vector<std::string> textsAt(const voktest::TraceSession& t, unsigned level) {
  std::vector<std::string> out;
  for (const VOKTraceRecord& r : t.records())
    if (r.level == level && r.sourceFile == "./kryjem/src/jemkrypqcalgorithm") out.push_back(r.text);
  return out;
}

// ---- Failures -------------------------------------------------------------------------

// Failure is what an expected VOKJEMException carried.
struct Failure {
  bool thrown = false;
  int code = 0;
  std::string message;
  bool engineDetail = false;
  std::string function;
  int returnCode = 0;
};

inline Failure failureOf(const std::function<void()>& body) {
  Failure f;
  try {
    body();
  } catch (const VOKJEMException& e) {
    f.thrown = true;
    f.code = e.getCode();
    f.message = e.getMessage().str();
    f.engineDetail = e.hasEngineDetail();
    f.function = e.getFunctionName().str();
    f.returnCode = e.getReturnCode();
  } catch (const VOKException& e) {
    f.thrown = true;
    f.code = e.getCode();
    f.message = "other VOKException: " + e.getMessage().str();
  }
  return f;
}

}  // namespace krypqtest

#endif  // VOK_TESTS_KRY_PQ_UTIL_H
