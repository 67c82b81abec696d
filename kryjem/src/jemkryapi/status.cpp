// Status records, status and error texts, and the binding's exceptions.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

namespace {

constexpr size_t kErrorBufferSize = 512;
// The counter is lowered before it is tested, so at most nine error texts are joined; the tenth
// code ends the loop unprinted.
constexpr int kErrorBudget = 10;
// The pre-filled state of a status record. Minor code 10 is the position of JEM_NOT_INITIALIZED in
// the name list below.
constexpr int kStatusNotInitializedMajor = -2;
constexpr int kStatusNotInitializedMinor = 10;
constexpr const char* kStatusNotInitializedText = "JEM is not initialized";
// The engine's failure code is -2 seen as an unsigned long, which is why errorText must test for
// it before its general test for negative codes.
constexpr unsigned long kJemFailureCode = static_cast<unsigned long>(-2L);

struct AttributeName {
  int32_t id;
  const char* name;
};

// The end mark is the null name. The id cannot serve for that, since 0 is also the id of the first
// real row.
const AttributeName s_attributeNames[] = {
    {0, "JEM_FIPS_APPROVED_MODE"}, {1, "JEM_INSTALL_PATH"},
    {2, "JEM_VERSION"},            {9, "JEM_RANDOM_GENERATOR"},
    {10, "JEM_SEED_GENERATOR"},    {14, "JEM_CPU_CAPABILITY_MASK"},
    {15, "JEM_RNG_INSTANCES"},     {16, "JEM_RNG_TUNER"},
    {52, "VOK_JEM_ACTIVE_LIBS"},   {0, nullptr},
};

// The position in the list is the minor code: 0 is JEM_NULL_PARAMETER and 3 is
// JEM_LIBRARY_NOT_FOUND. Inserting or reordering entries would mislabel the codes after them.
const char* const s_minorCodeNames[] = {
    "JEM_NULL_PARAMETER",       "JEM_UNSUPPORTED_VALUE_ID",
    "JEM_UNSUPPORTED_VALUE",    "JEM_LIBRARY_NOT_FOUND",
    "JEM_LIBRARY_VERIFICATION_FAILED", "JEM_INCOMPATIBLE_LIBRARY",
    "JEM_INVALID_STATE",        "JEM_VALUE_NOT_SET",
    "JEM_VALUE_TRUNCATED",      "JEM_INVALID_PARAMETER",
    "JEM_NOT_INITIALIZED",      "JEM_DISABLED",
    "JEM_MEMORY_FUNCTIONS",     "JEM_MUTEX_ERROR",
    "JEM_UNABLE_TO_SET",        "JEM_NOT_ENOUGH_MEMORY",
};

// One comparison covers both ends: the list has 16 entries, so 16 is out of range, and -1 turns
// into a huge unsigned index and gives "Unknown" too.
const char* minorCodeName(int minRC) {
  unsigned index = static_cast<unsigned>(minRC);
  if (index >= sizeof(s_minorCodeNames) / sizeof(s_minorCodeNames[0])) return "Unknown";
  return s_minorCodeNames[index];
}

}  // namespace

// Drops the line when no trace object is set or the level is off. The caller has built the text by
// then, so costly texts are worth guarding with jemkryTraceEnabled first.
void jemkryTraceLine(unsigned level, int line, const VOKString& text) {
  VOKTrace* t = VOKTrace::s_defaultTracePtr;
  if (t == nullptr || !t->isActive(kJEMKRYTraceComponent, level)) return;
  t->write(kJEMKRYTraceComponent, level, kJEMKRYSourceFile, line, text.view());
}

// Makes the record read as a failure until the engine writes to it: the major code is -2, neither
// 0 nor a warning. The wrappers below call it first, so a result left from an earlier call cannot
// be mistaken for the new one.
void initJEMStatus(JEMStatus* status) {
  std::memset(status, 0, sizeof(*status));
  status->majRC = kStatusNotInitializedMajor;
  status->minRC = kStatusNotInitializedMinor;
  std::memcpy(status->description, kStatusNotInitializedText,
              std::strlen(kStatusNotInitializedText) + 1);
}

// Used for trace lines, so an unknown id yields "?" and not a null pointer.
const char* attributeName(int id) {
  for (const AttributeName* a = s_attributeNames; a->name != nullptr; ++a) {
    if (a->id == id) return a->name;
  }
  return "?";
}

