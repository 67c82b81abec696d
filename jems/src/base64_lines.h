// base64_lines.h: the base64 coder (RFC 4648, standard alphabet, "="
// padding) behind the engine's contexts: the encoder of 64-character lines
// and the decoder of runs of whole groups, apart from the context that
// buffers input between calls. No table is indexed by the data: the encoded
// bytes are often key material.
#ifndef VOK_JEMS_BASE64_LINES_H
#define VOK_JEMS_BASE64_LINES_H

#include <cstddef>

namespace jem {

constexpr int kB64LineInput = 48;  // bytes per 64-character line
constexpr int kB64LineChars = 64;

// b64_encode_block writes the base64 of |n| (1..48) bytes, padded, and
// returns the number of characters written (no line feed).
int b64_encode_block(unsigned char* out, const unsigned char* in, int n);

// b64_encode_lines writes |lines| whole lines: each 48 bytes of |in| become
// 64 characters and a line feed, 65 bytes at |out| per line. It reads no
// byte past the last line and writes none past the last line feed. It uses
// 256-bit vectors where the processor has them.
void b64_encode_lines(unsigned char* out, const unsigned char* in, size_t lines);

// The two forms b64_encode_lines chooses from, for the tests. The vector
// form must only be called where cpu_has_avx2() holds.
void b64_encode_lines_portable(unsigned char* out, const unsigned char* in, size_t lines);
void b64_encode_lines_avx2(unsigned char* out, const unsigned char* in, size_t lines);

// b64_decode_run decodes the whole groups of four alphabet characters at the
// start of the |n| characters at |in|, stepping over a space, tab, carriage
// return or line feed that stands between two groups. It stops before the
// first group holding any other character ("=" included) and before a last
// group of fewer than four characters, leaving those to the caller's
// character-by-character reading. It returns the number of characters
// consumed and sets |*written| to the bytes written at |out|, three per
// group; it reads no byte past |n| and writes none past |*written|. It uses
// 256-bit vectors where the processor has them.
size_t b64_decode_run(unsigned char* out, const unsigned char* in, size_t n, size_t* written);

// The two forms b64_decode_run chooses from, for the tests. The vector form
// must only be called where cpu_has_avx2() holds.
size_t b64_decode_run_portable(unsigned char* out, const unsigned char* in, size_t n, size_t* written);
size_t b64_decode_run_avx2(unsigned char* out, const unsigned char* in, size_t n, size_t* written);

}  // namespace jem

#endif  // VOK_JEMS_BASE64_LINES_H
