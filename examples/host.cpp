// host.cpp: a small host program that uses the provider as a host does. It
// loads the library, finds it by its registered name in the host's library
// manager, asks for a standard-mode and a FIPS-mode factory, checks the engine
// installation and runs one algorithm of every family through the factory,
// one line per family, against published values where there are some.
//
//   example_host [provider-file]
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "vokexception.h"
#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "vokkrykey.h"
#include "voklibrarymanager.h"
#include "vokasnkeyrecords.h"
#include "asnkeyinfo.h"
#include "vokasnoid.h"
#include "vokkryutility.h"

namespace {

const char kRegisteredName[] = "vok8kjem";
const std::string kLibDir = VOK_LIB_DIR;
// The engine's version as its installation reports it.
const char kExpectedEngineVersion[] = "1.2.0";
// JEMKRYAPI::vokVerCheckJem(std::string, std::string, int), as the provider exports it.
const char kVersionCheckSymbol[] =
    "_ZN9JEMKRYAPI14vokVerCheckJemENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_i";
using VersionCheck = std::string (*)(std::string, std::string, int);

std::string hex(const VOKBuffer& b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < b.getLength(); ++i) {
    s += digits[b.getValue()[i] >> 4];
    s += digits[b.getValue()[i] & 15];
  }
  return s;
}

// A family line ends in one of three ways: its check held, the factory
// answered null (the family is not offered), or a check failed.
struct Unavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct Mismatch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <typename T>
std::unique_ptr<T> need(T* object, const char* operation) {
  if (object == nullptr) throw Unavailable(std::string(operation) + " answered null");
  return std::unique_ptr<T>(object);
}

void expect(bool holds, const std::string& what) {
  if (!holds) throw Mismatch(what);
}

using Bytes = std::vector<unsigned char>;

Bytes unhex(const char* text) {
  Bytes out;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) out.push_back(static_cast<unsigned char>(std::stoi(std::string(text + i, 2), nullptr, 16)));
  return out;
}

VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
VOKASNCBuffer view(const char* text) { return VOKASNCBuffer(text, static_cast<unsigned>(std::strlen(text))); }
Bytes bytes(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }
std::string hex(const Bytes& b) { return hex(VOKBuffer(view(b))); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// der wraps |content| in one DER element of |tag| (short or two-byte
// lengths, which is all these records need).
Bytes der(unsigned char tag, const Bytes& content) {
  Bytes out = {tag};
  if (content.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<unsigned char>(content.size()));
  return out + content;
}

// hmacSha256 is one HMAC-SHA256 through the factory.
Bytes hmacSha256(const VOKKRYAlgorithmFactory& f, const Bytes& key, const Bytes& data) {
  auto mac = need(f.make_SHA256_KeyedDigestAlgorithm(view(key)), "make_SHA256_KeyedDigestAlgorithm");
  return bytes(mac->digestData(view(data)));
}

using F = const VOKKRYAlgorithmFactory&;

// signs signs |message| with |signer| and checks it with |verifier|, also
// that a changed message does not verify.
std::string signs(VOKKRYSignatureAlgorithm& signer, VOKKRYVerificationAlgorithm& verifier) {
  const char* message = "the example host's message";
  const VOKBuffer signature = signer.signData(view(message));
  expect(verifier.verifyData(view(message), signature), "signature does not verify");
  expect(!verifier.verifyData(view("another message"), signature), "signature verifies another message");
  return std::to_string(signature.getLength()) + "-byte signature verifies, not over another message";
}

// agrees computes the secret of two key pairs both ways with |make|.
std::string agrees(F f, const VOKKRYKeyPair& a, const VOKKRYKeyPair& b,
                   VOKKRYPublicKeyComputeAlgorithm* (VOKKRYAlgorithmFactory::*make)(const VOKKRYKey&) const,
                   const char* operation) {
  auto withB = need((f.*make)(b.getPublicKey()), operation);
  auto withA = need((f.*make)(a.getPublicKey()), operation);
  const Bytes ab = bytes(withB->computeKey(a.getPrivateKey()).getKeyBlob());
  const Bytes ba = bytes(withA->computeKey(b.getPrivateKey()).getKeyBlob());
  expect(!ab.empty() && ab == ba, "the two sides' secrets differ");
  return std::to_string(ab.size()) + "-byte secret, the same on both sides";
}

VOKKRYKey secretKey(VOKKRYKey::Algorithm algorithm, const Bytes& k) {
  return VOKKRYKey(VOKKRYKey::TYPE_SECRET, algorithm, VOKKRYKey::FORMAT_RAW, view(k));
}

// aeadRoundTrip encrypts and decrypts one message with AAD and checks that a
// changed tag is refused.
std::string aeadRoundTrip(VOKKRYAEADEncryptionAlgorithm& e, VOKKRYAEADDecryptionAlgorithm& d, const Bytes& nonce) {
  const Bytes message = {'a', 't', 't', 'a', 'c', 'k', ' ', 'a', 't', ' ', 'd', 'a', 'w', 'n'};
  const Bytes aad = {'h', 'e', 'a', 'd', 'e', 'r'};
  Bytes sealed = bytes(e.encryptData(view(nonce), view(message), view(aad)));
  expect(bytes(d.decryptData(view(nonce), view(sealed), view(aad))) == message, "decryption differs");
  sealed.back() ^= 1;
  bool refused = false;
  try {
    d.decryptData(view(nonce), view(sealed), view(aad));
  } catch (const VOKException&) {
    refused = true;
  }
  expect(refused, "a changed tag was accepted");
  return "round trip of " + std::to_string(message.size()) + " bytes, a changed tag refused";
}

// The ffdhe2048 group of RFC 7919 as PKCS#3 DHParameter {p, g}.
const char kFfdhe2048[] =
    "308201080282010100ffffffffffffffffadf85458a2bb4a9aafdc5620273d3cf1d8b9c583ce2d3695a9e13641146433fbcc939dce24"
    "9b3ef97d2fe363630c75d8f681b202aec4617ad3df1ed5d5fd65612433f51f5f066ed0856365553ded1af3b557135e7f57c935984f0c"
    "70e0e68b77e2a689daf3efe8721df158a136ade73530acca4f483a797abc0ab182b324fb61d108a94bb2c8e3fbb96adab760d7f4681d"
    "4f42a3de394df4ae56ede76372bb190b07a7c8ee0a6d709e02fce1cdf7e2ecc03404cd28342f619172fe9ce98583ff8e4f1232eef281"
    "83c3fe3b1b4c6fad733bb5fcbc2ec22005c58ef1837d1683b2c6f34a26c1b2effa886b423861285c97ffffffffffffffff020102";

struct Family {
  const char* name;
  std::function<std::string(F)> run;
};

std::vector<Family> families() {
  return {
      {"digest", [](F f) {
         auto d = need(f.make_SHA256_DigestAlgorithm(), "make_SHA256_DigestAlgorithm");
         const std::string got = hex(bytes(d->digestData(view("abc"))));
         expect(got == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "SHA-256 of \"abc\" is " + got);
         return "SHA-256 of \"abc\" is the published value (FIPS 180-4)";
       }},
      {"HMAC", [](F f) {
         const std::string got = hex(hmacSha256(f, Bytes{'J', 'e', 'f', 'e'}, unhex("7768617420646f2079612077616e7420666f72206e6f7468696e673f")));
         expect(got == "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", "HMAC-SHA256 is " + got);
         return "HMAC-SHA256 is the published value (RFC 4231, case 2)";
       }},
      {"random data", [](F f) {
         auto r = need(f.make_Default_RandomDataGenAlgorithm(nullptr), "make_Default_RandomDataGenAlgorithm");
         const Bytes a = bytes(r->generateRandomData(32)), b = bytes(r->generateRandomData(32));
         expect(a.size() == 32 && b.size() == 32 && a != b, "two draws of 32 bytes are not two different values");
         return "two 32-byte draws, different";
       }},
      {"base64", [](F f) {
         auto e = need(f.make_BASE64_EncodeAlgorithm(), "make_BASE64_EncodeAlgorithm");
         auto d = need(f.make_BASE64_DecodeAlgorithm(), "make_BASE64_DecodeAlgorithm");
         const Bytes text = bytes(e->encodeData(view("foobar")));
         const std::string got(text.begin(), text.end());
         expect(got.rfind("Zm9vYmFy", 0) == 0, "\"foobar\" encodes as " + got);
         expect(bytes(d->decodeData(view(text))) == Bytes{'f', 'o', 'o', 'b', 'a', 'r'}, "decoding differs");
         return "\"foobar\" is \"Zm9vYmFy\" (RFC 4648) and decodes back";
       }},
      {"CBC cipher", [](F f) {
         const VOKKRYKey key = secretKey(VOKKRYKey::ALGORITHM_AES, unhex("2b7e151628aed2a6abf7158809cf4f3c"));
         const Bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
         const Bytes plain = unhex("6bc1bee22e409f96e93d7e117393172a");
         auto e = need(f.make_AESCBC_EncryptionAlgorithm(key, view(iv), false), "make_AESCBC_EncryptionAlgorithm");
         auto d = need(f.make_AESCBC_DecryptionAlgorithm(key, view(iv), false), "make_AESCBC_DecryptionAlgorithm");
         const Bytes cipher = bytes(e->encryptData(view(plain)));
         expect(hex(cipher) == "7649abac8119b246cee98e9b12e9197d", "AES-128-CBC gives " + hex(cipher));
         expect(bytes(d->decryptData(view(cipher))) == plain, "decryption differs");
         return "AES-128-CBC block is the published value (SP 800-38A F.2.1) and decrypts back";
       }},
      {"AES-GCM", [](F f) {
         const VOKKRYKey key = secretKey(VOKKRYKey::ALGORITHM_AES, Bytes(16, 0));
         const Bytes nonce(12, 0);
         auto e = need(f.make_AESGCM_EncryptionAlgorithm(key, view(nonce), false), "make_AESGCM_EncryptionAlgorithm");
         auto d = need(f.make_AESGCM_DecryptionAlgorithm(key, view(nonce), false), "make_AESGCM_DecryptionAlgorithm");
         const std::string sealed = hex(bytes(e->encryptData(view(nonce), view(Bytes(16, 0)), VOKASNCBuffer())));
         expect(sealed == "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf", "AES-GCM gives " + sealed);
         auto e2 = need(f.make_AESGCM_EncryptionAlgorithm(key, view(nonce), false), "make_AESGCM_EncryptionAlgorithm");
         return "published value (GCM test case 2); " + aeadRoundTrip(*e2, *d, Bytes(12, 7));
       }},
      {"AES-CCM", [](F f) {
         const VOKKRYKey key = secretKey(VOKKRYKey::ALGORITHM_AES, Bytes(16, 3));
         auto e = need(f.make_AESCCM_EncryptionAlgorithm(key, 16), "make_AESCCM_EncryptionAlgorithm");
         auto d = need(f.make_AESCCM_DecryptionAlgorithm(key, 16), "make_AESCCM_DecryptionAlgorithm");
         return aeadRoundTrip(*e, *d, Bytes(12, 5));
       }},
      {"ChaCha20-Poly1305", [](F f) {
         const VOKKRYKey key = secretKey(VOKKRYKey::ALGORITHM_CHACHA20, Bytes(32, 9));
         const Bytes nonce(12, 1);
         auto e = need(f.make_CHACHA20POLY1305_EncryptionAlgorithm(key, view(nonce), false), "make_CHACHA20POLY1305_EncryptionAlgorithm");
         auto d = need(f.make_CHACHA20POLY1305_DecryptionAlgorithm(key, view(nonce), false), "make_CHACHA20POLY1305_DecryptionAlgorithm");
         return aeadRoundTrip(*e, *d, nonce);
       }},
      {"secret-key generator", [](F f) {
         auto g = need(f.make_AES_SecretKeyGenAlgorithm(256), "make_AES_SecretKeyGenAlgorithm");
         const VOKKRYKey a = g->generateKey(), b = g->generateKey();
         expect(a.getKeyBlob().getLength() == 32 && bytes(a.getKeyBlob()) != bytes(b.getKeyBlob()), "two AES-256 keys are not two 32-byte keys");
         return "two AES-256 keys, different";
       }},
      {"PBKDF2", [](F f) {
         // PBES2 { PBKDF2 { salt "salt", 2 iterations, 16 bytes }, aes128-CBC-PAD with an IV }.
         const Bytes pbkdf2 = der(0x06, unhex("2a864886f70d01050c")) +
                              der(0x30, der(0x04, Bytes{'s', 'a', 'l', 't'}) + der(0x02, {2}) + der(0x02, {16}));
         const Bytes scheme = der(0x06, unhex("608648016503040102")) + der(0x04, Bytes(16, 0));
         const Bytes params = der(0x30, der(0x30, pbkdf2) + der(0x30, scheme));
         auto g = need(f.make_PBKDF2_SecretKeyGenAlgorithm(view("password"), view(params)), "make_PBKDF2_SecretKeyGenAlgorithm");
         const std::string got = hex(bytes(g->generateKey().getKeyBlob()));
         expect(got == "ea6c014dc72d6f8ccd1ed92ace1d41f0", "PBKDF2 gives " + got);
         return "HMAC-SHA1 key is the published value's first 16 bytes (RFC 6070, c = 2)";
       }},
      {"HKDF", [](F f) {
         // RFC 5869 over the factory's HMAC-SHA256: no factory operation
         // makes the provider's HKDF object, so the host composes it.
         const Bytes ikm(22, 0x0b), salt = unhex("000102030405060708090a0b0c"), info = unhex("f0f1f2f3f4f5f6f7f8f9");
         const Bytes prk = hmacSha256(f, salt, ikm);
         Bytes okm, t;
         for (unsigned char i = 1; okm.size() < 42; ++i) {
           t = hmacSha256(f, prk, t + info + Bytes{i});
           okm = okm + t;
         }
         okm.resize(42);
         expect(hex(okm) == "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865",
                "HKDF gives " + hex(okm));
         return "HKDF-SHA256 over the factory's HMAC is the published value (RFC 5869, case 1)";
       }},
      {"RSA signature", [](F f) {
         const VOKKRYKeyPair k = need(f.make_RSA_PublicKeyGenAlgorithm(2048), "make_RSA_PublicKeyGenAlgorithm")->generateKeyPair();
         auto s = need(f.make_SHA256WithRSA_SignatureAlgorithm(k.getPrivateKey()), "make_SHA256WithRSA_SignatureAlgorithm");
         auto v = need(f.make_SHA256WithRSA_VerificationAlgorithm(k.getPublicKey()), "make_SHA256WithRSA_VerificationAlgorithm");
         return "RSA-2048 with SHA-256: " + signs(*s, *v);
       }},
      {"DSA signature", [](F f) {
         const VOKKRYKeyPair k = need(f.make_DSA_PublicKeyGenAlgorithm(2048), "make_DSA_PublicKeyGenAlgorithm")->generateKeyPair();
         auto s = need(f.make_SHA256WithDSA_SignatureAlgorithm(k.getPrivateKey()), "make_SHA256WithDSA_SignatureAlgorithm");
         auto v = need(f.make_SHA256WithDSA_VerificationAlgorithm(k.getPublicKey()), "make_SHA256WithDSA_VerificationAlgorithm");
         return "DSA-2048 with SHA-256: " + signs(*s, *v);
       }},
      {"ECDSA signature", [](F f) {
         const VOKKRYKeyPair k = need(f.make_ECDSA_PublicKeyGenAlgorithm(256), "make_ECDSA_PublicKeyGenAlgorithm")->generateKeyPair();
         auto s = need(f.make_ECDSAWithSHA256_SignatureAlgorithm(k.getPrivateKey()), "make_ECDSAWithSHA256_SignatureAlgorithm");
         auto v = need(f.make_ECDSAWithSHA256_VerificationAlgorithm(k.getPublicKey()), "make_ECDSAWithSHA256_VerificationAlgorithm");
         return "P-256 with SHA-256: " + signs(*s, *v);
       }},
      {"Dilithium signature", [](F f) {
         VOKASNDilithiumParms parms;
         VOKKRYUtility::setParam(parms, 3);
         const VOKKRYKeyPair k = need(f.make_Dilithium_PublicKeyGenAlgorithm(parms), "make_Dilithium_PublicKeyGenAlgorithm")->generateKeyPair();
         auto s = need(f.make_DilithiumWithSHA256_SignatureAlgorithm(k.getPrivateKey()), "make_DilithiumWithSHA256_SignatureAlgorithm");
         auto v = need(f.make_DilithiumWithSHA256_VerificationAlgorithm(k.getPublicKey()), "make_DilithiumWithSHA256_VerificationAlgorithm");
         return "mode 3 with SHA-256: " + signs(*s, *v);
       }},
      {"RSA encryption", [](F f) {
         const VOKKRYKeyPair k = need(f.make_RSA_PublicKeyGenAlgorithm(2048), "make_RSA_PublicKeyGenAlgorithm")->generateKeyPair();
         auto e = need(f.make_RSAPKCS_EncryptionAlgorithm(k.getPublicKey()), "make_RSAPKCS_EncryptionAlgorithm");
         auto d = need(f.make_RSAPKCS_DecryptionAlgorithm(k.getPrivateKey()), "make_RSAPKCS_DecryptionAlgorithm");
         const Bytes message = {'a', ' ', 's', 'e', 's', 's', 'i', 'o', 'n', ' ', 'k', 'e', 'y'};
         const VOKBuffer cipher = e->encryptData(view(message));
         expect(bytes(d->decryptData(cipher)) == message, "decryption differs");
         return "PKCS#1 v1.5 with RSA-2048: " + std::to_string(cipher.getLength()) + "-byte ciphertext decrypts back";
       }},
      {"DH agreement", [](F f) {
         VOKASNDHParms group;
         const Bytes groupDer = unhex(kFfdhe2048);
         if (group.read(view(groupDer)) != 0) throw Mismatch("the ffdhe2048 record does not decode");
         auto g = need(f.make_DH_PublicKeyGenAlgorithm(group), "make_DH_PublicKeyGenAlgorithm");
         const VOKKRYKeyPair a = g->generateKeyPair(), b = g->generateKeyPair();
         return "ffdhe2048 (RFC 7919): " + agrees(f, a, b, &VOKKRYAlgorithmFactory::make_DH_PublicKeyComputeAlgorithm, "make_DH_PublicKeyComputeAlgorithm");
       }},
      {"ECDH agreement", [](F f) {
         auto g = need(f.make_ECDHE_PublicKeyGenAlgorithm(256), "make_ECDHE_PublicKeyGenAlgorithm");
         const VOKKRYKeyPair a = g->generateKeyPair(), b = g->generateKeyPair();
         return "P-256: " + agrees(f, a, b, &VOKKRYAlgorithmFactory::make_ECDH_PublicKeyComputeAlgorithm, "make_ECDH_PublicKeyComputeAlgorithm");
       }},
      {"X25519 agreement", [](F f) {
         VOKASNECParameters curve;
         curve.namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_x25519);
         curve.select(0);
         auto g = need(f.make_ECDHE_PublicKeyGenAlgorithm(curve), "make_ECDHE_PublicKeyGenAlgorithm");
         const VOKKRYKeyPair a = g->generateKeyPair(), b = g->generateKeyPair();
         return "keys held in the engine: " + agrees(f, a, b, &VOKKRYAlgorithmFactory::make_ECDH_PublicKeyComputeAlgorithm, "make_ECDH_PublicKeyComputeAlgorithm");
       }},
      {"Kyber", [](F f) {
         VOKASNKyberParms parms;
         VOKKRYUtility::setParam(parms, 3);
         auto receiver = need(f.make_Kyber_KemAlgorithm(parms), "make_Kyber_KemAlgorithm");
         auto sender = need(f.make_Kyber_KemAlgorithm(parms), "make_Kyber_KemAlgorithm");
         const VOKKRYKey pub = receiver->generateKeyPair();
         const VOKKRYKey ciphertext = sender->encapsulate(pub);
         receiver->decapsulate(ciphertext);
         const Bytes sent = bytes(sender->sharedSecret().getKeyBlob()), got = bytes(receiver->sharedSecret().getKeyBlob());
         expect(sent.size() == 32 && sent == got, "the two sides' secrets differ");
         return "mode 3: " + std::to_string(ciphertext.getKeyBlob().getLength()) + "-byte ciphertext, the same 32-byte secret on both sides";
       }},
  };
}

