// The host's factory interface: the fixed order of its virtual operations,
// and host bodies that answer null.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "vokasnkeyrecords.h"
#include "vokkry.h"

namespace {

// Owned deletes whatever an operation returned and yields the pointer value.
template <class T>
const void* Owned(T* object) {
    std::unique_ptr<T> owner(object);
    return owner.get();
}

// slotOf is the virtual-table slot of a virtual member function: under the
// Itanium C++ ABI its member pointer holds one more than the slot's byte
// offset.
template <class M>
std::ptrdiff_t slotOf(M member) {
    static_assert(sizeof(M) == 2 * sizeof(std::ptrdiff_t), "an Itanium member pointer");
    std::ptrdiff_t raw[2];
    std::memcpy(raw, &member, sizeof raw);
    EXPECT_EQ(raw[0] % 2, 1) << "not a virtual function";
    return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

using KeyGen = VOKKRYPublicKeyGenAlgorithm*;

// The order of the virtual operations is the interface a provider built
// elsewhere relies on: the two destructors, duplicate, the 148 make
// operations in their groups, then the two identity operations. Overloads
// keep the order in which they are listed.
TEST(FactoryHostBodies, VirtualOperationsInTheirFixedOrder) {
    struct Slot {
        const char* name;
        std::ptrdiff_t slot;
    } slots[] = {
      {"duplicate", slotOf(&VOKKRYAlgorithmFactory::duplicate)},
      {"make_Default_RandomDataGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_Default_RandomDataGenAlgorithm)},
      {"make_Alternate_RandomDataGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_Alternate_RandomDataGenAlgorithm)},
      {"make_ECDH_PublicKeyComputeAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDH_PublicKeyComputeAlgorithm)},
      {"make_DH_PublicKeyComputeAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DH_PublicKeyComputeAlgorithm)},
      {"make_RSA_PublicKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RSA_PublicKeyGenAlgorithm)},
      {"make_DSA_PublicKeyGenAlgorithm(size_t)", slotOf(static_cast<KeyGen (VOKKRYAlgorithmFactory::*)(size_t) const>(&VOKKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm))},
      {"make_DSA_PublicKeyGenAlgorithm(VOKASNDssParms)", slotOf(static_cast<KeyGen (VOKKRYAlgorithmFactory::*)(VOKASNDssParms) const>(&VOKKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm))},
      {"make_ECDSA_PublicKeyGenAlgorithm(size_t)", slotOf(static_cast<KeyGen (VOKKRYAlgorithmFactory::*)(size_t) const>(&VOKKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm))},
      {"make_ECDSA_PublicKeyGenAlgorithm(const VOKASNECParameters&)", slotOf(static_cast<KeyGen (VOKKRYAlgorithmFactory::*)(const VOKASNECParameters&) const>(&VOKKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm))},
      {"make_ECDHE_PublicKeyGenAlgorithm(size_t)", slotOf(static_cast<KeyGen (VOKKRYAlgorithmFactory::*)(size_t) const>(&VOKKRYAlgorithmFactory::make_ECDHE_PublicKeyGenAlgorithm))},
      {"make_ECDHE_PublicKeyGenAlgorithm(const VOKASNECParameters&)", slotOf(static_cast<KeyGen (VOKKRYAlgorithmFactory::*)(const VOKASNECParameters&) const>(&VOKKRYAlgorithmFactory::make_ECDHE_PublicKeyGenAlgorithm))},
      {"make_DH_PublicKeyGenAlgorithm(size_t)", slotOf(static_cast<KeyGen (VOKKRYAlgorithmFactory::*)(size_t) const>(&VOKKRYAlgorithmFactory::make_DH_PublicKeyGenAlgorithm))},
      {"make_DH_PublicKeyGenAlgorithm(const VOKASNDHParms&)", slotOf(static_cast<KeyGen (VOKKRYAlgorithmFactory::*)(const VOKASNDHParms&) const>(&VOKKRYAlgorithmFactory::make_DH_PublicKeyGenAlgorithm))},
      {"make_KemAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_KemAlgorithm)},
      {"make_Kyber_KemAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_Kyber_KemAlgorithm)},
      {"make_Kyber_PublicKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_Kyber_PublicKeyGenAlgorithm)},
      {"make_Dilithium_PublicKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_Dilithium_PublicKeyGenAlgorithm)},
      {"make_DilithiumWithSHA256_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DilithiumWithSHA256_SignatureAlgorithm)},
      {"make_DilithiumWithSHA384_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DilithiumWithSHA384_SignatureAlgorithm)},
      {"make_DilithiumWithSHA512_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DilithiumWithSHA512_SignatureAlgorithm)},
      {"make_DilithiumWithSHA256_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DilithiumWithSHA256_VerificationAlgorithm)},
      {"make_DilithiumWithSHA384_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DilithiumWithSHA384_VerificationAlgorithm)},
      {"make_DilithiumWithSHA512_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DilithiumWithSHA512_VerificationAlgorithm)},
      {"make_DES_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DES_SecretKeyGenAlgorithm)},
      {"make_DES2KEY_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DES2KEY_SecretKeyGenAlgorithm)},
      {"make_DES3KEY_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DES3KEY_SecretKeyGenAlgorithm)},
      {"make_RC2_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RC2_SecretKeyGenAlgorithm)},
      {"make_RC4_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RC4_SecretKeyGenAlgorithm)},
      {"make_OpenSSL_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_OpenSSL_SecretKeyGenAlgorithm)},
      {"make_PBEDESWithMD2_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_PBEDESWithMD2_SecretKeyGenAlgorithm)},
      {"make_PBEDESWithMD5_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_PBEDESWithMD5_SecretKeyGenAlgorithm)},
      {"make_PBEDESWithSHA1_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_PBEDESWithSHA1_SecretKeyGenAlgorithm)},
      {"make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm)},
      {"make_PFXRC2WithSHA1_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_PFXRC2WithSHA1_SecretKeyGenAlgorithm)},
      {"make_PFXRC4WithSHA1_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_PFXRC4WithSHA1_SecretKeyGenAlgorithm)},
      {"make_PBKDF2_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_PBKDF2_SecretKeyGenAlgorithm)},
      {"make_AES_SecretKeyGenAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_AES_SecretKeyGenAlgorithm)},
      {"make_MD2_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_MD2_DigestAlgorithm)},
      {"make_MD5_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_MD5_DigestAlgorithm)},
      {"make_SHA1_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA1_DigestAlgorithm)},
      {"make_SHA256_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA256_DigestAlgorithm)},
      {"make_SHA384_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA384_DigestAlgorithm)},
      {"make_SHA512_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA512_DigestAlgorithm)},
      {"make_SHA224_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA224_DigestAlgorithm)},
      {"make_SHA3_224_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_224_DigestAlgorithm)},
      {"make_SHA3_256_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_256_DigestAlgorithm)},
      {"make_SHA3_384_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_384_DigestAlgorithm)},
      {"make_SHA3_512_DigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_512_DigestAlgorithm)},
      {"make_MD2_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_MD2_KeyedDigestAlgorithm)},
      {"make_MD5_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_MD5_KeyedDigestAlgorithm)},
      {"make_SHA1_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA1_KeyedDigestAlgorithm)},
      {"make_SHA256_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA256_KeyedDigestAlgorithm)},
      {"make_SHA384_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA384_KeyedDigestAlgorithm)},
      {"make_SHA512_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA512_KeyedDigestAlgorithm)},
      {"make_SHA224_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA224_KeyedDigestAlgorithm)},
      {"make_SHA3_224_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_224_KeyedDigestAlgorithm)},
      {"make_SHA3_256_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_256_KeyedDigestAlgorithm)},
      {"make_SHA3_384_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_384_KeyedDigestAlgorithm)},
      {"make_SHA3_512_KeyedDigestAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_512_KeyedDigestAlgorithm)},
      {"make_Reserved1_Algorithm", slotOf(&VOKKRYAlgorithmFactory::make_Reserved1_Algorithm)},
      {"make_Reserved2_Algorithm", slotOf(&VOKKRYAlgorithmFactory::make_Reserved2_Algorithm)},
      {"make_Reserved3_Algorithm", slotOf(&VOKKRYAlgorithmFactory::make_Reserved3_Algorithm)},
      {"make_MD2WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_MD2WithRSA_SignatureAlgorithm)},
      {"make_MD5WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm)},
      {"make_SHA1WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm)},
      {"make_SHA1WithDSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA1WithDSA_SignatureAlgorithm)},
      {"make_SHA256WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA256WithRSA_SignatureAlgorithm)},
      {"make_SHA256WithDSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA256WithDSA_SignatureAlgorithm)},
      {"make_SHA384WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA384WithRSA_SignatureAlgorithm)},
      {"make_SHA384WithDSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA384WithDSA_SignatureAlgorithm)},
      {"make_SHA512WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA512WithRSA_SignatureAlgorithm)},
      {"make_SHA512WithDSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA512WithDSA_SignatureAlgorithm)},
      {"make_SHA224WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA224WithRSA_SignatureAlgorithm)},
      {"make_SHA224WithDSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA224WithDSA_SignatureAlgorithm)},
      {"make_SHA3_224WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_224WithRSA_SignatureAlgorithm)},
      {"make_SHA3_256WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_256WithRSA_SignatureAlgorithm)},
      {"make_SHA3_384WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_384WithRSA_SignatureAlgorithm)},
      {"make_SHA3_512WithRSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_512WithRSA_SignatureAlgorithm)},
      {"make_SHA3_224WithDSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_224WithDSA_SignatureAlgorithm)},
      {"make_SHA3_256WithDSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_256WithDSA_SignatureAlgorithm)},
      {"make_SHA3_384WithDSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_384WithDSA_SignatureAlgorithm)},
      {"make_SHA3_512WithDSA_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_512WithDSA_SignatureAlgorithm)},
      {"make_ECDSAWithSHA1_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA1_SignatureAlgorithm)},
      {"make_ECDSAWithSHA256_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA256_SignatureAlgorithm)},
      {"make_ECDSAWithSHA384_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA384_SignatureAlgorithm)},
      {"make_ECDSAWithSHA512_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA512_SignatureAlgorithm)},
      {"make_ECDSAWithSHA224_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA224_SignatureAlgorithm)},
      {"make_ECDSAWithSHA3_224_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA3_224_SignatureAlgorithm)},
      {"make_ECDSAWithSHA3_256_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA3_256_SignatureAlgorithm)},
      {"make_ECDSAWithSHA3_384_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA3_384_SignatureAlgorithm)},
      {"make_ECDSAWithSHA3_512_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA3_512_SignatureAlgorithm)},
      {"make_MD2WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_MD2WithRSA_VerificationAlgorithm)},
      {"make_MD5WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_MD5WithRSA_VerificationAlgorithm)},
      {"make_SHA1WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA1WithRSA_VerificationAlgorithm)},
      {"make_SHA1WithDSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA1WithDSA_VerificationAlgorithm)},
      {"make_SHA256WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA256WithRSA_VerificationAlgorithm)},
      {"make_SHA256WithDSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA256WithDSA_VerificationAlgorithm)},
      {"make_SHA384WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA384WithRSA_VerificationAlgorithm)},
      {"make_SHA384WithDSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA384WithDSA_VerificationAlgorithm)},
      {"make_SHA512WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA512WithRSA_VerificationAlgorithm)},
      {"make_SHA512WithDSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA512WithDSA_VerificationAlgorithm)},
      {"make_SHA224WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA224WithRSA_VerificationAlgorithm)},
      {"make_SHA224WithDSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA224WithDSA_VerificationAlgorithm)},
      {"make_SHA3_224WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_224WithRSA_VerificationAlgorithm)},
      {"make_SHA3_256WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_256WithRSA_VerificationAlgorithm)},
      {"make_SHA3_384WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_384WithRSA_VerificationAlgorithm)},
      {"make_SHA3_512WithRSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_512WithRSA_VerificationAlgorithm)},
      {"make_SHA3_224WithDSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_224WithDSA_VerificationAlgorithm)},
      {"make_SHA3_256WithDSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_256WithDSA_VerificationAlgorithm)},
      {"make_SHA3_384WithDSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_384WithDSA_VerificationAlgorithm)},
      {"make_SHA3_512WithDSA_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_SHA3_512WithDSA_VerificationAlgorithm)},
      {"make_ECDSAWithSHA1_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA1_VerificationAlgorithm)},
      {"make_ECDSAWithSHA256_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA256_VerificationAlgorithm)},
      {"make_ECDSAWithSHA384_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA384_VerificationAlgorithm)},
      {"make_ECDSAWithSHA512_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA512_VerificationAlgorithm)},
      {"make_ECDSAWithSHA224_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA224_VerificationAlgorithm)},
      {"make_ECDSAWithSHA3_224_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA3_224_VerificationAlgorithm)},
      {"make_ECDSAWithSHA3_256_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA3_256_VerificationAlgorithm)},
      {"make_ECDSAWithSHA3_384_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA3_384_VerificationAlgorithm)},
      {"make_ECDSAWithSHA3_512_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_ECDSAWithSHA3_512_VerificationAlgorithm)},
      {"make_RSASSAPSS_SignatureAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RSASSAPSS_SignatureAlgorithm)},
      {"make_RSASSAPSS_VerificationAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RSASSAPSS_VerificationAlgorithm)},
      {"make_RSAPKCS_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm)},
      {"make_RSA_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm)},
      {"make_DESCBCIV8_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DESCBCIV8_EncryptionAlgorithm)},
      {"make_DES2KEYEDECBCIV8_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_EncryptionAlgorithm)},
      {"make_DES3KEYEDECBCIV8_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_EncryptionAlgorithm)},
      {"make_RC2CBCIV8_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm)},
      {"make_RC4_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RC4_EncryptionAlgorithm)},
      {"make_AESCBC_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_AESCBC_EncryptionAlgorithm)},
      {"make_AESGCM_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_AESGCM_EncryptionAlgorithm)},
      {"make_AESCCM_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_AESCCM_EncryptionAlgorithm)},
      {"make_CHACHA20POLY1305_EncryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_CHACHA20POLY1305_EncryptionAlgorithm)},
      {"make_RSAPKCS_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm)},
      {"make_RSA_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm)},
      {"make_DESCBCIV8_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DESCBCIV8_DecryptionAlgorithm)},
      {"make_DES2KEYEDECBCIV8_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_DecryptionAlgorithm)},
      {"make_DES3KEYEDECBCIV8_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_DecryptionAlgorithm)},
      {"make_RC2CBCIV8_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm)},
      {"make_RC4_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_RC4_DecryptionAlgorithm)},
      {"make_AESCBC_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_AESCBC_DecryptionAlgorithm)},
      {"make_AESGCM_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_AESGCM_DecryptionAlgorithm)},
      {"make_AESCCM_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_AESCCM_DecryptionAlgorithm)},
      {"make_CHACHA20POLY1305_DecryptionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_CHACHA20POLY1305_DecryptionAlgorithm)},
      {"make_deflate_CompressionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_deflate_CompressionAlgorithm)},
      {"make_deflate_DecompressionAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_deflate_DecompressionAlgorithm)},
      {"make_BASE64_EncodeAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_BASE64_EncodeAlgorithm)},
      {"make_BASE64_DecodeAlgorithm", slotOf(&VOKKRYAlgorithmFactory::make_BASE64_DecodeAlgorithm)},
      {"isKindOf", slotOf(&VOKKRYAlgorithmFactory::isKindOf)},
      {"getInstanceName", slotOf(&VOKKRYAlgorithmFactory::getInstanceName)},
    };
    ASSERT_EQ(sizeof slots / sizeof slots[0], 151u);
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i)
        EXPECT_EQ(slots[i].slot, static_cast<std::ptrdiff_t>(i + 2)) << slots[i].name;
}

// The host bodies answer null, so a provider inherits null for what it does
// not offer; one of each kind of argument list stands for the rest.
TEST(FactoryHostBodies, HostBodiesAnswerNull) {
    const VOKKRYAlgorithmFactory f;
    const unsigned char byteValues[4] = {1, 2, 3, 4};
    const VOKASNCBuffer bytes(byteValues, sizeof byteValues);
    const VOKKRYKey key(VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_AES, VOKKRYKey::FORMAT_RAW, bytes);
    VOKASNDssParms dss;
    VOKASNECParameters ec;
    VOKASNDHParms dh;
    EXPECT_EQ(nullptr, Owned(f.make_Default_RandomDataGenAlgorithm(&bytes)));
    EXPECT_EQ(nullptr, Owned(f.make_DH_PublicKeyComputeAlgorithm(key)));
    EXPECT_EQ(nullptr, Owned(f.make_DSA_PublicKeyGenAlgorithm(dss)));
    EXPECT_EQ(nullptr, Owned(f.make_ECDHE_PublicKeyGenAlgorithm(ec)));
    EXPECT_EQ(nullptr, Owned(f.make_DH_PublicKeyGenAlgorithm(dh)));
    EXPECT_EQ(nullptr, Owned(f.make_SHA256_DigestAlgorithm()));
    EXPECT_EQ(nullptr, Owned(f.make_AESGCM_DecryptionAlgorithm(key, bytes, true)));
    EXPECT_EQ(nullptr, Owned(f.make_Reserved1_Algorithm(&bytes)));
    EXPECT_EQ(nullptr, Owned(f.duplicate()));
}

// A provider overrides what it offers and inherits null for the rest.
class OneDigestFactory : public VOKKRYAlgorithmFactory {
public:
    VOKKRYDigestAlgorithm* make_SHA256_DigestAlgorithm() const override { return nullptr; }
    VOKKRYAlgorithmFactory* duplicate() const override { return new OneDigestFactory(*this); }
    bool isKindOf(const VOKString& name) const override {
        return name == "OneDigestFactory" || VOKKRYAlgorithmFactory::isKindOf(name);
    }
    VOKString getInstanceName() const override { return "OneDigestFactory"; }
};

TEST(FactoryHostBodies, IdentityAndDuplicateGoThroughTheVirtualTable) {
    std::unique_ptr<VOKKRYAlgorithmFactory> base(new OneDigestFactory);
    std::unique_ptr<VOKKRYAlgorithmFactory> copy(base->duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isKindOf("OneDigestFactory"));
    EXPECT_TRUE(copy->isKindOf(VOKKRYAlgorithmFactory::getClassName()));
    EXPECT_FALSE(copy->isKindOf("VOKKRYAlgorithm"));
    EXPECT_EQ(copy->getInstanceName(), "OneDigestFactory");
    EXPECT_EQ(VOKKRYAlgorithmFactory().getInstanceName(), "VOKKRYAlgorithmFactory");
    EXPECT_EQ(nullptr, Owned(copy->make_SHA3_256_DigestAlgorithm()));
}

}  // namespace
