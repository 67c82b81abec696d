// The entry and exit records of every make operation of the factory, as a
// host sees them: qualified names, the bare names, the five operations whose
// names carry a parameter list, and the operations that write none.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "vokasnkeyrecords.h"
#include "vokkry.h"

namespace providertest {
namespace {

using ProviderEntryNames = FreshProvider;

// Source path that the test uses to pick the factory's own records out of a capture. It is matched
// in full, including the leading "./" and the absence of a file extension, so it has to be the
// same text the factory puts in its records. If the two drift apart, the filter keeps nothing:
// operations expected to write records then fail the size check, while the silent ones still pass.
const char kFactoryFile[] = "./kryjem/src/jemkryalgorithmfactory";

// The record text a make operation writes, or "" for one that writes none.
std::string expectedName(const std::string& label) {
  // Looked up by the full label, suffix included, because the suffix is what tells two overloads
  // apart. The texts are literals since no rule derives them from the label: the DSA one lists a
  // bare type, the next three a const reference with a parameter name, and the DH compute one has
  // empty parentheses although its label has none. Being static, the map is built on the first
  // call and reused for the later ones.
  static const std::map<std::string, std::string> special = {
      {"make_DH_PublicKeyComputeAlgorithm",
       "JEMKRYAlgorithmFactory::make_DH_PublicKeyComputeAlgorithm()"},
      {"make_DSA_PublicKeyGenAlgorithm(parameters)",
       "JEMKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm(VOKASNDssParms)"},
      {"make_ECDSA_PublicKeyGenAlgorithm(parameters)",
       "JEMKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm(const VOKASNECParameters& parameters)"},
      {"make_ECDHE_PublicKeyGenAlgorithm(parameters)",
       "JEMKRYAlgorithmFactory::make_ECDHE_PublicKeyGenAlgorithm(const VOKASNECParameters& parameters)"},
      {"make_DH_PublicKeyGenAlgorithm(parameters)",
       "JEMKRYAlgorithmFactory::make_DH_PublicKeyGenAlgorithm(const VOKASNDHParms& parameters)"},
  };
  // Names whose record has no class prefix, stored without any label suffix. There is no pattern
  // to lean on, so each name is listed: Dilithium verification is bare but Dilithium signing is
  // qualified, ECDSA with SHA3 splits the same way, and RSA with SHA3 is bare on both sides. Do
  // not add a name here just because its counterpart is present.
  static const std::set<std::string> bare = {
      "make_DilithiumWithSHA256_VerificationAlgorithm", "make_DilithiumWithSHA384_VerificationAlgorithm",
      "make_DilithiumWithSHA512_VerificationAlgorithm", "make_AES_SecretKeyGenAlgorithm",
      "make_SHA3_224WithRSA_SignatureAlgorithm",        "make_SHA3_256WithRSA_SignatureAlgorithm",
      "make_SHA3_384WithRSA_SignatureAlgorithm",        "make_SHA3_512WithRSA_SignatureAlgorithm",
      "make_SHA3_224WithRSA_VerificationAlgorithm",     "make_SHA3_256WithRSA_VerificationAlgorithm",
      "make_SHA3_384WithRSA_VerificationAlgorithm",     "make_SHA3_512WithRSA_VerificationAlgorithm",
      "make_ECDSAWithSHA3_224_VerificationAlgorithm",   "make_ECDSAWithSHA3_256_VerificationAlgorithm",
      "make_ECDSAWithSHA3_384_VerificationAlgorithm",   "make_ECDSAWithSHA3_512_VerificationAlgorithm",
      "make_RSASSAPSS_VerificationAlgorithm",           "make_AESCBC_EncryptionAlgorithm",
      "make_AESGCM_EncryptionAlgorithm",                "make_AESCCM_EncryptionAlgorithm",
      "make_CHACHA20POLY1305_EncryptionAlgorithm",      "make_AESCBC_DecryptionAlgorithm",
      "make_AESGCM_DecryptionAlgorithm",                "make_AESCCM_DecryptionAlgorithm",
      "make_CHACHA20POLY1305_DecryptionAlgorithm",
  };
  // The three reserved operations and the DSA digests the host keeps.
  static const std::set<std::string> silent = {
      "make_Reserved1_Algorithm",                     "make_Reserved2_Algorithm",
      "make_Reserved3_Algorithm",                     "make_SHA384WithDSA_SignatureAlgorithm",
      "make_SHA512WithDSA_SignatureAlgorithm",        "make_SHA224WithDSA_SignatureAlgorithm",
      "make_SHA3_224WithDSA_SignatureAlgorithm",      "make_SHA3_256WithDSA_SignatureAlgorithm",
      "make_SHA3_384WithDSA_SignatureAlgorithm",      "make_SHA3_512WithDSA_SignatureAlgorithm",
      "make_SHA384WithDSA_VerificationAlgorithm",     "make_SHA512WithDSA_VerificationAlgorithm",
      "make_SHA224WithDSA_VerificationAlgorithm",     "make_SHA3_224WithDSA_VerificationAlgorithm",
      "make_SHA3_256WithDSA_VerificationAlgorithm",   "make_SHA3_384WithDSA_VerificationAlgorithm",
      "make_SHA3_512WithDSA_VerificationAlgorithm",
  };
  // Guards the list above against slips in editing. A set drops duplicates silently, so a name
  // pasted twice in place of another would leave 24 entries and fail here. Change the number
  // together with the list. It has to be an EXPECT: the ASSERT macros return without a value,
  // which does not compile in a function that returns a string. The check runs on each call, so a
  // wrong count is reported once per operation.
  EXPECT_EQ(bare.size(), 25u);
  // The order of the lookups matters. This one must come before the label is cut at its
  // parenthesis, because "make_DSA_PublicKeyGenAlgorithm(size)" and
  // "make_DSA_PublicKeyGenAlgorithm(parameters)" both shorten to the same name, and only the
  // second has a special text.
  auto s = special.find(label);
  if (s != special.end()) return s->second;
  // Drops a suffix such as "(size)", which exists only in this test to label an overload. For a
  // label without a parenthesis find returns npos, and substr(0, npos) yields the whole label, so
  // plain names pass through unchanged.
  const std::string name = label.substr(0, label.find('('));
  // The empty string is the marker for "no record expected", and the caller tests for it with
  // empty(). The set holds 17 names: three reserved and fourteen DSA ones, seven for signing and
  // seven for verification. DSA with SHA1 and with SHA256 is deliberately absent from it, so those
  // four operations are still expected to write qualified names.
  if (silent.count(name) != 0) return "";
  // Returns the name as cut, for example "make_AESGCM_EncryptionAlgorithm" with nothing in front.
  // The silent and bare sets share no name, so the order of these two checks does not affect the
  // result.
  if (bare.count(name) != 0) return name;
  // The default for a name found in none of the three lists: "make_MD5_DigestAlgorithm" becomes
  // "JEMKRYAlgorithmFactory::make_MD5_DigestAlgorithm", and "make_DSA_PublicKeyGenAlgorithm(size)"
  // becomes the qualified name without its suffix. Of the 148 operations in the table, 17 are
  // silent, 5 special and 25 bare, which leaves 101 for this line. A new operation lands here
  // unless it is added to a list.
  return "JEMKRYAlgorithmFactory::" + name;
}

// Takes over whatever a make operation returns and destroys it, so the table rows need not care
// whether an object came back. It is a template because the operations return pointers to
// different types, and deducing T lets each row use the same call and delete through the
// operation's own declared type.
template <class T>
void drop(T* object) {
  // Deleting a null pointer does nothing, so an operation that reports failure by returning null
  // needs no separate branch.
  delete object;
}

// Runs each row of the table against one factory, captures the entry and exit records written
// meanwhile, and compares the outermost pair with what expectedName gives for the row's label. The
// objects the operations make are not examined, only the records are. To add an operation, add a
// row, raise the count checked after the table, and list the name in expectedName if its record is
// not the plain qualified form.
TEST_F(ProviderEntryNames, EveryMakeOperationNamesItselfAsTheFactoryWrites) {
  VOKKRYAttachInfo::JEM standard = settings(false);
  // One factory serves the whole table, so the operations run in table order on the same object.
  // It is declared after the settings it is made from, and locals are destroyed in reverse order,
  // so the factory goes first and the settings last.
  Owned<VOKKRYAlgorithmFactory> factory(LoadedProvider::make(standard));
  // This must be fatal, because the loop dereferences the factory for each row. With an EXPECT the
  // test would carry on and use a null pointer.
  ASSERT_TRUE(factory);
  const unsigned char byteValues[4] = {1, 2, 3, 4};
  // The same four bytes fill every buffer argument in the table; their values are never compared
  // with anything. sizeof gives 4 here because byteValues is still an array at this point, not a
  // pointer. The array is declared first, so it outlives the buffer built on it.
  const VOKASNCBuffer bytes(byteValues, sizeof byteValues);
  // A key that every key check refuses, and empty parameter records: each
  // operation ends at its first check, after its entry record.
  const VOKKRYKey key;
  // These arguments are named locals because the lambdas in the table capture by reference: they
  // have to exist before the table and stay alive until the loop has made its last call. Moving
  // the table out of this function, or the arguments into a narrower scope, would leave the
  // lambdas with dangling references. The DSA parameters are the exception, built as a temporary
  // inside their own row, where they last until the call expression ends.
  const VOKASNECParameters ec(VOKASN_ORDINARY);
  const VOKASNDHParms dh(VOKASN_ORDINARY);
  const VOKASNKyberParms kyber;
  const VOKASNDilithiumParms dilithium;
  const VOKASNObjectID oid;
  struct Operation {
    const char* label;
    std::function<void(const VOKKRYAlgorithmFactory&)> call;
  } operations[] = {
      {"make_Default_RandomDataGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_Default_RandomDataGenAlgorithm(nullptr)); }},
      {"make_Alternate_RandomDataGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_Alternate_RandomDataGenAlgorithm(nullptr)); }},
      {"make_ECDH_PublicKeyComputeAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDH_PublicKeyComputeAlgorithm(key)); }},
      {"make_DH_PublicKeyComputeAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DH_PublicKeyComputeAlgorithm(key)); }},
      {"make_RSA_PublicKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RSA_PublicKeyGenAlgorithm(0)); }},
      {"make_DSA_PublicKeyGenAlgorithm(size)", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DSA_PublicKeyGenAlgorithm(0)); }},
      {"make_DSA_PublicKeyGenAlgorithm(parameters)", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DSA_PublicKeyGenAlgorithm(VOKASNDssParms(VOKASN_ORDINARY))); }},
      {"make_ECDSA_PublicKeyGenAlgorithm(size)", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSA_PublicKeyGenAlgorithm(0)); }},
      {"make_ECDSA_PublicKeyGenAlgorithm(parameters)", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSA_PublicKeyGenAlgorithm(ec)); }},
      {"make_ECDHE_PublicKeyGenAlgorithm(size)", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDHE_PublicKeyGenAlgorithm(0)); }},
      {"make_ECDHE_PublicKeyGenAlgorithm(parameters)", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDHE_PublicKeyGenAlgorithm(ec)); }},
      {"make_DH_PublicKeyGenAlgorithm(size)", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DH_PublicKeyGenAlgorithm(0)); }},
      {"make_DH_PublicKeyGenAlgorithm(parameters)", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DH_PublicKeyGenAlgorithm(dh)); }},
      {"make_KemAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_KemAlgorithm(key)); }},
      {"make_Kyber_KemAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_Kyber_KemAlgorithm(kyber)); }},
      {"make_Kyber_PublicKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_Kyber_PublicKeyGenAlgorithm(kyber)); }},
      {"make_Dilithium_PublicKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_Dilithium_PublicKeyGenAlgorithm(dilithium)); }},
      {"make_DilithiumWithSHA256_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DilithiumWithSHA256_SignatureAlgorithm(key)); }},
      {"make_DilithiumWithSHA384_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DilithiumWithSHA384_SignatureAlgorithm(key)); }},
      {"make_DilithiumWithSHA512_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DilithiumWithSHA512_SignatureAlgorithm(key)); }},
      {"make_DilithiumWithSHA256_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DilithiumWithSHA256_VerificationAlgorithm(key)); }},
      {"make_DilithiumWithSHA384_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DilithiumWithSHA384_VerificationAlgorithm(key)); }},
      {"make_DilithiumWithSHA512_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DilithiumWithSHA512_VerificationAlgorithm(key)); }},
      {"make_DES_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DES_SecretKeyGenAlgorithm()); }},
      {"make_DES2KEY_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DES2KEY_SecretKeyGenAlgorithm()); }},
      {"make_DES3KEY_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DES3KEY_SecretKeyGenAlgorithm()); }},
      {"make_RC2_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RC2_SecretKeyGenAlgorithm(0)); }},
      {"make_RC4_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RC4_SecretKeyGenAlgorithm(0)); }},
      {"make_OpenSSL_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_OpenSSL_SecretKeyGenAlgorithm(bytes, bytes, oid)); }},
      {"make_PBEDESWithMD2_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_PBEDESWithMD2_SecretKeyGenAlgorithm(bytes, bytes, 0)); }},
      {"make_PBEDESWithMD5_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_PBEDESWithMD5_SecretKeyGenAlgorithm(bytes, bytes, 0)); }},
      {"make_PBEDESWithSHA1_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_PBEDESWithSHA1_SecretKeyGenAlgorithm(bytes, bytes, 0)); }},
      {"make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(bytes, bytes, 0)); }},
      {"make_PFXRC2WithSHA1_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(0, bytes, bytes, 0)); }},
      {"make_PFXRC4WithSHA1_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(0, bytes, bytes, 0)); }},
      {"make_PBKDF2_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_PBKDF2_SecretKeyGenAlgorithm(bytes, bytes)); }},
      {"make_AES_SecretKeyGenAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_AES_SecretKeyGenAlgorithm(0)); }},
      {"make_MD2_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_MD2_DigestAlgorithm()); }},
      {"make_MD5_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_MD5_DigestAlgorithm()); }},
      {"make_SHA1_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA1_DigestAlgorithm()); }},
      {"make_SHA256_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA256_DigestAlgorithm()); }},
      {"make_SHA384_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA384_DigestAlgorithm()); }},
      {"make_SHA512_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA512_DigestAlgorithm()); }},
      {"make_SHA224_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA224_DigestAlgorithm()); }},
      {"make_SHA3_224_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_224_DigestAlgorithm()); }},
      {"make_SHA3_256_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_256_DigestAlgorithm()); }},
      {"make_SHA3_384_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_384_DigestAlgorithm()); }},
      {"make_SHA3_512_DigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_512_DigestAlgorithm()); }},
      {"make_MD2_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_MD2_KeyedDigestAlgorithm(bytes)); }},
      {"make_MD5_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_MD5_KeyedDigestAlgorithm(bytes)); }},
      {"make_SHA1_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA1_KeyedDigestAlgorithm(bytes)); }},
      {"make_SHA256_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA256_KeyedDigestAlgorithm(bytes)); }},
      {"make_SHA384_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA384_KeyedDigestAlgorithm(bytes)); }},
      {"make_SHA512_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA512_KeyedDigestAlgorithm(bytes)); }},
      {"make_SHA224_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA224_KeyedDigestAlgorithm(bytes)); }},
      {"make_SHA3_224_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_224_KeyedDigestAlgorithm(bytes)); }},
      {"make_SHA3_256_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_256_KeyedDigestAlgorithm(bytes)); }},
      {"make_SHA3_384_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_384_KeyedDigestAlgorithm(bytes)); }},
      {"make_SHA3_512_KeyedDigestAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_512_KeyedDigestAlgorithm(bytes)); }},
      {"make_Reserved1_Algorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_Reserved1_Algorithm(nullptr)); }},
      {"make_Reserved2_Algorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_Reserved2_Algorithm(nullptr)); }},
      {"make_Reserved3_Algorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_Reserved3_Algorithm(nullptr)); }},
      {"make_MD2WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_MD2WithRSA_SignatureAlgorithm(key)); }},
      {"make_MD5WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_MD5WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA1WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA1WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA1WithDSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA1WithDSA_SignatureAlgorithm(key)); }},
      {"make_SHA256WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA256WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA256WithDSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA256WithDSA_SignatureAlgorithm(key)); }},
      {"make_SHA384WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA384WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA384WithDSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA384WithDSA_SignatureAlgorithm(key)); }},
      {"make_SHA512WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA512WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA512WithDSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA512WithDSA_SignatureAlgorithm(key)); }},
      {"make_SHA224WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA224WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA224WithDSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA224WithDSA_SignatureAlgorithm(key)); }},
      {"make_SHA3_224WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_224WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA3_256WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_256WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA3_384WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_384WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA3_512WithRSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_512WithRSA_SignatureAlgorithm(key)); }},
      {"make_SHA3_224WithDSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_224WithDSA_SignatureAlgorithm(key)); }},
      {"make_SHA3_256WithDSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_256WithDSA_SignatureAlgorithm(key)); }},
      {"make_SHA3_384WithDSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_384WithDSA_SignatureAlgorithm(key)); }},
      {"make_SHA3_512WithDSA_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_512WithDSA_SignatureAlgorithm(key)); }},
      {"make_ECDSAWithSHA1_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA1_SignatureAlgorithm(key)); }},
      {"make_ECDSAWithSHA256_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA256_SignatureAlgorithm(key)); }},
      {"make_ECDSAWithSHA384_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA384_SignatureAlgorithm(key)); }},
      {"make_ECDSAWithSHA512_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA512_SignatureAlgorithm(key)); }},
      {"make_ECDSAWithSHA224_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA224_SignatureAlgorithm(key)); }},
      {"make_ECDSAWithSHA3_224_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA3_224_SignatureAlgorithm(key)); }},
      {"make_ECDSAWithSHA3_256_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA3_256_SignatureAlgorithm(key)); }},
      {"make_ECDSAWithSHA3_384_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA3_384_SignatureAlgorithm(key)); }},
      {"make_ECDSAWithSHA3_512_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA3_512_SignatureAlgorithm(key)); }},
      {"make_MD2WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_MD2WithRSA_VerificationAlgorithm(key)); }},
      {"make_MD5WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_MD5WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA1WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA1WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA1WithDSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA1WithDSA_VerificationAlgorithm(key)); }},
      {"make_SHA256WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA256WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA256WithDSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA256WithDSA_VerificationAlgorithm(key)); }},
      {"make_SHA384WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA384WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA384WithDSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA384WithDSA_VerificationAlgorithm(key)); }},
      {"make_SHA512WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA512WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA512WithDSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA512WithDSA_VerificationAlgorithm(key)); }},
      {"make_SHA224WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA224WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA224WithDSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA224WithDSA_VerificationAlgorithm(key)); }},
      {"make_SHA3_224WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_224WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA3_256WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_256WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA3_384WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_384WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA3_512WithRSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_512WithRSA_VerificationAlgorithm(key)); }},
      {"make_SHA3_224WithDSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_224WithDSA_VerificationAlgorithm(key)); }},
      {"make_SHA3_256WithDSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_256WithDSA_VerificationAlgorithm(key)); }},
      {"make_SHA3_384WithDSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_384WithDSA_VerificationAlgorithm(key)); }},
      {"make_SHA3_512WithDSA_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_SHA3_512WithDSA_VerificationAlgorithm(key)); }},
      {"make_ECDSAWithSHA1_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA1_VerificationAlgorithm(key)); }},
      {"make_ECDSAWithSHA256_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA256_VerificationAlgorithm(key)); }},
      {"make_ECDSAWithSHA384_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA384_VerificationAlgorithm(key)); }},
      {"make_ECDSAWithSHA512_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA512_VerificationAlgorithm(key)); }},
      {"make_ECDSAWithSHA224_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA224_VerificationAlgorithm(key)); }},
      {"make_ECDSAWithSHA3_224_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA3_224_VerificationAlgorithm(key)); }},
      {"make_ECDSAWithSHA3_256_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA3_256_VerificationAlgorithm(key)); }},
      {"make_ECDSAWithSHA3_384_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA3_384_VerificationAlgorithm(key)); }},
      {"make_ECDSAWithSHA3_512_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_ECDSAWithSHA3_512_VerificationAlgorithm(key)); }},
      {"make_RSASSAPSS_SignatureAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RSASSAPSS_SignatureAlgorithm(key, nullptr)); }},
      {"make_RSASSAPSS_VerificationAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RSASSAPSS_VerificationAlgorithm(key, nullptr)); }},
      {"make_RSAPKCS_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RSAPKCS_EncryptionAlgorithm(key)); }},
      {"make_RSA_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RSA_EncryptionAlgorithm(key)); }},
      {"make_DESCBCIV8_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DESCBCIV8_EncryptionAlgorithm(key, bytes, true)); }},
      {"make_DES2KEYEDECBCIV8_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DES2KEYEDECBCIV8_EncryptionAlgorithm(key, bytes, true)); }},
      {"make_DES3KEYEDECBCIV8_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(key, bytes, true)); }},
      {"make_RC2CBCIV8_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RC2CBCIV8_EncryptionAlgorithm(key, bytes, true)); }},
      {"make_RC4_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RC4_EncryptionAlgorithm(key)); }},
      {"make_AESCBC_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_AESCBC_EncryptionAlgorithm(key, bytes, true)); }},
      {"make_AESGCM_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_AESGCM_EncryptionAlgorithm(key, bytes, true)); }},
      {"make_AESCCM_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_AESCCM_EncryptionAlgorithm(key, 16)); }},
      {"make_CHACHA20POLY1305_EncryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_CHACHA20POLY1305_EncryptionAlgorithm(key, bytes, true)); }},
      {"make_RSAPKCS_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RSAPKCS_DecryptionAlgorithm(key)); }},
      {"make_RSA_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RSA_DecryptionAlgorithm(key)); }},
      {"make_DESCBCIV8_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DESCBCIV8_DecryptionAlgorithm(key, bytes, true)); }},
      {"make_DES2KEYEDECBCIV8_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DES2KEYEDECBCIV8_DecryptionAlgorithm(key, bytes, true)); }},
      {"make_DES3KEYEDECBCIV8_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(key, bytes, true)); }},
      {"make_RC2CBCIV8_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RC2CBCIV8_DecryptionAlgorithm(key, bytes, true)); }},
      {"make_RC4_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_RC4_DecryptionAlgorithm(key)); }},
      {"make_AESCBC_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_AESCBC_DecryptionAlgorithm(key, bytes, true)); }},
      {"make_AESGCM_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_AESGCM_DecryptionAlgorithm(key, bytes, true)); }},
      {"make_AESCCM_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_AESCCM_DecryptionAlgorithm(key, 16)); }},
      {"make_CHACHA20POLY1305_DecryptionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_CHACHA20POLY1305_DecryptionAlgorithm(key, bytes, true)); }},
      {"make_deflate_CompressionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_deflate_CompressionAlgorithm()); }},
      {"make_deflate_DecompressionAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_deflate_DecompressionAlgorithm()); }},
      {"make_BASE64_EncodeAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_BASE64_EncodeAlgorithm()); }},
      {"make_BASE64_DecodeAlgorithm", [&](const VOKKRYAlgorithmFactory& f) { drop(f.make_BASE64_DecodeAlgorithm()); }},
  };
  // The array takes its length from its initialisers, so dividing the sizes gives the number of
  // rows. The fixed count makes a row lost in an edit show up as a failure instead of as an
  // operation that is quietly no longer tested. It counts overloads separately: the DSA, ECDSA,
  // ECDHE and DH key generators have two rows each.
  ASSERT_EQ(sizeof operations / sizeof operations[0], 148u);
  for (const Operation& op : operations) {
    // Adds the label to each failure reported in this pass of the loop. Without it a mismatch
    // would not say which row it came from, and the suffix in the label also tells the two
    // overloads of one name apart. The scope ends with the pass, so labels do not pile up.
    SCOPED_TRACE(op.label);
    // A new capture for each pass keeps the records of one operation apart from those of the next,
    // and it has to exist before the call so that the entry record is caught. Only the entry and
    // exit levels are requested: the checks below take the first and last records as the outermost
    // pair, and a record of another level at either end would break that.
    TraceCapture trace(0x1000, VOK_TRACE_ENTRY | VOK_TRACE_EXIT);
    try {
      // If the operation throws, drop is never reached, and there is no returned object to free.
      // Only VOKException is tolerated: an exception of another type leaves the loop, ends the
      // test as failed, and the remaining rows do not run.
      op.call(*factory);
    } catch (const VOKException&) {
      // A construction failure that propagates still writes both records.
    }
    // Holds just the records from the factory's source file, in the order they were captured. The
    // capture may also contain entry and exit records from other sources, and these could
    // otherwise be mistaken for the first or last one.
    std::vector<VOKTraceRecord> own;
    for (const VOKTraceRecord& r : trace.records())
      if (r.sourceFile == kFactoryFile) own.push_back(r);
    const std::string want = expectedName(op.label);
    // Silent operations are settled here and must not fall through, since the checks below require
    // at least two records and then read the first and last.
    if (want.empty()) {
      // Reading front() looks wrong for an empty vector, but the message after the macro is
      // evaluated only when the expectation fails, and then there is at least one record to show.
      // The failure is not fatal, so the loop still goes on to the next operation.
      EXPECT_TRUE(own.empty()) << own.front().text;
      continue;
    }
    // Some operations call other make operations of the factory (the
    // password-based ones take their digests from it): those nest inside.
    ASSERT_GE(own.size(), 2u);
    // Records of nested calls lie between those of the outer one. If an operation calls one other,
    // the order is outer entry, inner entry, inner exit, outer exit: four records, of which the
    // first and last belong to the operation under test. That is why the size check is a minimum
    // and not an exact count, and why the records in between are not compared. The size check is
    // also fatal because front() and back() are undefined on an empty vector.
    EXPECT_EQ(own.front().level, static_cast<unsigned>(VOK_TRACE_ENTRY));
    EXPECT_EQ(own.front().text, want);
    // The last record must be an exit, even when the operation ended with the exception caught
    // above. An operation that wrote its entry but left without an exit record would have an
    // entry, or a nested call's exit, in this place.
    EXPECT_EQ(own.back().level, static_cast<unsigned>(VOK_TRACE_EXIT));
    // The exit text must equal the entry text, parameter list included where there is one.
    // Together with the level check this shows that the last record closes the operation that
    // opened the sequence, and not one nested in it.
    EXPECT_EQ(own.back().text, want);
  }
}

}  // namespace
}  // namespace providertest
