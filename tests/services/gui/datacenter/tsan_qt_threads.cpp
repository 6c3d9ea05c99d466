// The system's Qt and GLib are not built with ThreadSanitizer and lock with
// futexes it does not see: a QThread's own wait condition, destroyed after
// wait() returned, and GLib's wake-up descriptor of a thread's event loop
// look unordered. Only those are left out; this program's own hand-overs
// pass through locks ThreadSanitizer sees.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
#endif
