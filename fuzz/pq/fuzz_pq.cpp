// Keys, ciphertexts and signed messages from outside, for every ML-KEM and
// ML-DSA parameter set of the engine's post-quantum table (and a refused
// set). Own key pairs are made once per set; each run hands the fuzzer's
// bytes, alone or laid over a genuine value so that near-valid inputs are
// reached, to one entry. Buffers are exactly the set's sizes, so any read or
// write beyond them is seen. Promises checked: decapsulation of an unchanged
// ciphertext gives the encapsulated secret, and of any ciphertext a secret
// (implicit rejection, never a failure); a signed message opens only when it
// is genuine, and then gives the message back; a failed open writes nothing.
#include "fuzz_engine.h"

using namespace vokfuzz;

namespace {

struct Table {
  JEM_PQ_kem_keypair_fn kemKeypair;
  JEM_PQ_kem_enc_fn kemEnc;
  JEM_PQ_kem_dec_fn kemDec;
  JEM_PQ_sign_keypair_fn signKeypair;
  JEM_PQ_sign_fn sign;
  JEM_PQ_sign_open_fn open;
  JEM_PQ_length_fn pkLen, skLen, sigLen;
};

template <typename F>
F entry(void* table, int n) {
  void* p = nullptr;
  std::memcpy(&p, static_cast<unsigned char*>(table) + 8 * n, sizeof p);
  return reinterpret_cast<F>(p);
}

const Table& table() {
  static Table t = [] {
    engine();  // the process-wide generator is the engine's
    void* raw = vok_exp_init();
    check(raw != nullptr);
    Table w{entry<JEM_PQ_kem_keypair_fn>(raw, JEM_PQ_CRYPTO_KEM_KEYPAIR),
            entry<JEM_PQ_kem_enc_fn>(raw, JEM_PQ_CRYPTO_KEM_ENC),
            entry<JEM_PQ_kem_dec_fn>(raw, JEM_PQ_CRYPTO_KEM_DEC),
            entry<JEM_PQ_sign_keypair_fn>(raw, JEM_PQ_CRYPTO_SIGN_KEYPAIR),
            entry<JEM_PQ_sign_fn>(raw, JEM_PQ_CRYPTO_SIGN),
            entry<JEM_PQ_sign_open_fn>(raw, JEM_PQ_CRYPTO_SIGN_OPEN),
            entry<JEM_PQ_length_fn>(raw, JEM_PQ_DILITHIUM_PK_LENGTH),
            entry<JEM_PQ_length_fn>(raw, JEM_PQ_DILITHIUM_SK_LENGTH),
            entry<JEM_PQ_length_fn>(raw, JEM_PQ_DILITHIUM_SIG_LENGTH)};
    check(w.kemKeypair && w.kemEnc && w.kemDec && w.signKeypair && w.sign && w.open && w.pkLen &&
          w.skLen && w.sigLen);
    return w;
  }();
  return t;
}

// ML-KEM sizes of FIPS 203 for k = 2, 3, 4 (modes 2, 3, 4).
struct KemSizes {
  size_t pk, sk, ct;
};
KemSizes kem_sizes(long mode) {
  const size_t k = static_cast<size_t>(mode);
  const size_t du = k == 4 ? 11 : 10, dv = k == 4 ? 5 : 4;
  return {384 * k + 32, 768 * k + 96, 32 * (du * k + dv)};
}

struct KemPair {
  Bytes pk, sk, ct, ss;
};
const KemPair& kem_pair(long mode) {
  static KemPair pairs[3];
  static bool made[3] = {};
  KemPair& p = pairs[mode - 2];
  if (!made[mode - 2]) {
    KemSizes s = kem_sizes(mode);
    p.pk.resize(s.pk);
    p.sk.resize(s.sk);
    p.ct.resize(s.ct);
    p.ss.resize(32);
    check(table().kemKeypair(p.pk.data(), p.sk.data(), mode) == 0);
    check(table().kemEnc(p.ct.data(), p.ss.data(), p.pk.data(), mode) == 0);
    made[mode - 2] = true;
  }
  return p;
}

struct SignPair {
  Bytes pk, sk, sm, msg;
};
const SignPair& sign_pair(int slot, long mode) {
  static SignPair pairs[3];
  static bool made[3] = {};
  SignPair& p = pairs[slot];
  if (!made[slot]) {
    const Table& t = table();
    p.pk.resize(static_cast<size_t>(t.pkLen(static_cast<int>(mode))));
    p.sk.resize(static_cast<size_t>(t.skLen(static_cast<int>(mode))));
    check(!p.pk.empty() && !p.sk.empty());
    check(t.signKeypair(p.pk.data(), p.sk.data(), mode) == 0);
    p.msg = {'m', 's', 'g'};
    p.sm.resize(static_cast<size_t>(t.sigLen(static_cast<int>(mode))) + p.msg.size());
    uint64_t n = p.sm.size();
    check(t.sign(p.sm.data(), &n, p.msg.data(), p.msg.size(), p.sk.data(), mode) == 0 && n == p.sm.size());
    made[slot] = true;
  }
  return p;
}

// shaped gives |n| bytes: the fuzzer's alone, or XORed over |base|.
Bytes shaped(Input& in, const Bytes& base, size_t n, bool over) {
  Bytes fuzz = in.bytes(n);
  if (!over) {
    fuzz.resize(n, 0);
    return fuzz;
  }
  Bytes out = base;
  out.resize(n, 0);
  for (size_t i = 0; i < fuzz.size(); ++i) out[i] ^= fuzz[i];
  return out;
}

void kem(Input& in, long mode, bool over) {
  const Table& t = table();
  const KemPair& own = kem_pair(mode);
  const KemSizes s = kem_sizes(mode);
  switch (in.byte() % 3) {
    case 0: {  // a ciphertext from outside
      Bytes ct = shaped(in, own.ct, s.ct, over);
      Bytes ss(32);
      check(t.kemDec(ss.data(), ct.data(), own.sk.data(), mode) == 0);
      check((ss == own.ss) == (ct == own.ct));
      break;
    }
    case 1: {  // a public key from outside
      Bytes pk = shaped(in, own.pk, s.pk, over);
      Bytes ct(s.ct), ss(32);
      t.kemEnc(ct.data(), ss.data(), pk.data(), mode);
      break;
    }
    default: {  // a secret key from outside
      Bytes sk = shaped(in, own.sk, s.sk, over);
      Bytes ct = shaped(in, own.ct, s.ct, true), ss(32);
      t.kemDec(ss.data(), ct.data(), sk.data(), mode);
      break;
    }
  }
}

void dsa(Input& in, int slot, long mode, bool over) {
  const Table& t = table();
  const SignPair& own = sign_pair(slot, mode);
  switch (in.byte() % 3) {
    case 0: {  // a signed message from outside, of a length of its own
      size_t n = over ? own.sm.size() : in.left();
      Bytes sm = shaped(in, own.sm, n, over);
      Bytes m(sm.size() + 1, 0xee);
      uint64_t mlen = m.size();
      int r = t.open(m.data(), &mlen, sm.data(), sm.size(), own.pk.data(), mode);
      if (r == 0) {
        check(sm == own.sm && mlen == own.msg.size() && Bytes(m.begin(), m.begin() + 3) == own.msg);
      } else {
        check(sm != own.sm);
        for (unsigned char c : m) check(c == 0xee);
      }
      break;
    }
    case 1: {  // a public key from outside
      Bytes pk = shaped(in, own.pk, own.pk.size(), over);
      Bytes m(own.sm.size());
      uint64_t mlen = m.size();
      int r = t.open(m.data(), &mlen, own.sm.data(), own.sm.size(), pk.data(), mode);
      if (pk == own.pk) check(r == 0);
      break;
    }
    default: {  // a secret key from outside
      Bytes sk = shaped(in, own.sk, own.sk.size(), over);
      Bytes sm(own.sm.size());
      uint64_t n = sm.size();
      t.sign(sm.data(), &n, own.msg.data(), own.msg.size(), sk.data(), mode);
      check(n <= sm.size());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  Input in(data, size);
  const uint8_t pick = in.byte();
  const bool over = pick & 0x80;
  const Table& t = table();
  switch (pick % 7) {
    case 0: kem(in, 2, over); break;
    case 1: kem(in, 3, over); break;
    case 2: kem(in, 4, over); break;
    case 3: dsa(in, 0, 2, over); break;
    case 4: dsa(in, 1, 3, over); break;
    case 5: dsa(in, 2, 5, over); break;
    default: {
      // A refused set reads nothing and answers non-zero.
      long mode = 1 + 5 * static_cast<long>(in.byte());
      if (mode == 2 || mode == 3 || mode == 4 || mode == 5) mode = 7;
      unsigned char b[8] = {};
      uint64_t n = sizeof b;
      check(t.kemDec(b, b, b, mode) != 0 && t.open(b, &n, b, sizeof b, b, mode) != 0);
      check(t.pkLen(static_cast<int>(mode)) == 0);
      break;
    }
  }
  return 0;
}
