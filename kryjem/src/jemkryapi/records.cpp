// The ASN.1 records the binding decodes and encodes itself.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- ASN.1 key records ----------------------------------------------------------------

namespace {
// The version number of the ECPrivateKey structure. Only VOKASNECPrivateKey presets it.
constexpr long kECPrivateKeyVersion = 1;
}  // namespace

// The private value is marked sensitive whatever securityType the caller passes for the sequence
// around it.
VOKASNDHPrivateKey::VOKASNDHPrivateKey(VOKASNSecurityType securityType)
    : VOKASNSequence(securityType), privateValue(VOKASN_SENSITIVE) {
  add_child(privateValue);
}
VOKASNDHPrivateKey::~VOKASNDHPrivateKey() = default;

// The order of the add_child calls is the order of the fields in the encoded SEQUENCE, here and in
// the records below. Reordering them changes the format.
VOKASNDssParmsBSAFE::VOKASNDssParmsBSAFE(VOKASNSecurityType securityType)
    : VOKASNSequence(securityType) {
  add_child(leadingInteger);
  add_child(p);
  add_child(q);
  add_child(g);
}
VOKASNDssParmsBSAFE::~VOKASNDssParmsBSAFE() = default;

// The public value y comes first here, but after g in the private record, so the two layouts
// cannot stand in for each other.
VOKASNJEMDSAItem::VOKASNJEMDSAItem(VOKASNSecurityType securityType)
    : VOKASNSequence(securityType) {
  add_child(y);
  add_child(p);
  add_child(q);
  add_child(g);
}
VOKASNJEMDSAItem::~VOKASNJEMDSAItem() = default;

// Only x is forced to be sensitive. The version is registered but gets no value here.
VOKASNJEMDSAPrivateItem::VOKASNJEMDSAPrivateItem(VOKASNSecurityType securityType)
    : VOKASNSequence(securityType), x(VOKASN_SENSITIVE) {
  add_child(version);
  add_child(p);
  add_child(q);
  add_child(g);
  add_child(y);
  add_child(x);
}
VOKASNJEMDSAPrivateItem::~VOKASNJEMDSAPrivateItem() = default;

VOKASNDigestInfo::VOKASNDigestInfo(VOKASNSecurityType securityType)
    : VOKASNSequence(securityType) {
  add_child(digestAlgorithm);
  add_child(digest);
}
VOKASNDigestInfo::~VOKASNDigestInfo() = default;

namespace {

// Registers the four children of an ECPrivateKey record, both explicit
// wrappers optional.
template <class Record>
void registerECPrivateKey(Record& r) {
  // Marked optional so that a record lacking the curve parameters or the public key can still be
  // decoded.
  r.parameters.set_optional(true);
  r.publicKey.set_optional(true);
  r.add_child(r.version);
  r.add_child(r.privateKey);
  r.add_child(r.parameters);
  r.add_child(r.publicKey);
}

}  // namespace

// Presets the version, so code that fills in a new record need not set it.
VOKASNECPrivateKey::VOKASNECPrivateKey(VOKASNSecurityType securityType)
    : VOKASNSequence(securityType),
      version(securityType),
      privateKey(VOKASN_SENSITIVE),
      parameters(securityType),
      publicKey(securityType) {
  registerECPrivateKey(*this);
  JEMKRYAPI::checkASN(__LINE__, version.set_value(kECPrivateKeyVersion));
}
VOKASNECPrivateKey::~VOKASNECPrivateKey() = default;

// Same fields as VOKASNECPrivateKey, but the version is not preset: it has to come from decoding
// or from the caller.
VOKASNECPrivateKey_JEM::VOKASNECPrivateKey_JEM(VOKASNSecurityType securityType)
    : VOKASNSequence(securityType),
      version(securityType),
      privateKey(VOKASN_SENSITIVE),
      parameters(securityType),
      publicKey(securityType) {
  registerECPrivateKey(*this);
}
VOKASNECPrivateKey_JEM::~VOKASNECPrivateKey_JEM() = default;

// Encodes one object and decodes the bytes into the other, which lets a value move between
// different classes as long as their DER layouts agree. A failure in either step goes to
// ASN_CHECK.
void jemkryapi_internal::copyByDER(const VOKASNObject& from, VOKASNObject& to) {
  VOKASNBuffer der(VOKASN_ORDINARY);
  ASN_CHECK(VOKASNUtility::getDEREncoding(from, der));
  ASN_CHECK(VOKASNUtility::setDEREncoding(to, der));
}