// ---- Errors

void JEMKRYAPI::throwError(int line, int code, const VOKString& message) {
  throw VOKJEMException(kJEMKRYSourceFile, line, code, message);
}

// Reads the error text through this handle's context before building the exception, so call it
// right after the failing engine call, while the queue still describes that failure.
void JEMKRYAPI::throwEngineError(int line, int code, const char* function, int rc) const {
  VOKString text = getErrorString();
  throw VOKJEMException(kJEMKRYSourceFile, line, code, VOKString(function), rc, text);
}

// Needs no handle: the caller supplies the text. startUp relies on this, as it can fail before a
// context exists.
void JEMKRYAPI::throwEngineError(int line, int code, const VOKString& function, int rc,
                                 const VOKString& text) {
  throw VOKJEMException(kJEMKRYSourceFile, line, code, function, rc, text);
}

// For places where an engine failure must not interrupt the caller. It builds the same exception
// as throwEngineError but traces it, and swallows anything thrown on the way.
void JEMKRYAPI::traceEngineError(int line, int code, const char* function, int rc) const {
  try {
    VOKString text = getErrorString();
    VOKJEMException e(kJEMKRYSourceFile, line, code, VOKString(function), rc, text);
    e.trace(kJEMKRYTraceComponent);
  } catch (...) {
  }
}

void JEMKRYAPI::checkASN(int line, int rc) {
  if (rc != 0) throw VOKASNException(kJEMKRYSourceFile, line, rc, VOKString(""));
}

VOKString JEMKRYAPIAttrs::toString(JEM_CTX* ctx, const JEMStatus& status) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::toString");
  return statusText(ctx, status, true);
}

// Starts from the record's own description and appends the kind of error with its detail; for
// success the description is replaced by JEM_OK. The traced flag chooses whether reading the error
// queue may write trace lines.
VOKString JEMKRYAPIAttrs::statusText(JEM_CTX* ctx, const JEMStatus& status, bool traced) {
  VOKString result = boundedText(status.description, sizeof(status.description));
  // The cast sends negative major codes to the default case. An untouched record therefore reads
  // "JEM is not initialized Unknown majRC".
  switch (static_cast<unsigned>(status.majRC)) {
    case 0:
      result = VOKString("JEM_OK");
      break;
    case 1:
      result += VOKString("JEM_WARNING=");
      result += VOKString(minorCodeName(status.minRC));
      break;
    case 2:
      result += VOKString("JEM_ERROR=");
      result += VOKString(minorCodeName(status.minRC));
      break;
    case 3:
      result += VOKString(" JEM_OPENSSL_ERROR=");
      // With a null context either call gives an empty string, so the text ends after the equals
      // sign.
      result += traced ? getErrorString(ctx) : errorText(ctx, false);
      break;
    case 4:
      result += VOKString(" JEM_OS_ERROR=");
      result += decimal(status.minRC);
      break;
    default:
      result += VOKString(" Unknown majRC");
      break;
  }
  return result;
}

VOKString JEMKRYAPIAttrs::getErrorString(JEM_CTX* ctx) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::getErrorString");
  return errorText(ctx, true);
}

// Fetches codes from the engine until it returns 0, joining their texts with two leading spaces
// each. The failure code, a negative code or the exhausted budget ends the loop early. Codes
// fetched here are used up, as with OpenSSL's queue, so a second call does not repeat them.
VOKString JEMKRYAPIAttrs::errorText(JEM_CTX* ctx, bool traced) {
  VOKString result("");
  if (ctx == nullptr) return result;
  std::unique_ptr<char[]> buffer(new char[kErrorBufferSize]());
  int budget = kErrorBudget;
  for (;;) {
    unsigned long code = JEM_ERR_get_error(ctx);
    if (code == 0) break;
    if (--budget == 0) {
      if (traced) {
        jemkryTraceLine(kJEMKRYTraceInfo, __LINE__,
                        VOKString("JEM error to string error count reached"));
      }
      break;
    }
    if (code == kJemFailureCode) {
      result += VOKString("  JEM_FAILURE: ");
      // This code has no text of its own in the queue, so the description is taken from a fresh
      // status record, with a note when the FIPS bit is set.
      JEMStatus status;
      JEM_GetStatus(ctx, &status);
      if (status.mode & kFipsModeBit) result += VOKString(" in FIPS mode: ");
      result += boundedText(status.description, sizeof(status.description));
      break;
    }
    // Other codes with the top bit set are printed as a plain number and not passed to the
    // engine's text function.
    if (static_cast<long long>(code) < 0) {
      result += VOKString("  JEM UNKNOWN ERROR: ");
      result += VOKUtility::numToString(static_cast<unsigned long long>(code));
      break;
    }
    result += VOKString("  ");
    // The text is read through the returned pointer and cut at the buffer size.
    const char* text = JEM_ERR_error_string(ctx, code, buffer.get());
    result += boundedText(text, kErrorBufferSize);
  }
  return result;
}

