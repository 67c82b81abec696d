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
  JEM_CTX* ctx = ::JEM_Init(&status, directory.c_str());
  if (ctx == nullptr) {
    throw VOKException(kJEMKRYSourceFile, __LINE__, 571011,
                       VOKString("Failed to JEM_Init from: " + libraryPath + attempted));
  }
  if (status.majRC != 0) {
    // A context the engine made is the engine's to release.
    JEMStatus cleanup = clearedStatus();
    ::JEM_Cleanup(ctx, &cleanup);
    return nullptr;
  }
  status = clearedStatus();
  ::JEM_SetValue(ctx, &status, JEM_FIPS_APPROVED_MODE, fips ? "on" : "off");
  if (status.majRC != 0) {
    JEMStatus cleanup = clearedStatus();
    ::JEM_Cleanup(ctx, &cleanup);
    throw VOKException(kJEMKRYSourceFile, __LINE__, 571011,
                       VOKString("Unable to set a FIPS context from: " + libraryPath + attempted));
  }
  status = clearedStatus();
  ::JEM_Attach(ctx, &status);
  // A warning (majRC 1) still leaves an attached context, as at start-up.
  if (status.majRC == 0 || status.majRC == 1) return ctx;
  VOKString text = JEMKRYAPIAttrs::statusText(ctx, status, false);
  JEMStatus cleanup = clearedStatus();
  ::JEM_Cleanup(ctx, &cleanup);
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
    ctx = attachJemFromPath(libraryPath, fips != 0);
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
  if (ctx != nullptr) {
    JEMStatus cleanup = clearedStatus();
    ::JEM_Cleanup(ctx, &cleanup);
  }
  return report.str();
}