// runFamilies prints one line per family and returns false when a check
// failed (a family the factory does not offer is reported, not failed).
bool runFamilies(F f) {
  bool ok = true;
  for (const Family& family : families()) {
    std::string line;
    try {
      line = "ok: " + family.run(f);
    } catch (const Unavailable& e) {
      line = std::string("not offered: ") + e.what();
    } catch (const Mismatch& e) {
      line = std::string("FAILED: ") + e.what();
      ok = false;
    } catch (const VOKException& e) {
      line = "FAILED: " + e.toString();
      ok = false;
    }
    std::printf("  %-22s %s\n", family.name, line.c_str());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string providerFile = argc > 1 ? argv[1] : kLibDir + "/libvok8kjem_64.so";
  void* library = dlopen(providerFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("cannot load %s: %s\n", providerFile.c_str(), dlerror());
    return 1;
  }
  std::printf("loaded %s\n", providerFile.c_str());
  std::printf("registered providers:");
  for (const VOKString& name : VOKLibraryManager::getLibNames()) std::printf(" %s", name.c_str());
  std::printf("\n");

  VOKLibraryEntry entry = VOKLibraryManager::getLibEntry(VOKString(kRegisteredName));
  if (entry == nullptr) {
    std::printf("no provider registered under \"%s\"\n", kRegisteredName);
    return 1;
  }

  int status = 0;
  try {
    // A standard-mode factory of our own, and the library's cached factory
    // (FIPS mode, or standard mode when the engine cannot run in FIPS mode).
    VOKKRYAttachInfo::JEM standardSettings(false, false, false, 0, 0, 0, false, nullptr, nullptr, false, false);
    std::unique_ptr<VOKKRYAlgorithmFactory> standard(static_cast<VOKKRYAlgorithmFactory*>(entry(&standardSettings)));
    VOKKRYAlgorithmFactory* cached = static_cast<VOKKRYAlgorithmFactory*>(entry(nullptr));
    std::printf("standard factory: %s\n", standard->getInstanceName().c_str());
    std::printf("cached factory:   %s\n", cached->getInstanceName().c_str());

    const std::string engineFile = kLibDir + "/libvok8jems_64.so";
    if (auto check = reinterpret_cast<VersionCheck>(dlsym(library, kVersionCheckSymbol))) {
      for (int fips : {0, 1}) {
        std::printf("engine check (%s mode):\n", fips ? "FIPS" : "standard");
        const std::string report = check(engineFile, kExpectedEngineVersion, fips);
        std::printf("%s", report.c_str());
      }
    } else {
      std::printf("engine check: not built yet\n");
    }

    std::printf("one algorithm of every family, standard factory:\n");
    if (!runFamilies(*standard)) status = 1;
  } catch (const VOKException& e) {
    std::printf("failed: %s\n", e.toString().c_str());
    status = 1;
  }
  dlclose(library);
  return status;
}
