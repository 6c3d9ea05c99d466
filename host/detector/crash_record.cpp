/*
 * Turns a signal and its fault data into codes, names and text using just constant tables and the
 * caller's memory, so the functions share no state and can run inside a signal handler.
 * Text_Builder's append methods pass their characters down to text(s, n), the one place that
 * checks for room. find_trigger reads a finished stack text and writes its answer through the same
 * builder, while civil_from_days does plain integer arithmetic without the C library's time
 * functions.
 */
#include "host/detector/crash_record.h"

#include <signal.h>

namespace mev::svc::detector {
namespace {

struct Code_Name {
  uint32_t code;
  const char* name;
};

// Holds more codes than exception_code() can return. The uncaught C++ exception code and the
// E0000000 range have no row, so exception_name() gives "(null)" for them.
constexpr Code_Name CODE_NAMES[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether needle (n bytes) occurs in haystack, ignoring ASCII case.
bool contains_ignoring_case(const char* haystack, const char* needle, std::size_t n) {
  // The test on h[i] stops a match from running past the haystack's end. An n of 0 would match any
  // non-empty haystack, which is why find_trigger passes over empty parentheses.
  for (const char* h = haystack; *h; ++h) {
    std::size_t i = 0;
    while (i < n && h[i] && lower(h[i]) == lower(needle[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

}  // namespace

uint32_t exception_code(int signal, int signal_code, uintptr_t fault_address,
                        uintptr_t stack_pointer) {
  switch (signal) {
    case SIGSEGV: {
      // The larger value minus the smaller keeps the unsigned difference from wrapping, so a fault
      // on either side of the stack pointer counts. With the pointer at 0x70000000, a fault at
      // 0x6FFFF000 is 0x1000 away and reads as a stack overflow; one at address 0 is far outside
      // the 64 KiB reach and reads as an access violation.
      const uintptr_t distance = fault_address > stack_pointer ? fault_address - stack_pointer
                                                               : stack_pointer - fault_address;
      return distance < stack_overflow_reach ? code_stack_overflow : code_access_violation;
    }
    case SIGFPE:
      if (signal_code == FPE_INTDIV) return code_int_divide_by_zero;
      if (signal_code == FPE_INTOVF) return code_int_overflow;
      // Floating-point faults leave the switch here and get the general code: SIGFPE is 8, so the
      // result is E0000008.
      break;
    case SIGILL: return code_illegal_instruction;
    case SIGTRAP: return code_breakpoint;
    default: break;
  }
  return code_other_signal + static_cast<uint32_t>(signal);
}

const char* exception_name(uint32_t code) {
  for (const Code_Name& entry : CODE_NAMES)
    if (entry.code == code) return entry.name;
  return "(null)";
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "SIG?";
  }
}

// The buffer stays the caller's and must outlive the builder. With a capacity of 0 it is never
// written to, not even for the terminator.
Text_Builder::Text_Builder(char* buffer, std::size_t capacity)
    : buffer_(buffer), capacity_(capacity) {
  if (capacity_ > 0) buffer_[0] = '\0';
}

void Text_Builder::clear() {
  size_ = 0;
  truncated_ = false;
  if (capacity_ > 0) buffer_[0] = '\0';
}

Text_Builder& Text_Builder::text(const char* s, std::size_t n) {
  if (!s) return *this;
  for (std::size_t i = 0; i < n; ++i) {
    // One byte is held back for the NUL, so a capacity of 8 takes 7 characters. Once full, later
    // appends add nothing, and truncated_ stays set until clear().
    if (size_ + 1 >= capacity_) {
      truncated_ = true;
      break;
    }
    buffer_[size_++] = s[i];
  }
  if (capacity_ > 0) buffer_[size_] = '\0';
  return *this;
}

Text_Builder& Text_Builder::text(const char* s) {
  if (!s) return *this;
  std::size_t n = 0;
  while (s[n]) ++n;
  return text(s, n);
}

Text_Builder& Text_Builder::character(char c) { return text(&c, 1); }

Text_Builder& Text_Builder::repeat(char c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) character(c);
  return *this;
}

Text_Builder& Text_Builder::decimal(int64_t value) {
  char digits[24];
  int n = 0;
  // Negating the smallest int64_t directly would overflow, so 1 is added before the negation and
  // again afterwards as unsigned. For -5 that is -(-4) = 4, then 5.
  uint64_t magnitude =
      value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  // Digits come out lowest first and are appended in reverse. The do loop runs at least once, so 0
  // prints as "0"; 24 places are enough for the 20 digits of the largest magnitude.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) character('-');
  while (n > 0) character(digits[--n]);
  return *this;
}

Text_Builder& Text_Builder::hex(uint64_t value, bool upper, int min_digits) {
  const char* const set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[16];
  int n = 0;
  do {
    digits[n++] = set[value & 0xF];
    value >>= 4;
  } while (value > 0);
  // Zeros go in before the digits, so C0 with min_digits 8 becomes 000000C0. A longer value is
  // never shortened.
  for (int i = n; i < min_digits; ++i) character('0');
  while (n > 0) character(digits[--n]);
  return *this;
}

Text_Builder& Text_Builder::hex_padded(uint64_t value, int width) {
  const std::size_t before = size_;
  hex(value, false);
  // The width is taken from the growth of size_, since hex() does not report its digit count: ab
  // in a field of 16 gets 14 spaces. A value already as wide as the field gets none.
  const std::size_t written = size_ - before;
  if (written < static_cast<std::size_t>(width))
    repeat(' ', static_cast<std::size_t>(width) - written);
  return *this;
}

Text_Builder& Text_Builder::url_encoded(const char* s) {
  if (!s) return *this;
  static const char* const digits = "0123456789ABCDEF";
  for (const char* p = s; *p; ++p) {
    // Without the unsigned cast a byte of 0x80 or above could be negative and index outside the
    // digit table. Note that "-" is escaped as well: "a-b" becomes "a%2Db".
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      character(static_cast<char>(c));
    } else {
      const char escaped[3] = {'%', digits[c >> 4], digits[c & 0xF]};
      text(escaped, 3);
    }
  }
  return *this;
}

bool find_trigger(const char* stack_text, std::size_t length, const char* const* own_names,
                  int own_count, char* out, std::size_t out_size) {
  if (out_size > 0) out[0] = '\0';
  if (!stack_text || !out || out_size == 0) return false;
  std::size_t at = 0;
  // Each pass handles one line, and the last one needs no newline. Both parentheses are searched
  // from the line's start, so a ")" ahead of the "(" fails the length test below and the line is
  // passed over like an empty pair.
  for (int line = 0; line < 99 && at < length; ++line) {
    std::size_t end = at;
    while (end < length && stack_text[end] != '\n') ++end;
    std::size_t open = at;
    while (open < end && stack_text[open] != '(') ++open;
    std::size_t close = at;
    while (close < end && stack_text[close] != ')') ++close;
    if (open >= end || close >= end) return false;
    if (close > open + 1) {
      const char* needle = stack_text + open + 1;
      const std::size_t n = close - open - 1;
      // The stack's text is the needle and the own name the haystack, so "(libfoo)" finds
      // "libfoo.so" but not the other way round. The own name is what gets copied, cut to out_size
      // if needed.
      for (int i = 0; i < own_count; ++i) {
        if (!own_names[i] || !contains_ignoring_case(own_names[i], needle, n)) continue;
        Text_Builder(out, out_size).text(own_names[i]);
        return true;
      }
    }
    at = end + 1;
  }
  return false;
}

void civil_from_days(int64_t days, int* year, int* month, int* day) {
  // Howard Hinnant's days-to-civil conversion.
  days += 719468;
  // Days now count from 1 March of year 0, which puts the leap day at the end of a year. An era is
  // 400 years or 146097 days; the adjustment for negative counts makes the division round down, so
  // doe stays within 0 to 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day 0 (1970-01-01) gives era 4, yoe 369, doy 306 and mp 10,
  // hence January; January and February belong to the next civil year, so 369 + 1600 + 1 = 1970.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

}  // namespace mev::svc::detector
