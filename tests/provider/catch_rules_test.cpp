// The catch rule of every make operation of the factory, as a host sees it:
// a construction that the engine makes fail turns into null after the
// operation's "Failed to <name>." record, or reaches the caller as the
// exception; and with suitable arguments every implemented operation answers
// with an object in each mode that offers its algorithm.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "asnkeyinfo.h"
#include "fixture.h"
#include "vok_test_bytes.h"
#include "vok_test_evp_keys.h"
#include "vokasnkeyrecords.h"
#include "vokasnoid.h"
#include "vokexception.h"
#include "vokkry.h"

namespace providertest {
namespace {

using Bytes = std::vector<unsigned char>;
using voktest::derElement;

// The record filters below compare a record's source file with this text by plain equality, so
// another spelling of the path, even one naming the same file, would make every record look
// absent.
const char kFactoryFile[] = "./kryjem/src/jemkryalgorithmfactory";
// This one value serves both as the component given to TraceCapture and as the component the
// record filters ask for, so the capture and the filters have to agree on it.
constexpr unsigned kFactoryComponent = 0x1000;

// The length is narrowed to unsigned, which the short encodings and keys built here fit. In the
// table the views are made inside the call, over members of Arguments that outlive it.
VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }

// The first operand is taken by value and grown, so the caller's own bytes stay as they were and a
// constant such as an encoded identifier can be used again. Nested calls keep the written order:
// cat(cat(x, y), z) gives x, y, z.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- Arguments that every operation accepts ----------------------------------------

struct PKeyFree {
  // unique_ptr calls its deleter only for a non-null pointer, and EVP_PKEY_free drops one
  // reference, so a PKey must hold a reference of its own.
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

// The key is only borrowed. The encoding has to match FORMAT_PUBLIC_KEY_INFO, the format that
// recordKey states for a public key.
Bytes spkiOf(EVP_PKEY* k) { return voktest::derPublic(k); }

// The key is only borrowed. The encoding has to match FORMAT_PRIVATE_KEY_INFO, the format that
// recordKey states for a private key.
Bytes pkcs8Of(EVP_PKEY* k) { return voktest::derPkcs8(k); }

// BN_bn2bin writes the magnitude, big-endian and without leading zeros, and drops the sign, so
// this encodes non-negative values only, which the parameters p, q and g are.
Bytes integerOf(const BIGNUM* v) {
  Bytes mag(static_cast<size_t>(BN_num_bytes(v)));
  BN_bn2bin(v, mag.data());
  // A DER INTEGER is signed and needs at least one content byte. The value 0x7f stays 02 01 7f,
  // but 0x80 would read as negative and becomes 02 02 00 80. Zero has no magnitude bytes at all
  // and becomes 02 01 00.
  if (mag.empty() || (mag[0] & 0x80)) mag.insert(mag.begin(), 0x00);
  return derElement(0x02, mag);
}

// domainOf is the SEQUENCE of the named FFC parameters of |k|.
Bytes domainOf(EVP_PKEY* k, std::initializer_list<const char*> names) {
  Bytes content;
  // The order of the names is the order of the elements in the SEQUENCE, so callers must list them
  // as the record defines them: p, q, g for DSA and p, g for DH.
  for (const char* name : names) {
    // The pointer has to start as null on every turn: EVP_PKEY_get_bn_param then allocates a new
    // number, which belongs to this loop and is freed once it has been encoded.
    BIGNUM* v = nullptr;
    EVP_PKEY_get_bn_param(k, name, &v);
    content = cat(content, integerOf(v));
    BN_free(v);
  }
  return derElement(0x30, content);
}

// DSA keys take two stages: the first context generates the domain parameters p, q and g, the
// second generates a key pair within them. The domain record in Arguments is later read back from
// this same key, so key and record agree.
PKey dsaKey() {
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
  // Null asks EVP_PKEY_paramgen to allocate the result. This function owns that object until it is
  // freed below.
  EVP_PKEY* params = nullptr;
  EVP_PKEY_paramgen_init(pc);
  // The sizes can be set only after EVP_PKEY_paramgen_init has chosen the operation and before
  // EVP_PKEY_paramgen runs. A 2048-bit p goes with a 256-bit q.
  EVP_PKEY_CTX_set_dsa_paramgen_bits(pc, 2048);
  EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pc, 256);
  EVP_PKEY_paramgen(pc, &params);
  EVP_PKEY_CTX_free(pc);
  // The second context is built from the parameter object instead of an algorithm name; this is
  // what ties the new key to the p, q and g just made.
  EVP_PKEY_CTX* kc = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_keygen_init(kc);
  EVP_PKEY_keygen(kc, &key);
  EVP_PKEY_CTX_free(kc);
  // The generated key keeps its own hold on the domain values, so the parameter object can go
  // while the key lives on in the returned PKey.
  EVP_PKEY_free(params);
  return PKey(key);
}

// Naming a standard group gives the domain at once, so a single key generation is enough and no
// search for a large prime is needed, unlike in dsaKey.
PKey ffdhe2048() {
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
  EVP_PKEY* key = nullptr;
  // OSSL_PARAM_construct_utf8_string takes a pointer to non-const char, hence a local array and
  // not a literal. The length 0 makes it measure the string itself, and the array must live until
  // the parameters have been set.
  char group[] = "ffdhe2048";
  OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0), OSSL_PARAM_construct_end()};
  // The context must be initialised for key generation before the group is set, because the
  // parameters apply to the operation that is already chosen.
  EVP_PKEY_keygen_init(pc);
  EVP_PKEY_CTX_set_params(pc, p);
  EVP_PKEY_keygen(pc, &key);
  EVP_PKEY_CTX_free(pc);
  return PKey(key);
}

