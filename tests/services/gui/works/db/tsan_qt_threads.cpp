// Qt's mutexes are futexes that ThreadSanitizer does not see (the system's
// Qt is not built with it), so the wait condition a QThread signals on its
// way out looks unordered with its destruction after wait() has returned.
// Only that report is left out; races in this program's own data are not.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n";
}
