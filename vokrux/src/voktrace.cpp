// voktrace.cpp: the trace object: text output to a file or standard error, and
// in-memory records for tests.
#include "voktrace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

// The default trace object is constant-initialised and trivially destructible, so it is
// usable before any dynamic initialiser runs and after every destructor has run.
constinit VOKTrace VOKTrace::s_defaultTrace;

VOKTrace* const VOKTrace::s_defaultTracePtr = &VOKTrace::s_defaultTrace;

struct VOKTrace::Sink {
  std::mutex mutex;
  FILE* out = nullptr;
  bool ownsOut = false;
  bool capture = false;
  std::vector<VOKTraceRecord> records;

  void closeOut() {
    if (out && ownsOut) std::fclose(out);
    out = nullptr;
    ownsOut = false;
  }
};

// The sink is made on first use and never destroyed (see s_defaultTrace).
VOKTrace::Sink& VOKTrace::sink() const {
  Sink* s = m_sink.load(std::memory_order_acquire);
  if (s) return *s;
  Sink* fresh = new Sink;
  if (m_sink.compare_exchange_strong(s, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;
  return *s;
}

void VOKTrace::updateGate() noexcept {
  while (m_settingsLock.test_and_set(std::memory_order_acquire)) {
  }
  const uint64_t components = m_enabled.load(std::memory_order_relaxed) ? m_componentMask.load(std::memory_order_relaxed) : 0;
  m_gate.store((uint64_t{m_levelMask.load(std::memory_order_relaxed)} << 32) | components, std::memory_order_relaxed);
  m_settingsLock.clear(std::memory_order_release);
}

void VOKTrace::setEnabled(bool enabled) noexcept {
  m_enabled.store(enabled, std::memory_order_relaxed);
  updateGate();
}

void VOKTrace::setComponentMask(unsigned int mask) noexcept {
  m_componentMask.store(mask, std::memory_order_relaxed);
  updateGate();
}

void VOKTrace::setLevelMask(unsigned int mask) noexcept {
  m_levelMask.store(mask, std::memory_order_relaxed);
  updateGate();
}

void VOKTrace::write(unsigned int component, unsigned int level, const char* sourceFile, int line,
                     std::string_view text) noexcept {
  if (!isActive(component, level)) return;
  try {
    Sink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    const char* file = sourceFile ? sourceFile : "";
    if (s.out) {
      std::fprintf(s.out, "[%d] %08x %08x %s:%d %.*s\n", static_cast<int>(::getpid()), component, level, file, line,
                   static_cast<int>(text.size()), text.data());
      std::fflush(s.out);
    }
    if (s.capture) s.records.push_back(VOKTraceRecord{component, level, file, line, std::string(text)});
  } catch (...) {
    // A record that cannot be stored is dropped; tracing never fails its caller.
  }
}

bool VOKTrace::setOutputFile(const char* path) noexcept {
  if (!path) {
    setOutputNone();
    return true;
  }
  if (std::strcmp(path, "stderr") == 0) {
    setOutputStderr();
    return true;
  }
  FILE* f = std::fopen(path, "a");
  if (!f) return false;
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.closeOut();
  s.out = f;
  s.ownsOut = true;
  return true;
}

void VOKTrace::setOutputStderr() noexcept {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.closeOut();
  s.out = stderr;
}

void VOKTrace::setOutputNone() noexcept {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.closeOut();
}

void VOKTrace::setCapture(bool capture) noexcept {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.capture = capture;
}

bool VOKTrace::isCapturing() const noexcept {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.capture;
}

std::vector<VOKTraceRecord> VOKTrace::getRecords() const {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.records;
}

void VOKTrace::clearRecords() noexcept {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.records.clear();
}

namespace {
std::optional<unsigned int> parseMask(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno || *end != '\0' || v > 0xffffffffULL || text[0] == '-') return std::nullopt;
  return static_cast<unsigned int>(v);
}
}  // namespace

bool VOKTrace::configure(const char* settings) noexcept {
  if (!settings) return false;
  try {
    std::optional<std::string> file;
    std::optional<unsigned int> components, levels;
    bool memory = false, any = false;
    std::string all(settings);
    size_t pos = 0;
    while (pos <= all.size()) {
      size_t comma = all.find(',', pos);
      if (comma == std::string::npos) comma = all.size();
      std::string item = all.substr(pos, comma - pos);
      pos = comma + 1;
      if (item.empty()) continue;
      any = true;
      size_t eq = item.find('=');
      std::string key = item.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
      if (key == "memory" && eq == std::string::npos) {
        memory = true;
      } else if (key == "file" && !value.empty()) {
        file = value;
      } else if (key == "components") {
        if (!(components = parseMask(value))) return false;
      } else if (key == "levels") {
        if (!(levels = parseMask(value))) return false;
      } else {
        return false;
      }
    }
    if (!any) return false;
    if (file && !setOutputFile(file->c_str())) return false;
    if (memory) setCapture(true);
    if (components) setComponentMask(*components);
    if (levels) setLevelMask(*levels);
    setEnabled(true);
    return true;
  } catch (...) {
    return false;
  }
}