// The format follows from the type: public keys are labelled as public key info and any other type
// as private key info. Symmetric keys therefore have to go through secretKey, which uses the raw
// format.
VOKKRYKey recordKey(VOKKRYKey::Type type, VOKKRYKey::Algorithm algorithm, const Bytes& der) {
  return VOKKRYKey(type, algorithm,
                   type == VOKKRYKey::TYPE_PUBLIC ? VOKKRYKey::FORMAT_PUBLIC_KEY_INFO : VOKKRYKey::FORMAT_PRIVATE_KEY_INFO,
                   view(der));
}

VOKKRYKey secretKey(VOKKRYKey::Algorithm algorithm, size_t bytes) {
  // Every byte has the same value, so the 8-byte parts of the DES2 and DES3 keys are equal to each
  // other. That is enough here, because the ciphers built from these keys are constructed and
  // released without processing data.
  const Bytes raw(bytes, 0x3c);
  return VOKKRYKey(VOKKRYKey::TYPE_SECRET, algorithm, VOKKRYKey::FORMAT_RAW, view(raw));
}

// The PBES2 parameters of PBKDF2 (8-byte salt, 1000 iterations, its default
// PRF) with AES-128-CBC and a 16-byte IV.
Bytes pbes2Parameters() {
  // The result nests two pairs of identifier and parameters, one for the key derivation and one
  // for the cipher. With short-form lengths the derivation part is 29 bytes and the cipher part
  // 31, so the whole is 2 + 29 + 31 = 62 bytes.
  const Bytes pbkdf2 = derElement(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c});
  const Bytes aes128cbc = derElement(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02});
  // The iteration count is 0x03e8 = 3 * 256 + 232 = 1000. The optional key length and PRF fields
  // are left out, so the SEQUENCE holds just the 10-byte salt element and the 4-byte count
  // element.
  const Bytes kdfParams = derElement(0x30, cat(derElement(0x04, Bytes(8, 0xa5)), derElement(0x02, {0x03, 0xe8})));
  const Bytes kdf = derElement(0x30, cat(pbkdf2, kdfParams));
  const Bytes scheme = derElement(0x30, cat(aes128cbc, derElement(0x04, Bytes(16, 0x11))));
  return derElement(0x30, cat(kdf, scheme));
}

// RSASSA-PSS-params: SHA-256, MGF1 with SHA-256, a 32-byte salt.
Bytes pssParameters() {
  // One digest identifier is used both for the message hash and inside the mask generation
  // function, so the two cannot drift apart. It carries an explicit NULL as its parameters.
  const Bytes sha256 = derElement(0x30, cat(derElement(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}),
                                            derElement(0x05, {})));
  const Bytes mgf1 = derElement(0x30, cat(derElement(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x08}), sha256));
  // The tags 0xa0, 0xa1 and 0xa2 are the context tags [0], [1] and [2] for hash, mask generation
  // and salt length; 0x20 is the salt of 32 bytes. Leaving one out would select that field's
  // default from the standard and not SHA-256. The trailer field [3] is left out and so has its
  // default.
  return derElement(0x30, cat(cat(derElement(0xa0, sha256), derElement(0xa1, mgf1)), derElement(0xa2, derElement(0x02, {0x20}))));
}

