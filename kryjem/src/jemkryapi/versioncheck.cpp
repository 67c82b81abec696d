// The engine version check.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- Engine version check -----------------------------------------------------------------

namespace {

constexpr int kInstallDirCapacity = 1024;
constexpr int kValueCapacity = 256;

// A cleared status record for one engine call of the check.
JEMStatus clearedStatus() {
  JEMStatus status;
  std::memset(&status, 0, sizeof(status));
  return status;
}

// The text an engine wrote into one of the check's buffers, read with a bound.
std::string boundedValue(const char* buffer) {
  return std::string(buffer, strnlen(buffer, kValueCapacity));
}

// The 256-byte buffers of the check, from the host's heap.
struct CheckBuffer {
  char* data;
  CheckBuffer() : data(static_cast<char*>(vok_malloc(kValueCapacity))) {
    if (data == nullptr) throw std::bad_alloc();
    std::memset(data, 0, kValueCapacity);
  }
  ~CheckBuffer() { vok_free(data); }
  CheckBuffer(const CheckBuffer&) = delete;
  CheckBuffer& operator=(const CheckBuffer&) = delete;
};

// The check's engine context: cleaned up when the owner goes, on every path,
// unless it was handed on first.
class CheckContext {
 public:
  explicit CheckContext(JEM_CTX* ctx = nullptr) : ctx_(ctx) {}
  ~CheckContext() {
    if (ctx_ == nullptr) return;
    JEMStatus cleanup = clearedStatus();
    ::JEM_Cleanup(ctx_, &cleanup);
  }
  CheckContext(const CheckContext&) = delete;
  CheckContext& operator=(const CheckContext&) = delete;
  JEM_CTX* get() const { return ctx_; }
  // adopt takes |ctx| over (the owner holds none before) and returns it.
  JEM_CTX* adopt(JEM_CTX* ctx) {
    ctx_ = ctx;
    return ctx;
  }
  JEM_CTX* release() {
    JEM_CTX* ctx = ctx_;
    ctx_ = nullptr;
    return ctx;
  }

 private:
  JEM_CTX* ctx_;
};

}  // namespace

JEM_CTX* JEMKRYAPI::attachJemFromPath(const std::string& libraryPath, bool fips) {
  std::string directory(kInstallDirCapacity, '\0');
  const int n = vokjems_path(directory.data(), kInstallDirCapacity);
  if (n >= 0 && n < kInstallDirCapacity) directory.resize(static_cast<size_t>(n));
  if (n == 0 && !libraryPath.empty()) {
    size_t cut = libraryPath.rfind('/');
    if (cut == std::string::npos) cut = libraryPath.rfind('\\');
    directory = cut == std::string::npos ? std::string() : libraryPath.substr(0, cut);
  }
  const std::string attempted = std::string("\nAttempted fips: ") + (fips ? "1" : "0");

  JEMStatus status = clearedStatus();
  // A context the engine made is the engine's to release, whatever ends the
  // attach: a failure, or an exception while its text is built.
  CheckContext ctx(::JEM_Init(&status, directory.c_str()));
  if (ctx.get() == nullptr) {
    throw VOKException(kJEMKRYSourceFile, __LINE__, 571011,
                       VOKString("Failed to JEM_Init from: " + libraryPath + attempted));
  }
  if (status.majRC != 0) return nullptr;
  status = clearedStatus();
  ::JEM_SetValue(ctx.get(), &status, JEM_FIPS_APPROVED_MODE, fips ? "on" : "off");
  if (status.majRC != 0) {
    throw VOKException(kJEMKRYSourceFile, __LINE__, 571011,
                       VOKString("Unable to set a FIPS context from: " + libraryPath + attempted));
  }
  status = clearedStatus();
  ::JEM_Attach(ctx.get(), &status);
  // A warning (majRC 1) still leaves an attached context, as at start-up.
  if (status.majRC == 0 || status.majRC == 1) return ctx.release();
  VOKString text = JEMKRYAPIAttrs::statusText(ctx.get(), status, false);
  throw VOKException(kJEMKRYSourceFile, __LINE__, 571011,
                     VOKString("Failed to JEM_attach: " + text.str() +
                               "\nThis may mean valid JEM library is not accessable in " +
                               libraryPath));
}

std::string JEMKRYAPI::vokVerCheckJem(std::string libraryPath, std::string expectedVersion,
                                      int fips) {
  JEMStatus status = clearedStatus();
  std::ostringstream report;
  CheckBuffer value;
  CheckBuffer version;
  // Cleaned up on every path, an exception that is not a VOKException too.
  CheckContext owner;
  JEM_CTX* ctx = nullptr;

  // query reads one attribute into |buffer|; a non-zero answer ends the check.
  auto query = [&](int id, const char* name, char* buffer) {
    const int rc = ::JEM_GetValue(ctx, &status, id, buffer, kValueCapacity);
    if (rc != 0) {
      std::ostringstream message;
      message << "JEM_GetValue() for " << name << " returned " << rc;
      throw VOKException(kJEMKRYSourceFile, __LINE__, 571015, VOKString(message.str()));
    }
  };

  try {
    ctx = owner.adopt(attachJemFromPath(libraryPath, fips != 0));
    query(JEM_FIPS_APPROVED_MODE, "JEM_FIPS_APPROVED_MODE", value.data);
    const std::string mode = boundedValue(value.data);
    report << "JEM_FIPS_APPROVED_MODE: " << mode << "\n";
    if (fips != 0 && mode != "on") report << "ERROR: Unable to load FIPS.\n";
    if (fips == 0 && mode != "off") report << "ERROR: Unable to load Non-FIPS.\n";
    query(JEM_INSTALL_PATH, "JEM_INSTALL_PATH", value.data);
    report << "JEM_INSTALL_PATH: " << boundedValue(value.data) << "\n";
    query(JEM_VERSION, "JEM_VERSION", version.data);
    const std::string versionText = boundedValue(version.data);
    report << "JEM_VERSION: " << versionText << "\n";
    query(JEM_ENTROPY_ESTIMATE, "JEM_ENTROPY_ESTIMATE", value.data);
    report << "JEM_ENTROPY_ESTIMATE: " << static_cast<int>(static_cast<int8_t>(value.data[0]))
           << "\n";
    if (expectedVersion != versionText) {
      report << "ERROR: The version from the JEM API (" << versionText
             << ") does not match the version expected by the Plix library (" << expectedVersion
             << ").\n";
    }
  } catch (const VOKException& e) {
    report << "Exception occured: " << e.getMessage() << "\n";
  }
  return report.str();
}
