// voktrace.h: the host's trace object. Providers write records through the default
// object (VOKTrace::s_defaultTracePtr); a record is kept only while tracing is enabled
// and both its component and its level match the masks.
#ifndef VOK_VOKRUX_VOKTRACE_H
#define VOK_VOKRUX_VOKTRACE_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vokstring.h"

// Levels the host and providers use. Components are chosen by each library (the
// cryptographic provider uses 0x1000, its load-time records 0x1).
constexpr unsigned int VOK_TRACE_INFO = 0x1;
constexpr unsigned int VOK_TRACE_ERROR = 0x2;
constexpr unsigned int VOK_TRACE_WARNING = 0x4;
constexpr unsigned int VOK_TRACE_EXIT = 0x40000000;
constexpr unsigned int VOK_TRACE_ENTRY = 0x80000000;

// One trace record, as kept in memory.
struct VOKTraceRecord {
  unsigned int component;
  unsigned int level;
  std::string sourceFile;
  int line;
  std::string text;
};

// VOKTrace is thread-safe. The masks and the switch are atomics, so isActive costs two
// relaxed loads; check it (or use VOK_TRACE) before building a record's text.
//
// Configuration: at start-up the host reads the environment variable VOK_TRACE, a
// comma-separated list of settings, before any provider is loaded:
//   file=PATH        append records to PATH ("stderr" writes to standard error)
//   memory           keep records in memory (for tests)
//   components=MASK  component mask (decimal, or hexadecimal with 0x)
//   levels=MASK      level mask
// Any setting enables tracing; masks default to all bits. An empty or absent variable
// leaves tracing disabled.
class VOKTrace {
 public:
  // The process-wide trace object. It is never destroyed, so it may be used from any
  // static constructor or destructor. The pointer never changes: trace scopes read the
  // object itself, with no pointer to load and test.
  static VOKTrace s_defaultTrace;
  static VOKTrace* const s_defaultTracePtr;

  constexpr VOKTrace() noexcept = default;
  VOKTrace(const VOKTrace&) = delete;
  VOKTrace& operator=(const VOKTrace&) = delete;

  // isActive returns true when a record of |component| and |level| would be written.
  bool isActive(unsigned int component, unsigned int level) const noexcept {
    // One load: a scope whose component or level is masked out costs no more.
    const uint64_t gate = m_gate.load(std::memory_order_relaxed);
    return (static_cast<uint32_t>(gate) & component) != 0 && (static_cast<uint32_t>(gate >> 32) & level) != 0;
  }

  // write records |text| when isActive(component, level); otherwise it does nothing.
  // It never throws: a record that cannot be written is dropped.
  void write(unsigned int component, unsigned int level, const char* sourceFile, int line,
             std::string_view text) noexcept;

  void setEnabled(bool enabled) noexcept;
  bool isEnabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }
  void setComponentMask(unsigned int mask) noexcept;
  unsigned int getComponentMask() const noexcept { return m_componentMask.load(std::memory_order_relaxed); }
  void setLevelMask(unsigned int mask) noexcept;
  unsigned int getLevelMask() const noexcept { return m_levelMask.load(std::memory_order_relaxed); }

  // Output. setOutputFile appends to |path| (returns false when it cannot be opened;
  // the previous output stays); setOutputStderr writes to standard error; a null path
  // or setOutputNone stops writing text. Records kept in memory are independent of
  // the text output.
  bool setOutputFile(const char* path) noexcept;
  void setOutputStderr() noexcept;
  void setOutputNone() noexcept;

  // In-memory records, for tests: while capture is on, every written record is kept.
  void setCapture(bool capture) noexcept;
  bool isCapturing() const noexcept;
  std::vector<VOKTraceRecord> getRecords() const;
  void clearRecords() noexcept;

  // configure applies a setting list in the VOK_TRACE format. It returns false (and
  // applies nothing) when the list is malformed.
  bool configure(const char* settings) noexcept;

 private:
  struct Sink;
  Sink& sink() const;

  // updateGate recomputes m_gate from the three settings; the setters call it
  // one at a time.
  void updateGate() noexcept;

  std::atomic<bool> m_enabled{false};
  std::atomic<unsigned int> m_componentMask{0xffffffffu};
  std::atomic<unsigned int> m_levelMask{0xffffffffu};
  // The three settings in one word for isActive: the component mask in the low
  // half (zero while tracing is disabled), the level mask in the high half.
  std::atomic<uint64_t> m_gate{uint64_t{0xffffffffu} << 32};
  std::atomic_flag m_settingsLock;  // clear at construction
  mutable std::atomic<Sink*> m_sink{nullptr};
};