// Arguments is one suitable argument of every kind the make operations take.
// The post-quantum keys come from the provider's own generators: only the
// answers of the make operations are checked here, never the keys' content.
struct Arguments {
  // Members are initialised in the order of declaration, and later ones read earlier ones: the key
  // pair first, then its encodings, then the VOKKRYKey objects built from them. Moving an encoding
  // above its key pair, or a key object above its encoding, would read a member that does not
  // exist yet.
  PKey rsa{EVP_RSA_gen(2048)};
  PKey ec{EVP_EC_gen("P-256")};
  PKey dsa = dsaKey();
  PKey dh = ffdhe2048();
  Bytes rsaPkcs8 = pkcs8Of(rsa.get()), rsaSpki = spkiOf(rsa.get());
  Bytes ecPkcs8 = pkcs8Of(ec.get()), ecSpki = spkiOf(ec.get());
  Bytes dsaPkcs8 = pkcs8Of(dsa.get()), dsaSpki = spkiOf(dsa.get());
  // Only the public encoding is kept for DH, since the table has one operation that takes a DH key
  // and it takes the public one.
  Bytes dhSpki = spkiOf(dh.get());
  VOKKRYKey rsaPrivate = recordKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, rsaPkcs8);
  VOKKRYKey rsaPublic = recordKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, rsaSpki);
  VOKKRYKey ecPrivate = recordKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_EC, ecPkcs8);
  VOKKRYKey ecPublic = recordKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC, ecSpki);
  VOKKRYKey dsaPrivate = recordKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_DSA, dsaPkcs8);
  VOKKRYKey dsaPublic = recordKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_DSA, dsaSpki);
  VOKKRYKey dhPublic = recordKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_DH, dhSpki);
  // The second argument is the key length in bytes and has to suit the algorithm: one, two and
  // three DES parts of 8 bytes make 8, 16 and 24.
  VOKKRYKey des = secretKey(VOKKRYKey::ALGORITHM_DES, 8);
  VOKKRYKey des2 = secretKey(VOKKRYKey::ALGORITHM_DES2KEY, 16);
  VOKKRYKey des3 = secretKey(VOKKRYKey::ALGORITHM_DES3KEY, 24);
  VOKKRYKey rc2 = secretKey(VOKKRYKey::ALGORITHM_RC2, 16);
  VOKKRYKey rc4 = secretKey(VOKKRYKey::ALGORITHM_RC4, 16);
  VOKKRYKey aes = secretKey(VOKKRYKey::ALGORITHM_AES, 16);
  // AES keys are 16, 24 or 32 bytes long, so 20 bytes is a key that can never be valid. The
  // AES-CCM rows use it to make the construction fail without any scripted engine call.
  VOKKRYKey aes20 = secretKey(VOKKRYKey::ALGORITHM_AES, 20);
  VOKKRYKey chacha = secretKey(VOKKRYKey::ALGORITHM_CHACHA20, 32);
  // The lengths follow the modes: 8 bytes for the operations with IV8 in their name, 16 for
  // AES-CBC, and 12 for AES-GCM and ChaCha20-Poly1305.
  Bytes iv8 = Bytes(8, 0x01), iv16 = Bytes(16, 0x02), nonce12 = Bytes(12, 0x03);
  Bytes hmacKey = Bytes(32, 0x0b), password = {'p', 'a', 's', 's'}, salt = Bytes(8, 0x5a);
  Bytes pbes2 = pbes2Parameters();
  // A seed whose length no engine call can take: it is refused on its length
  // alone, before any byte is read.
  unsigned char seedByte = 0;
  // 0x80000000 is 2147483648, one more than the largest 32-bit signed int. Only a single byte
  // stands behind the pointer, so the length check has to come before anything copies or reads the
  // seed.
  VOKASNCBuffer oversizedSeed{&seedByte, 0x80000000u};
  // These records start out empty and are filled in the constructor body, because filling them
  // returns a status that has to be checked.
  VOKASNAny pss;
  VOKASNDssParms dssParms;
  VOKASNDHParms dhParms;
  VOKASNECParameters p256, x25519;
  VOKASNKyberParms kyber;
  VOKASNDilithiumParms dilithium;
  // Parameter records that hold no value: the constructors cannot read a set.
  VOKASNKyberParms unsetKyber;
  VOKASNDilithiumParms unsetDilithium;
  VOKASNObjectID desCbc;
  // Held by pointer because these keys exist only once the constructor body has run the
  // generators. No private Kyber key is kept, since no row of the table takes one.
  std::unique_ptr<VOKKRYKey> kyberPublic, dilithiumPrivate, dilithiumPublic;

  // The post-quantum keys are generated once, by the standard factory, and the same keys are later
  // handed to the FIPS factory too, so both modes answer for identical arguments.
  explicit Arguments(const VOKKRYAlgorithmFactory& standard) {
    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor.
    // Each step therefore uses EXPECT, which reports a non-zero status and goes on.
    EXPECT_EQ(pss.set_value(view(pssParameters())), 0);
    EXPECT_EQ(dssParms.read(view(domainOf(dsa.get(), {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q,
                                                       OSSL_PKEY_PARAM_FFC_G}))), 0);
    // The DH record is built from p and g only, whereas the DSA record above also needs q between
    // them.
    EXPECT_EQ(dhParms.read(view(domainOf(dh.get(), {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_G}))), 0);
    EXPECT_EQ(p256.namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_secp256r1, 8), 0);
    EXPECT_EQ(p256.select(0), 0);
    EXPECT_EQ(x25519.namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_x25519, 4), 0);
    EXPECT_EQ(x25519.select(0), 0);
    EXPECT_EQ(kyber.set_value(2L), 0);
    EXPECT_EQ(dilithium.set_value(2L), 0);
    EXPECT_EQ(desCbc.set_value(VOKASNOID::VALUE_DESCBC, 6), 0);
    Owned<VOKKRYPublicKeyGenAlgorithm> kyberGen(standard.make_Kyber_PublicKeyGenAlgorithm(kyber));
    Owned<VOKKRYPublicKeyGenAlgorithm> dilithiumGen(standard.make_Dilithium_PublicKeyGenAlgorithm(dilithium));
    // This does by hand what ASSERT would do elsewhere: it reports the failure and leaves before
    // the generators are dereferenced.
    if (kyberGen == nullptr || dilithiumGen == nullptr) {
      ADD_FAILURE() << "no post-quantum generator";
      return;
    }
    const VOKKRYKeyPair k = kyberGen->generateKeyPair();
    const VOKKRYKeyPair d = dilithiumGen->generateKeyPair();
    // The pairs and the generators end with this constructor, so each key that is needed later
    // becomes an object owned by Arguments.
    kyberPublic = std::make_unique<VOKKRYKey>(k.getPublicKey());
    dilithiumPrivate = std::make_unique<VOKKRYKey>(d.getPrivateKey());
    dilithiumPublic = std::make_unique<VOKKRYKey>(d.getPublicKey());
  }
};

// ---- The table ---------------------------------------------------------------------

// Rule is what an operation does with a construction that fails.
enum class Rule {
  // In the failure test this rule stands for two error records from the factory: the operation's
  // own line and the one the caught exception writes about itself.
  kCatches,     // a VOKException: "Failed to <name>.", its own trace, null
  // In contrast to kCatches, the expected record has warning level, names the algorithm class and
  // not the operation, and comes without any error record.
  kCatchesAll,  // PBKDF2: every failure, with its warning, null
  kPropagates,  // every failure reaches the caller
  kHost,        // not the provider's: the host's base class answers
  kReserved,    // answers null whatever it is given
};

