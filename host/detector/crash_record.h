#pragma once
// The pieces of a crash report that the crash handler puts together inside
// a signal handler, kept apart so they can be tested in a living process:
// a formatter into a fixed buffer, the exception codes, the trigger search
// and the percent-encoding of the crash information. Nothing here
// allocates, locks or calls anything that is not async-signal-safe.
//
// The crash record ("crash_minidump.zip", plain text) reads:
//
//   Aro crash record 1
//   product: <product id>
//   process: <pid>
//   thread: <kernel thread id>
//   signal: <number> <name> (code <si_code>)
//   exception: <code, 8 upper-case hex digits> <exception name>
//   address: 0x<faulting instruction>
//   fault-address: 0x<si_addr>          (faults only)
//   module: <file holding the address>
//   base: 0x<its load address>
//   rva: 0x<address - base>
//   trigger: <first of the program's own files on the stack>
//   exception-type: <mangled type>      (uncaught C++ exceptions only)
//   exception-what: <what()>            (the same, when it has one)
//   crashinfo: <the crash information sent to the server>
//   registers:
//   <name> 0x<value>                    (one line each)
//   frames:
//   0x<address> (<file>)                (from the faulting frame outwards)
//   maps:
//   <the process's /proc/self/maps>
//   text:
//   <the crash text, as in crash_log.zip>
//   end

#include <cstddef>
#include <cstdint>

namespace mev::svc::detector {

inline constexpr const char* crash_record_mark = "Aro crash record 1\n";

// Exception codes of the crash information (the feedback server's values).
inline constexpr uint32_t code_breakpoint = 0x80000003;
inline constexpr uint32_t code_access_violation = 0xC0000005;
inline constexpr uint32_t code_illegal_instruction = 0xC000001D;
inline constexpr uint32_t code_int_divide_by_zero = 0xC0000094;
inline constexpr uint32_t code_int_overflow = 0xC0000095;
inline constexpr uint32_t code_stack_overflow = 0xC00000FD;
inline constexpr uint32_t code_cxx_exception = 0xE06D7363;
inline constexpr uint32_t code_other_signal = 0xE0000000;  // + the signal number

// A fault this close to the stack pointer is taken for a stack overflow.
inline constexpr uintptr_t stack_overflow_reach = 64 * 1024;

// The code of a signal: SIGSEGV C0000005 (C00000FD when the fault lies at
// the stack pointer), SIGFPE from an integer divide C0000094 (an integer
// overflow C0000095), SIGILL C000001D, SIGTRAP 80000003, any other
// E0000000 + the signal number.
uint32_t exception_code(int signal, int signal_code, uintptr_t fault_address,
                        uintptr_t stack_pointer);
// The name of a code ("ACCESS_VIOLATION"), "(null)" for codes without one.
const char* exception_name(uint32_t code);
// "SIGSEGV" and the like; "SIG?" for others.
const char* signal_name(int signal);

// Text appended into a caller's fixed buffer; what does not fit is cut
// off, and the text always stays NUL-terminated.
class Text_Builder {
 public:
  Text_Builder(char* buffer, std::size_t capacity);

  Text_Builder& text(const char* s);
  Text_Builder& text(const char* s, std::size_t n);
  Text_Builder& character(char c);
  Text_Builder& repeat(char c, std::size_t n);
  Text_Builder& decimal(int64_t value);
  // Hexadecimal without "0x"; at least min_digits digits.
  Text_Builder& hex(uint64_t value, bool upper, int min_digits = 1);
  // Left-justified in a field of width characters.
  Text_Builder& hex_padded(uint64_t value, int width);
  // Every byte outside A-Z a-z 0-9 . _ ~ as %XX, so a value never breaks
  // the "key=value&" structure, a command line or a URL.
  Text_Builder& url_encoded(const char* s);

  const char* data() const { return buffer_; }
  std::size_t size() const { return size_; }
  bool truncated() const { return truncated_; }
  void clear();

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool truncated_ = false;
};

// The trigger: the stack text is read line by line (at most 99 lines);
// each line's text between its first "(" and ")" is looked for, ignoring
// case, in each own file name in order, and the first name that holds it
// is the trigger. A line without parentheses ends the search; empty
// parentheses are passed over. False (out empty) when nothing matched.
bool find_trigger(const char* stack_text, std::size_t length, const char* const* own_names,
                  int own_count, char* out, std::size_t out_size);

// The civil date of a day count since 1970-01-01.
void civil_from_days(int64_t days, int* year, int* month, int* day);

}  // namespace mev::svc::detector
