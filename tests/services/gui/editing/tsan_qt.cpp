// Qt and GLib (Qt's event dispatcher) are not built for ThreadSanitizer:
// their locks are futexes of their own and their atomics are not seen. The
// session-bus thread that showing a saved file in its folder starts deletes
// the events posted to it, fills Qt's meta-type tables and wakes its GLib
// loop under those locks, which looks like races on their own memory. What
// these libraries themselves allocate, free and copy is left out; this
// program's own data is still checked. For the same reason an event
// posted from another thread (the live window's frame notice) reaches its
// receiver through Qt's unseen lock: reading the posted event's type is left
// out, nothing else of the receiver.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt5Core.so.5\n"
         "called_from_lib:libQt5DBus.so.5\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "race_top:QEvent::type\n";
}
#endif
