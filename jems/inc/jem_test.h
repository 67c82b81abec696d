/* jem_test.h: test controls of the scriptable engine build
 * (libvok8jems_test_64.so). The shipped engine exports none of these.
 *
 * A test scripts the next result of an engine entry point by its name (for
 * example "JEM_Attach"): the call then does not run, or for status calls
 * runs and has its status record overwritten, and reports what the script
 * says. Scripts of one entry point are used in the order they were given.
 * Every call of every entry point is counted, scripted or not. */
#ifndef VOK_JEM_TEST_H
#define VOK_JEM_TEST_H

#include "jem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* JEM_TEST_Script is one scripted result. */
typedef struct jem_test_script_st {
  /* The return value. Calls that return a pointer return null (|ret| is not
   * used); void calls ignore it. */
  long ret;
  /* Status calls (JEM_Init, JEM_SetValue, JEM_GetValue, JEM_Attach,
   * JEM_GetStatus, JEM_Cleanup, JEM_GenerateRandomSeed): the record's fields.
   * |text| null leaves the description empty. */
  int majRC;
  int minRC;
  const char* text;
  int mode;
  /* Status calls only: non-zero runs the real call first and then applies
   * majRC, minRC, text and mode (JEM_Init then returns a live context with,
   * say, a warning status). The return value is then the real one. */
  int run;
  /* The out-count to report (the produced length of Update and Final calls,
   * the digest size of DigestFinal...), or -1 to leave it untouched. The
   * random calls (JEM_RAND_bytes, JEM_RNG_Generate) have no count: for them
   * a value of 0 or more fills the output with the bytes outCount,
   * outCount + 1, ... (mod 256), a fixed draw. */
  long outCount;
  /* A code to queue in the calling thread's error queue, or 0. */
  unsigned long err;
  /* How many consecutive calls the script covers: 1 (or 0) for the next call
   * only, -1 for every call until JEM_TEST_reset. */
  int repeat;
  /* JEM_GetValue only: bytes written into the caller's buffer (at most its
   * length) in place of the attribute's value, |valueLength| of them; with
   * |valueLength| 0 the buffer is left as the call leaves it. */
  const unsigned char* value;
  int valueLength;
} JEM_TEST_Script;

/* JEM_TEST_script queues |script| for the entry point named |func|. It
 * returns one, or zero when an argument is null. */
JEM_EXPORT int JEM_TEST_script(const char* func,
                               const JEM_TEST_Script* script);

/* JEM_TEST_script_ret is JEM_TEST_script for the common case: the next call
 * of |func| returns |ret| (null for pointer calls), reports no out-count and
 * queues |err| (0 for none). */
JEM_EXPORT int JEM_TEST_script_ret(const char* func, long ret,
                                   unsigned long err);

/* JEM_TEST_calls returns how often |func| was called since the last
 * JEM_TEST_reset (scripted calls included). */
JEM_EXPORT long JEM_TEST_calls(const char* func);

/* JEM_TEST_pending returns how many scripted calls of |func| are still
 * waiting (-1 for a script that repeats forever). */
JEM_EXPORT long JEM_TEST_pending(const char* func);

/* JEM_TEST_captured copies into |buf| (at most |cap| bytes) the bytes that
 * the last call of |func| was given or made, for the entry points that
 * record them: the seed of JEM_RAND_seed, the output of JEM_RAND_bytes and
 * the names given to JEM_get_RNGbyname and JEM_OBJ_txt2nid. It returns
 * their full count, or -1 when nothing was recorded since the last
 * JEM_TEST_reset. */
JEM_EXPORT long JEM_TEST_captured(const char* func, unsigned char* buf, long cap);

/* JEM_TEST_reset drops every script, zeroes every count and clears the
 * FIPS start-up failure switch. */
JEM_EXPORT void JEM_TEST_reset(void);

/* JEM_TEST_fail_fips_startup makes every later FIPS-mode JEM_Attach fail
 * (majRC 2, JEM_LIBRARY_VERIFICATION_FAILED: the self test did not pass)
 * while |on| is non-zero. */
JEM_EXPORT void JEM_TEST_fail_fips_startup(int on);

#ifdef __cplusplus
}
#endif

#endif /* VOK_JEM_TEST_H */