// Fips is what the FIPS factory answers with the same arguments.
enum class Fips {
  kOffered,  // an object, as in standard mode
  kRefused,  // the engine refuses the algorithm while the object is made
  // The FIPS check treats this value like kOffered, as both expect an object and no failure
  // record. The difference only tells the reader that use may still be refused.
  kLater,    // an object: what the mode refuses is refused when it is used
  // The answer is null whatever the row's rule is, and the warning must not be one of the texts
  // that failureRecords collects.
  kWarned,   // null after a warning: the operation asks the engine first
};

using Make = std::function<VOKKRYAlgorithm*(const VOKKRYAlgorithmFactory&, const Arguments&)>;

// Failure is how a test makes an operation's construction fail: the engine
// entry points that then fail on every call, or a call with an argument that
// the constructed class refuses. Neither, for an operation whose construction
// has nothing that can fail.
struct Failure {
  // These are names of engine functions as failEngine scripts them. They should be reached while
  // the object is constructed, since the object is released without being used.
  std::vector<const char*> engine;
  // When set, this call replaces the row's normal one in the failure test; when empty, the normal
  // call runs against the scripted engine.
  Make call;
};

// One row describes one overload of a make operation. Rule and failure drive the failure test;
// rule, fips and make drive the test of both factories.
struct Operation {
  // The text is part of the expected record "Failed to <name>.", so it has to be the operation's
  // exact name. Overloads of one operation share it.
  const char* name;
  Rule rule;
  Fips fips;
  Failure failure;
  Make make;
};

using F = const VOKKRYAlgorithmFactory&;
using A = const Arguments&;

// The name is used twice, as text and as the member to call, so the two cannot differ. The
// remaining arguments are evaluated inside the lambda, with f as the factory and a as the
// Arguments, so building the table creates no object and needs no factory.
#define OP(name, rule, fips, failure, ...)                                                \
  Operation {                                                                             \
    #name, Rule::rule, Fips::fips, failure,                                               \
        [](F f, A a) -> VOKKRYAlgorithm* { return f.name(__VA_ARGS__); }                  \
  }
// Only engine names are given, so the row's own call with suitable arguments is the one that has
// to fail.
#define FAILS(...) Failure{{__VA_ARGS__}, nullptr}
// Everything in the parentheses is pasted after "f.", so it must be a complete member call. It may
// contain commas, and it can refer to a for an unsuitable argument.
#define BROKEN(...) Failure{{}, [](F f, A a) -> VOKKRYAlgorithm* { return f.__VA_ARGS__; }}
// With both parts empty the failure test skips the row, and a catching operation is then noted as
// unforced.
#define NONE Failure{}

