// jemkryencodealgorithm.cpp: base64 encoding through the engine binding.
#include "jemkryencodealgorithm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "vokexception.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/jemkryencodealgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kUnsupportedError = 572006;
constexpr int kEncodingError = 572019;
constexpr int kBase64 = 0;
// The engine ends every 64 characters with a line feed; the bound adds one
// byte per line, a group of 4 for a partial group and 2 spare bytes.
constexpr uint64_t kLineLength = 64;
constexpr uint64_t kFinalSpare = 2;
constexpr unsigned char kLineFeed = 0x0A;

#define ENCODE_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

// workBuffer returns an empty plain buffer of |capacity| bytes; a capacity
// that does not fit a buffer length is refused before the engine writes.
std::unique_ptr<VOKASNBuffer> workBuffer(int line, uint64_t capacity) {
  if (capacity > UINT32_MAX) throw VOKJEMException(kSourceFile, line, kEncodingError, VOKString("Input too large"));
  return std::make_unique<VOKASNBuffer>(static_cast<unsigned int>(capacity), VOKASN_ORDINARY);
}

// removeLineFeeds drops the byte after every 64 characters (the engine's
// line feeds) in one pass, moving each line down to close the gaps.
void removeLineFeeds(VOKASNBuffer& text) {
  const uint64_t stride = kLineLength + 1;
  uint64_t kept = 0;
  for (uint64_t line = 0; line < text.length; line += stride) {
    const uint64_t n = std::min<uint64_t>(kLineLength, text.length - line);
    std::memmove(text.data + kept, text.data + line, n);
    kept += n;
  }
  text.length = static_cast<unsigned int>(kept);
}

}  // namespace

JEMKRYEncodeAlgorithm::JEMKRYEncodeAlgorithm(const JEMKRYAPI& api, int encoding)
    : m_api(api), m_encoding(encoding), m_context(nullptr) {
  ENCODE_TRACE_SCOPE("JEMKRYEncodeAlgorithm::ctor");
  m_context = api.createEncodeContext();
}

JEMKRYEncodeAlgorithm::~JEMKRYEncodeAlgorithm() {
  ENCODE_TRACE_SCOPE("JEMKRYEncodeAlgorithm::dtor");
  m_api.destroyEncodeContext(m_context);
}

bool JEMKRYEncodeAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYEncodeAlgorithm::isKindOf(name);
}

VOKString JEMKRYEncodeAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYEncodeAlgorithm::getClassName() { return VOKString("JEMKRYEncodeAlgorithm"); }

size_t JEMKRYEncodeAlgorithm::getMaxOutputSize(size_t n) {
  ENCODE_TRACE_SCOPE("JEMKRYEncodeAlgorithm::getMaxOutputSize");
  if (m_encoding != kBase64) throw VOKJEMException(kSourceFile, __LINE__, kUnsupportedError, VOKString());
  const uint64_t groups = 4 * (static_cast<uint64_t>(n) / 3) + 4;
  return groups + groups / kLineLength + kFinalSpare + m_carry;
}

VOKBuffer JEMKRYEncodeAlgorithm::encodeData(const VOKASNCBuffer& data) {
  ENCODE_TRACE_SCOPE("JEMKRYEncodeAlgorithm::encodeData");
  encodeDataInit();
  VOKBuffer text = encodeDataUpdate(data);
  VOKBuffer rest = encodeDataFinal();
  if (text.get().append(rest.view()) != 0)
    throw VOKJEMException(kSourceFile, __LINE__, kEncodingError, VOKString("Input too large"));
  return text;
}

void JEMKRYEncodeAlgorithm::encodeDataInit() {
  ENCODE_TRACE_SCOPE("JEMKRYEncodeAlgorithm::encodeDataInit");
  m_api.encodeInit(m_context);
  m_carry = 0;
  m_finished = false;
  m_started = true;
}

VOKBuffer JEMKRYEncodeAlgorithm::encodeDataUpdate(const VOKASNCBuffer& data) {
  ENCODE_TRACE_SCOPE("JEMKRYEncodeAlgorithm::encodeDataUpdate");
  // An object never initialised starts a text as a finished one does, so the
  // engine never works on a context it has not set up.
  if (m_finished || !m_started) encodeDataInit();
  const uint64_t bound = getMaxOutputSize(data.length);
  std::unique_ptr<VOKASNBuffer> text = workBuffer(__LINE__, bound);
  m_api.encodeUpdate(m_context, *text, data);
  removeLineFeeds(*text);
  // The room kept is what the engine's bytes still held can become, not the
  // room this Update left unused: that would grow with every Update until a
  // long stream of small ones no longer fitted a buffer length.
  m_carry = m_api.encodeHeldRoom(m_context);
  return VOKBuffer(std::move(text));
}

VOKBuffer JEMKRYEncodeAlgorithm::encodeDataFinal() {
  ENCODE_TRACE_SCOPE("JEMKRYEncodeAlgorithm::encodeDataFinal");
  if (!m_started) encodeDataInit();
  std::unique_ptr<VOKASNBuffer> text = workBuffer(__LINE__, m_carry + kFinalSpare);
  m_api.encodeFinal(m_context, *text);
  m_finished = true;
  removeLineFeeds(*text);
  if (text->length != 0 && text->data[text->length - 1] == kLineFeed) --text->length;
  return VOKBuffer(std::move(text));
}