// VOK_TRACE writes a record to the default trace object at this source line. The text
// expression is evaluated only when the record would be written.
#define VOK_TRACE(component, level, text)                                                   \
  do {                                                                                      \
    VOKTrace* vok_trace_ = VOKTrace::s_defaultTracePtr;                                     \
    if (vok_trace_ && vok_trace_->isActive((component), (level)))                           \
      vok_trace_->write((component), (level), __FILE__, __LINE__, std::string_view(text)); \
  } while (0)

// VOKTraceScope writes an entry record (level 0x80000000) when constructed and an exit
// record (level 0x40000000) when destroyed, so the exit is written on every path,
// exceptions included. |name| must outlive the scope (a literal, typically).
class VOKTraceScope {
 public:
  // While tracing is off, or the component is masked out, each side costs one load of
  // the gate and one branch.
  VOKTraceScope(unsigned int component, const char* sourceFile, int line, const char* name) noexcept
      : m_component(component), m_sourceFile(sourceFile), m_line(line), m_name(name) {
    if (__builtin_expect(VOKTrace::s_defaultTrace.isActive(component, VOK_TRACE_ENTRY), 0))
      VOKTrace::s_defaultTrace.write(component, VOK_TRACE_ENTRY, sourceFile, line, name);
  }
  ~VOKTraceScope() {
    if (__builtin_expect(VOKTrace::s_defaultTrace.isActive(m_component, VOK_TRACE_EXIT), 0))
      VOKTrace::s_defaultTrace.write(m_component, VOK_TRACE_EXIT, m_sourceFile, m_line, m_name);
  }
  VOKTraceScope(const VOKTraceScope&) = delete;
  VOKTraceScope& operator=(const VOKTraceScope&) = delete;

 private:
  const unsigned int m_component;
  const char* const m_sourceFile;
  const int m_line;
  const char* const m_name;
};

// VOKTraceSiteScope is VOKTraceScope for a place fixed at compile time: |Site| gives
// the component, source file, line and name through static functions. The scope holds
// nothing, so while its records are off each side costs one load of the gate and one
// branch, and nothing is stored on the way in. Open one with VOK_TRACE_SCOPE.
template <class Site>
class VOKTraceSiteScope {
 public:
  VOKTraceSiteScope() noexcept {
    if (__builtin_expect(VOKTrace::s_defaultTrace.isActive(Site::component(), VOK_TRACE_ENTRY), 0))
      VOKTrace::s_defaultTrace.write(Site::component(), VOK_TRACE_ENTRY, Site::sourceFile(), Site::line(),
                                     Site::name());
  }
  ~VOKTraceSiteScope() {
    if (__builtin_expect(VOKTrace::s_defaultTrace.isActive(Site::component(), VOK_TRACE_EXIT), 0))
      VOKTrace::s_defaultTrace.write(Site::component(), VOK_TRACE_EXIT, Site::sourceFile(), Site::line(),
                                     Site::name());
  }
  VOKTraceSiteScope(const VOKTraceSiteScope&) = delete;
  VOKTraceSiteScope& operator=(const VOKTraceSiteScope&) = delete;
};

// VOK_TRACE_SCOPE opens the entry and exit records of the enclosing block, at this
// source line: the records VOKTraceScope writes, for constant arguments. |sourceFile|
// and |name| must be constants that outlive the program (literals, typically); one
// scope per block.
#define VOK_TRACE_SCOPE(traceComponent, traceSourceFile, traceName)              \
  struct VokTraceSite_ {                                                         \
    static constexpr unsigned int component() { return (traceComponent); }      \
    static constexpr const char* sourceFile() { return (traceSourceFile); }      \
    static constexpr int line() { return __LINE__; }                             \
    static constexpr const char* name() { return (traceName); }                  \
  };                                                                             \
  VOKTraceSiteScope<VokTraceSite_> vokTraceScope_

#endif  // VOK_VOKRUX_VOKTRACE_H
