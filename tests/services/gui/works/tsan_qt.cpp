// The system's Qt is not built with ThreadSanitizer: its locks are futexes
// the checker does not see, so Qt's own copies inside its event queue and
// thread bookkeeping look unordered. Only accesses that Qt's code makes
// through the checker's interceptors (memmove, free, ...) are left out;
// this program's own accesses are still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "called_from_lib:libQt5Core.so.5\n";
}