VOKString JEMKRYAPI::toString(const JEMStatus& status) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::toString");
  return JEMKRYAPIAttrs::toString(getContext(), status);
}

VOKString JEMKRYAPI::getErrorString() const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::getErrorString");
  return JEMKRYAPIAttrs::getErrorString(getContext());
}

// ---- Status-record wrappers

int JEMKRYAPIAttrs::JEM_GetStatus(JEM_CTX* ctx, JEMStatus* status) {
  initJEMStatus(status);
  return ::JEM_GetStatus(ctx, status);
}

JEM_CTX* JEMKRYAPIAttrs::JEM_Init(JEMStatus* status, const char* path) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::JEM_Init");
  VOKString line("(status, ");
  line += boundedText(path, kPathBufferSize);
  line += VOKString(")");
  jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, line);
  initJEMStatus(status);
  return ::JEM_Init(status, path);
}

// Traces the name and value, resets the record, then calls the engine. Success must be read from
// status, as startUp does.
int JEMKRYAPIAttrs::JEM_SetValue(JEM_CTX* ctx, JEMStatus* status, int id, const void* value) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::JEM_SetValue");
  if (jemkryTraceEnabled(kJEMKRYTraceInfo)) {
    jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, VOKString(attributeName(id)));
    if (value != nullptr) {
      // These two ids carry a 32-bit integer, the others are read as text. A new integer setting
      // has to be added here, or its bytes would be traced as a string.
      if (id == kAttrRngInstances || id == kAttrActiveLibs) {
        jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, decimal(*static_cast<const int32_t*>(value)));
      } else {
        jemkryTraceLine(kJEMKRYTraceInfo, __LINE__,
                        boundedText(static_cast<const char*>(value), kValueBufferSize));
      }
    }
  }
  initJEMStatus(status);
  return ::JEM_SetValue(ctx, status, id, value);
}

// Text form of the read. The value is traced just when the engine reports success, and an empty or
// missing buffer shows as "default".
int JEMKRYAPIAttrs::JEM_GetValue(JEM_CTX* ctx, JEMStatus* status, int id, char* buffer,
                                 int length) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::JEM_GetValue");
  jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, VOKString(attributeName(id)));
  initJEMStatus(status);
  int rc = ::JEM_GetValue(ctx, status, id, buffer, length);
  if (status->majRC == 0 && jemkryTraceEnabled(kJEMKRYTraceInfo)) {
    VOKString value("default");
    if (buffer != nullptr && length > 0 && buffer[0] != '\0') {
      value = boundedText(buffer, static_cast<size_t>(length));
    }
    jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, value);
  }
  return rc;
}

// Integer form, chosen by the type of the value pointer; length is the size of the integer in
// bytes, as traceAttributes passes it.
int JEMKRYAPIAttrs::JEM_GetValue(JEM_CTX* ctx, JEMStatus* status, int id, int* value,
                                 int length) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::JEM_GetValue");
  jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, VOKString(attributeName(id)));
  initJEMStatus(status);
  int rc = ::JEM_GetValue(ctx, status, id, value, length);
  if (status->majRC == 0) {
    jemkryTraceLine(kJEMKRYTraceInfo, __LINE__,
                    value != nullptr ? decimal(*value) : VOKString("default"));
  }
  return rc;
}

int JEMKRYAPIAttrs::JEM_Attach(JEM_CTX* ctx, JEMStatus* status) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::JEM_Attach");
  initJEMStatus(status);
  return ::JEM_Attach(ctx, status);
}

// Resets the record first, so a caller may pass one it has not set up, as destroy does.
int JEMKRYAPIAttrs::JEM_Cleanup(JEM_CTX* ctx, JEMStatus* status) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::JEM_Cleanup");
  initJEMStatus(status);
  return ::JEM_Cleanup(ctx, status);
}