// For example, the row of make_SHA256_DigestAlgorithm says kCatches: when the digest lookup fails,
// the answer is null after one "Failed to make_SHA256_DigestAlgorithm." record. The row of
// make_SHA1_DigestAlgorithm says kPropagates: the same failure reaches the caller as an exception
// with no record.
const std::vector<Operation>& operations() {
  // The table is built on the first call and lives until the program ends, so callers can keep
  // references to its rows. Sizes written as size_t{...} select the overload that takes a size
  // where another takes a parameter record.
  static const std::vector<Operation> table = {
      OP(make_Default_RandomDataGenAlgorithm, kPropagates, kOffered,
         BROKEN(make_Default_RandomDataGenAlgorithm(&a.oversizedSeed)), nullptr),
      OP(make_Alternate_RandomDataGenAlgorithm, kPropagates, kOffered, NONE, nullptr),
      OP(make_ECDH_PublicKeyComputeAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_DH_PublicKeyComputeAlgorithm, kCatches, kOffered, NONE, a.dhPublic),
      OP(make_RSA_PublicKeyGenAlgorithm, kPropagates, kOffered, NONE, 2048),
      OP(make_DSA_PublicKeyGenAlgorithm, kCatches, kLater, NONE, size_t{2048}),
      OP(make_DSA_PublicKeyGenAlgorithm, kCatches, kLater, BROKEN(make_DSA_PublicKeyGenAlgorithm(VOKASNDssParms())), a.dssParms),
      OP(make_ECDSA_PublicKeyGenAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), size_t{256}),
      OP(make_ECDSA_PublicKeyGenAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.p256),
      OP(make_ECDHE_PublicKeyGenAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), size_t{384}),
      OP(make_ECDHE_PublicKeyGenAlgorithm, kCatches, kWarned, FAILS("JEM_EC_KEY_new"), a.x25519),
      OP(make_DH_PublicKeyGenAlgorithm, kCatches, kOffered, NONE, size_t{2048}),
      OP(make_DH_PublicKeyGenAlgorithm, kCatches, kOffered, BROKEN(make_DH_PublicKeyGenAlgorithm(VOKASNDHParms())), a.dhParms),
      OP(make_KemAlgorithm, kCatches, kOffered, BROKEN(make_KemAlgorithm(a.rsaPublic)), *a.kyberPublic),
      OP(make_Kyber_KemAlgorithm, kCatches, kOffered, BROKEN(make_Kyber_KemAlgorithm(a.unsetKyber)), a.kyber),
      OP(make_Kyber_PublicKeyGenAlgorithm, kCatches, kOffered, BROKEN(make_Kyber_PublicKeyGenAlgorithm(a.unsetKyber)), a.kyber),
      OP(make_Dilithium_PublicKeyGenAlgorithm, kCatches, kOffered, BROKEN(make_Dilithium_PublicKeyGenAlgorithm(a.unsetDilithium)), a.dilithium),
      OP(make_DilithiumWithSHA256_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_MD_CTX_new"), *a.dilithiumPrivate),
      OP(make_DilithiumWithSHA384_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_MD_CTX_new"), *a.dilithiumPrivate),
      OP(make_DilithiumWithSHA512_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_MD_CTX_new"), *a.dilithiumPrivate),
      OP(make_DilithiumWithSHA256_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_MD_CTX_new"), *a.dilithiumPublic),
      OP(make_DilithiumWithSHA384_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_MD_CTX_new"), *a.dilithiumPublic),
      OP(make_DilithiumWithSHA512_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_MD_CTX_new"), *a.dilithiumPublic),
      OP(make_DES_SecretKeyGenAlgorithm, kPropagates, kLater, NONE),
      OP(make_DES2KEY_SecretKeyGenAlgorithm, kPropagates, kLater, NONE),
      OP(make_DES3KEY_SecretKeyGenAlgorithm, kPropagates, kOffered, NONE),
      OP(make_RC2_SecretKeyGenAlgorithm, kPropagates, kLater, NONE, 128),
      OP(make_RC4_SecretKeyGenAlgorithm, kPropagates, kLater, NONE, 128),
      OP(make_OpenSSL_SecretKeyGenAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_get_digestbyname"), view(a.password), view(a.salt), a.desCbc),
      OP(make_PBEDESWithMD2_SecretKeyGenAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_get_digestbyname"), view(a.password), view(a.salt), 2),
      OP(make_PBEDESWithMD5_SecretKeyGenAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_get_digestbyname"), view(a.password), view(a.salt), 2),
      OP(make_PBEDESWithSHA1_SecretKeyGenAlgorithm, kPropagates, kLater, FAILS("JEM_EVP_get_digestbyname"), view(a.password), view(a.salt), 2),
      OP(make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_get_digestbyname"), view(a.password), view(a.salt), 2),
      OP(make_PFXRC2WithSHA1_SecretKeyGenAlgorithm, kPropagates, kLater, FAILS("JEM_EVP_get_digestbyname"), 128, view(a.password), view(a.salt), 2),
      OP(make_PFXRC4WithSHA1_SecretKeyGenAlgorithm, kPropagates, kLater, FAILS("JEM_EVP_get_digestbyname"), 128, view(a.password), view(a.salt), 2),
      OP(make_PBKDF2_SecretKeyGenAlgorithm, kCatchesAll, kOffered, FAILS("JEM_EVP_get_digestbyname"), view(a.password), view(a.pbes2)),
      OP(make_AES_SecretKeyGenAlgorithm, kPropagates, kOffered, NONE, 256),
      OP(make_MD2_DigestAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_MD5_DigestAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_SHA1_DigestAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_SHA256_DigestAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_SHA384_DigestAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_SHA512_DigestAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_SHA224_DigestAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_SHA3_224_DigestAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_SHA3_256_DigestAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_SHA3_384_DigestAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_SHA3_512_DigestAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname")),
      OP(make_MD2_KeyedDigestAlgorithm, kCatches, kRefused, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_MD5_KeyedDigestAlgorithm, kCatches, kRefused, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_SHA1_KeyedDigestAlgorithm, kCatches, kOffered, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_SHA256_KeyedDigestAlgorithm, kCatches, kOffered, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_SHA384_KeyedDigestAlgorithm, kCatches, kOffered, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_SHA512_KeyedDigestAlgorithm, kCatches, kOffered, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_SHA224_KeyedDigestAlgorithm, kCatches, kOffered, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_SHA3_224_KeyedDigestAlgorithm, kCatches, kOffered, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_SHA3_256_KeyedDigestAlgorithm, kCatches, kOffered, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_SHA3_384_KeyedDigestAlgorithm, kCatches, kOffered, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_SHA3_512_KeyedDigestAlgorithm, kCatches, kOffered, FAILS("JEM_HMAC_CTX_new"), view(a.hmacKey)),
      OP(make_Reserved1_Algorithm, kReserved, kOffered, NONE, &a),
      OP(make_Reserved2_Algorithm, kReserved, kOffered, NONE, &a),
      OP(make_Reserved3_Algorithm, kReserved, kOffered, NONE, &a),
      OP(make_MD2WithRSA_SignatureAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_MD5WithRSA_SignatureAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA1WithRSA_SignatureAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA1WithDSA_SignatureAlgorithm, kPropagates, kLater, FAILS("JEM_EVP_get_digestbyname"), a.dsaPrivate),
      OP(make_SHA256WithRSA_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA256WithDSA_SignatureAlgorithm, kPropagates, kLater, FAILS("JEM_EVP_get_digestbyname"), a.dsaPrivate),
      OP(make_SHA384WithRSA_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA384WithDSA_SignatureAlgorithm, kHost, kOffered, NONE, a.dsaPrivate),
      OP(make_SHA512WithRSA_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA512WithDSA_SignatureAlgorithm, kHost, kOffered, NONE, a.dsaPrivate),
      OP(make_SHA224WithRSA_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA224WithDSA_SignatureAlgorithm, kHost, kOffered, NONE, a.dsaPrivate),
      OP(make_SHA3_224WithRSA_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA3_256WithRSA_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA3_384WithRSA_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA3_512WithRSA_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPrivate),
      OP(make_SHA3_224WithDSA_SignatureAlgorithm, kHost, kOffered, NONE, a.dsaPrivate),
      OP(make_SHA3_256WithDSA_SignatureAlgorithm, kHost, kOffered, NONE, a.dsaPrivate),
      OP(make_SHA3_384WithDSA_SignatureAlgorithm, kHost, kOffered, NONE, a.dsaPrivate),
      OP(make_SHA3_512WithDSA_SignatureAlgorithm, kHost, kOffered, NONE, a.dsaPrivate),
      OP(make_ECDSAWithSHA1_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPrivate),
      OP(make_ECDSAWithSHA256_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPrivate),
      OP(make_ECDSAWithSHA384_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPrivate),
      OP(make_ECDSAWithSHA512_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPrivate),
      OP(make_ECDSAWithSHA224_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPrivate),
      OP(make_ECDSAWithSHA3_224_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPrivate),
      OP(make_ECDSAWithSHA3_256_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPrivate),
      OP(make_ECDSAWithSHA3_384_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPrivate),
      OP(make_ECDSAWithSHA3_512_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPrivate),
      OP(make_MD2WithRSA_VerificationAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_MD5WithRSA_VerificationAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA1WithRSA_VerificationAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA1WithDSA_VerificationAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.dsaPublic),
      OP(make_SHA256WithRSA_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA256WithDSA_VerificationAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.dsaPublic),
      OP(make_SHA384WithRSA_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA384WithDSA_VerificationAlgorithm, kHost, kOffered, NONE, a.dsaPublic),
      OP(make_SHA512WithRSA_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA512WithDSA_VerificationAlgorithm, kHost, kOffered, NONE, a.dsaPublic),
      OP(make_SHA224WithRSA_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA224WithDSA_VerificationAlgorithm, kHost, kOffered, NONE, a.dsaPublic),
      OP(make_SHA3_224WithRSA_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA3_256WithRSA_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA3_384WithRSA_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA3_512WithRSA_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_get_digestbyname"), a.rsaPublic),
      OP(make_SHA3_224WithDSA_VerificationAlgorithm, kHost, kOffered, NONE, a.dsaPublic),
      OP(make_SHA3_256WithDSA_VerificationAlgorithm, kHost, kOffered, NONE, a.dsaPublic),
      OP(make_SHA3_384WithDSA_VerificationAlgorithm, kHost, kOffered, NONE, a.dsaPublic),
      OP(make_SHA3_512WithDSA_VerificationAlgorithm, kHost, kOffered, NONE, a.dsaPublic),
      OP(make_ECDSAWithSHA1_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_ECDSAWithSHA256_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_ECDSAWithSHA384_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_ECDSAWithSHA512_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_ECDSAWithSHA224_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_ECDSAWithSHA3_224_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_ECDSAWithSHA3_256_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_ECDSAWithSHA3_384_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_ECDSAWithSHA3_512_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EC_KEY_new"), a.ecPublic),
      OP(make_RSASSAPSS_SignatureAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_MD_CTX_new"), a.rsaPrivate, &a.pss),
      OP(make_RSASSAPSS_VerificationAlgorithm, kCatches, kOffered, FAILS("JEM_EVP_MD_CTX_new"), a.rsaPublic, &a.pss),
      OP(make_RSAPKCS_EncryptionAlgorithm, kPropagates, kOffered, FAILS("JEM_d2i_PublicKey"), a.rsaPublic),
      OP(make_RSA_EncryptionAlgorithm, kPropagates, kOffered, FAILS("JEM_d2i_PublicKey"), a.rsaPublic),
      OP(make_DESCBCIV8_EncryptionAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.des, view(a.iv8), true),
      OP(make_DES2KEYEDECBCIV8_EncryptionAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.des2, view(a.iv8), true),
      OP(make_DES3KEYEDECBCIV8_EncryptionAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_CIPHER_CTX_new"), a.des3, view(a.iv8), true),
      OP(make_RC2CBCIV8_EncryptionAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.rc2, view(a.iv8), true),
      OP(make_RC4_EncryptionAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.rc4),
      OP(make_AESCBC_EncryptionAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_CIPHER_CTX_new"), a.aes, view(a.iv16), true),
      OP(make_AESGCM_EncryptionAlgorithm, kCatches, kOffered, FAILS("JEM_AES_GCM_CTX_new"), a.aes, view(a.nonce12), false),
      OP(make_AESCCM_EncryptionAlgorithm, kCatches, kOffered, BROKEN(make_AESCCM_EncryptionAlgorithm(a.aes20, 16)), a.aes, 16),
      OP(make_CHACHA20POLY1305_EncryptionAlgorithm, kCatches, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.chacha, view(a.nonce12), false),
      OP(make_RSAPKCS_DecryptionAlgorithm, kPropagates, kOffered, FAILS("JEM_d2i_PrivateKey"), a.rsaPrivate),
      OP(make_RSA_DecryptionAlgorithm, kPropagates, kOffered, FAILS("JEM_d2i_PrivateKey"), a.rsaPrivate),
      OP(make_DESCBCIV8_DecryptionAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.des, view(a.iv8), true),
      OP(make_DES2KEYEDECBCIV8_DecryptionAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.des2, view(a.iv8), true),
      OP(make_DES3KEYEDECBCIV8_DecryptionAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_CIPHER_CTX_new"), a.des3, view(a.iv8), true),
      OP(make_RC2CBCIV8_DecryptionAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.rc2, view(a.iv8), true),
      OP(make_RC4_DecryptionAlgorithm, kPropagates, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.rc4),
      OP(make_AESCBC_DecryptionAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_CIPHER_CTX_new"), a.aes, view(a.iv16), true),
      OP(make_AESGCM_DecryptionAlgorithm, kCatches, kOffered, FAILS("JEM_AES_GCM_CTX_new"), a.aes, view(a.nonce12), false),
      OP(make_AESCCM_DecryptionAlgorithm, kCatches, kOffered, BROKEN(make_AESCCM_DecryptionAlgorithm(a.aes20, 16)), a.aes, 16),
      OP(make_CHACHA20POLY1305_DecryptionAlgorithm, kCatches, kRefused, FAILS("JEM_EVP_CIPHER_CTX_new"), a.chacha, view(a.nonce12), false),
      OP(make_deflate_CompressionAlgorithm, kPropagates, kOffered, NONE),
      OP(make_deflate_DecompressionAlgorithm, kPropagates, kOffered, NONE),
      OP(make_BASE64_EncodeAlgorithm, kPropagates, kOffered, FAILS("JEM_EVP_ENCODE_CTX_new")),
      OP(make_BASE64_DecodeAlgorithm, kPropagates, kOffered, NONE),
  };
  return table;
}

#undef OP
#undef FAILS
#undef BROKEN
#undef NONE

// Answer is what a make operation gave.
enum class Answer { kObject, kNull, kThrows };

// Comparing these words and not the enumerators makes a failed check print, say, "null" against
// "an exception".
const char* nameOf(Answer a) {
  switch (a) {
    case Answer::kObject: return "an object";
    case Answer::kNull: return "null";
    case Answer::kThrows: return "an exception";
  }
  // Reached only for a value that is none of the enumerators.
  return "?";
}

Answer answerOf(const std::function<VOKKRYAlgorithm*()>& call) {
  try {
    // The object is owned at once and released before the function returns, so what is tested is
    // the construction and release, never the use. A failure in the release would fall under the
    // same catch.
    Owned<VOKKRYAlgorithm> made(call());
    return made ? Answer::kObject : Answer::kNull;
  } catch (const VOKException&) {
    // Only VOKException counts as an answer. An exception of another type passes through and fails
    // the test.
    return Answer::kThrows;
  }
}

// failureRecords are the factory's records that report a failed
// construction, as "level text".
std::vector<std::string> failureRecords(const TraceCapture& trace) {
  // The records keep their order and duplicates, so a comparison with the result also detects a
  // line that was written twice.
  std::vector<std::string> out;
  for (const VOKTraceRecord& r : trace.records()) {
    // Records from other sources or components are passed over, so what an algorithm class reports
    // about the same failure does not count here.
    if (r.sourceFile != kFactoryFile || r.component != kFactoryComponent) continue;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The PBKDF2 warning does not have that prefix and is compared as a whole.
    if (r.text.rfind("Failed to ", 0) == 0 || r.text == "JEMKRYSecretKeyGenPBKDF2Algorithm not supported")
      out.push_back(std::to_string(r.level) + " " + r.text);
  }
  return out;
}

// factoryErrors counts the factory's error records: a caught exception
// writes itself as one after the operation's own.
size_t factoryErrors(const TraceCapture& trace) {
  // The condition is added as 0 or 1. Unlike failureRecords, this counts by level alone and does
  // not look at the text.
  size_t n = 0;
  for (const VOKTraceRecord& r : trace.records())
    n += r.sourceFile == kFactoryFile && r.component == kFactoryComponent && r.level == VOK_TRACE_ERROR;
  return n;
}

class ProviderCatchRules : public FreshProvider {
 protected:
  void SetUp() override {
    // The base fixture has to be ready first, because the settings, both factories and the
    // generated keys all depend on it.
    FreshProvider::SetUp();
    standard = std::make_unique<VOKKRYAttachInfo::JEM>(settings(false));
    fips = std::make_unique<VOKKRYAttachInfo::JEM>(settings(true));
    standardFactory.reset(LoadedProvider::make(*standard));
    fipsFactory.reset(LoadedProvider::make(*fips));
    // This must stay ahead of the next line, which dereferences the standard factory. A fatal
    // failure in SetUp also keeps the test body from running.
    ASSERT_TRUE(standardFactory && fipsFactory);
    args = std::make_unique<Arguments>(*standardFactory);
  }
  void TearDown() override {
    // Members would otherwise be destroyed only after TearDown has finished, and so after the base
    // fixture's own. The keys and factories are therefore released here, while the base fixture is
    // still set up.
    args.reset();
    standardFactory.reset();
    fipsFactory.reset();
    FreshProvider::TearDown();
  }

  // failEngine makes every call of |func| fail until the engine is reset.
  void failEngine(const char* func) {
    // The script starts zeroed and its return value is 0, which for functions that hand out a
    // pointer, such as JEM_EC_KEY_new, means null.
    JEM_TEST_Script s{};
    s.ret = 0;
    s.outCount = -1;
    s.repeat = -1;
    // An ASSERT leaves only this helper and not the test that called it. The message names the
    // function that could not be scripted.
    ASSERT_EQ(engine.script(func, &s), 1) << func;
  }

  // TearDown does not reset these two, so the settings outlive the factories made from them.
  std::unique_ptr<VOKKRYAttachInfo::JEM> standard, fips;
  Owned<VOKKRYAlgorithmFactory> standardFactory, fipsFactory;
  // Held by pointer because its constructor needs a finished factory, which exists only during
  // SetUp.
  std::unique_ptr<Arguments> args;
};

TEST_F(ProviderCatchRules, TableCoversEveryMakeOperation) {
  // The number counts rows, not names: the DSA, ECDSA, ECDHE and DH key generators have two rows
  // each, so 148 rows cover 144 names. Adding or removing an overload means changing the table and
  // this number together.
  EXPECT_EQ(operations().size(), 148u);
}

// A construction that fails turns into null after the one record of the
// operation's catch rule, or reaches the caller with no such record.
TEST_F(ProviderCatchRules, FailedConstructionFollowsTheOperationsRule) {
  // A multiset is used because overloads share a name. If the parameter-record row of
  // make_DSA_PublicKeyGenAlgorithm lost its failure as well, the name would appear twice and the
  // final comparison would fail, where a plain set would hide it.
  std::multiset<std::string> unforced;
  for (const Operation& op : operations()) {
    if (op.failure.engine.empty() && !op.failure.call) {
      // Rows without a failure are skipped, but the catching ones are remembered, so a new
      // catching operation cannot go untested unnoticed.
      if (op.rule == Rule::kCatches || op.rule == Rule::kCatchesAll) unforced.insert(op.name);
      continue;
    }
    SCOPED_TRACE(op.name);
    // Each row starts with no scripted failure left from the one before.
    engine.reset();
    for (const char* func : op.failure.engine) failEngine(func);
    // The capture is new for each row, so the counts below belong to this operation alone.
    TraceCapture trace(kFactoryComponent);
    const Make& call = op.failure.call ? op.failure.call : op.make;
    const Answer got = answerOf([&] { return call(*standardFactory, *args); });
    // The scripted failure is lifted right after the call, before the expectations and the next
    // row, so it affects nothing but the construction under test.
    engine.reset();
    std::vector<std::string> want;
    Answer wantAnswer = Answer::kNull;
    size_t errors = 0;
    switch (op.rule) {
      case Rule::kCatches:
        want.push_back(std::to_string(VOK_TRACE_ERROR) + " Failed to " + op.name + ".");
        // One error is the "Failed to" line, the other is the caught exception's own record. Only
        // the first is in the wanted list, which is why the errors are counted separately.
        errors = 2;
        break;
      case Rule::kCatchesAll:
        want.push_back(std::to_string(VOK_TRACE_WARNING) + " JEMKRYSecretKeyGenPBKDF2Algorithm not supported");
        break;
      // In effect this is kPropagates: the kHost and kReserved rows have no failure and were
      // skipped above. The wanted list stays empty and the error count 0, so the factory must not
      // report an exception it lets through.
      default:
        wantAnswer = Answer::kThrows;
        break;
    }
    EXPECT_STREQ(nameOf(got), nameOf(wantAnswer));
    // The whole lists are compared, so level, text, order and number of records all have to match.
    EXPECT_EQ(failureRecords(trace), want);
    EXPECT_EQ(factoryErrors(trace), errors);
  }
  // Every catching operation is made to fail but those whose construction
  // copies its arguments and asks the engine nothing.
  EXPECT_EQ(unforced, (std::multiset<std::string>{"make_DH_PublicKeyComputeAlgorithm",
                                                  "make_DSA_PublicKeyGenAlgorithm", "make_DH_PublicKeyGenAlgorithm"}));
}

// With suitable arguments every implemented operation answers with an object
// in standard mode, and in FIPS mode wherever its algorithm is offered there;
// an algorithm refused while its object is made answers by the catch rule.
TEST_F(ProviderCatchRules, EveryOperationAnswersInBothFactories) {
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    // For kHost and kReserved rows the expected answer is null from both factories, even with
    // suitable arguments.
    const bool provided = op.rule != Rule::kHost && op.rule != Rule::kReserved;
    TraceCapture trace(kFactoryComponent);
    EXPECT_STREQ(nameOf(answerOf([&] { return op.make(*standardFactory, *args); })),
                 nameOf(provided ? Answer::kObject : Answer::kNull));
    EXPECT_TRUE(failureRecords(trace).empty());
    // Clearing here makes the records read below those of the FIPS call alone.
    trace.clear();

    Answer want = provided ? Answer::kObject : Answer::kNull;
    // A refusal is a failed construction, so the rule decides: make_MD2_DigestAlgorithm propagates
    // and throws, while make_MD2_KeyedDigestAlgorithm catches and gives null.
    if (op.fips == Fips::kRefused) want = op.rule == Rule::kPropagates ? Answer::kThrows : Answer::kNull;
    // This overrides the rule. The row for ECDHE with the x25519 parameters is the one that uses
    // it: null in FIPS mode, an object in standard mode.
    if (op.fips == Fips::kWarned) want = Answer::kNull;
    EXPECT_STREQ(nameOf(answerOf([&] { return op.make(*fipsFactory, *args); })), nameOf(want)) << "FIPS";
    const std::vector<std::string> records = failureRecords(trace);
    // Only a refusal that is caught leaves a failure record. A propagated one must leave none, and
    // neither may an object, a warned null or a null from kHost and kReserved rows.
    if (op.fips == Fips::kRefused && op.rule == Rule::kCatches) {
      EXPECT_EQ(records, std::vector<std::string>{std::to_string(VOK_TRACE_ERROR) + " Failed to " + op.name + "."})
          << "FIPS";
    } else {
      EXPECT_TRUE(records.empty()) << "FIPS";
    }
  }
}

}  // namespace
}  // namespace providertest
