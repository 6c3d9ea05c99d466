// The pieces the crash handler puts together inside its signal handler.

#include "host/detector/crash_record.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

namespace {

using namespace mev::svc::detector;

// A SIGSEGV counts as a stack overflow when the faulting address is close to the stack pointer: 8
// bytes below and 100 above do, 0x100000 below does not. Of the SIGFPE causes, integer division
// and integer overflow have codes of their own, while the floating-point one gets E0000008.
TEST(CrashRecord, ExceptionCodesOfSignals) {
  const uintptr_t sp = 0x7ffd00100000;
  const struct {
    const char* label;
    int signal;
    int code;
    uintptr_t fault;
    uint32_t expected;
    const char* name;
  } cases[] = {
      {"null pointer", SIGSEGV, SEGV_MAPERR, 0, 0xC0000005, "ACCESS_VIOLATION"},
      {"at the stack pointer", SIGSEGV, SEGV_MAPERR, sp - 8, 0xC00000FD, "STACK_OVERFLOW"},
      {"just above it", SIGSEGV, SEGV_ACCERR, sp + 100, 0xC00000FD, "STACK_OVERFLOW"},
      {"far from it", SIGSEGV, SEGV_MAPERR, sp - 0x100000, 0xC0000005, "ACCESS_VIOLATION"},
      {"integer divide", SIGFPE, FPE_INTDIV, 0x401000, 0xC0000094, "INT_DIVIDE_BY_ZERO"},
      {"integer overflow", SIGFPE, FPE_INTOVF, 0x401000, 0xC0000095, "INT_OVERFLOW"},
      {"float", SIGFPE, FPE_FLTDIV, 0x401000, 0xE0000008, "(null)"},
      {"illegal", SIGILL, ILL_ILLOPC, 0x401000, 0xC000001D, "ILLEGAL_INSTRUCTION"},
      {"trap", SIGTRAP, 0, 0, 0x80000003, "BREAKPOINT"},
      {"abort", SIGABRT, 0, 0, 0xE0000006, "(null)"},
      {"bus", SIGBUS, BUS_ADRERR, 0x1000, 0xE0000007, "(null)"},
  };
  for (const auto& c : cases) {
    const uint32_t code = exception_code(c.signal, c.code, c.fault, sp);
    EXPECT_EQ(code, c.expected) << c.label;
    // A code without a name gives the text "(null)", not a null pointer, so the result can be put
    // into a record unchecked.
    EXPECT_STREQ(exception_name(code), c.name) << c.label;
  }
  EXPECT_STREQ(exception_name(code_cxx_exception), "(null)");
}

// The name in parentheses needs only to be a part of an own name, in either case: "gui" finds
// mev_gui.so. The empty "()" must still be passed over, although an empty text is a part of any
// name.
TEST(CrashRecord, TheTriggerIsTheFirstOwnFileOnTheStack) {
  const char* own[] = {"Aro", "mev_user_pl.so", "mev_gui.so"};
  const struct {
    const char* label;
    const char* stack;
    const char* trigger;
  } cases[] = {
      {"first frame", "0x1 (mev_gui.so)\n0x2 (Aro)\n", "mev_gui.so"},
      {"past system files", "0x1 (libc.so.6)\n0x2 ()\n0x3 (Aro)\n", "Aro"},
      {"case does not matter", "0x1 (MEV_USER_PL.SO)\n", "mev_user_pl.so"},
      {"a part of a name", "0x1 (gui)\n", "mev_gui.so"},
      {"none of ours", "0x1 (libc.so.6)\n0x2 (libstdc++.so.6)\n", ""},
      {"a line without parentheses ends the search", "garbage\n0x2 (Aro)\n", ""},
      {"half a parenthesis", "0x1 (Aro\n0x2 (Aro)\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    char out[64];
    const bool found = find_trigger(c.stack, std::strlen(c.stack), own, 3, out, sizeof(out));
    EXPECT_EQ(found, c.trigger[0] != '\0') << c.label;
    // When nothing is found the output is an empty string, so callers can print it without looking
    // at the result.
    EXPECT_STREQ(out, c.trigger) << c.label;
  }
  std::string long_stack;
  for (int i = 0; i < 99; ++i) long_stack += "0x1 (libc.so.6)\n";
  char out[64];
  EXPECT_FALSE(find_trigger((long_stack + "0x2 (Aro)\n").c_str(), long_stack.size() + 10, own, 3,
                            out, sizeof(out)))
      << "only 99 lines are read";
}

// The buffer is compared without any finishing call, so it has to be terminated after each piece.
// INT64_MIN is tried because its positive value does not fit an int64_t.
TEST(CrashRecord, TextBuilderFormatsAndCutsWithoutOverrunning) {
  char buffer[64];
  Text_Builder text(buffer, sizeof(buffer));
  text.text("a").decimal(0).character(' ').decimal(-42).character(' ').decimal(INT64_MIN);
  EXPECT_STREQ(buffer, "a0 -42 -9223372036854775808");
  text.clear();
  // The third argument is a least number of digits, filled with zeros: 0x2a with 4 gives 002a.
  // Zero itself still gives one digit.
  text.hex(0xC0000005, true).character(' ').hex(0x2a, false, 4).character(' ').hex(0, false);
  EXPECT_STREQ(buffer, "C0000005 002a 0");
  text.clear();
  // hex_padded fills with spaces on the right and writes small letters, unlike hex with true.
  text.character('[').hex_padded(0x5, 8).character(']').hex_padded(0xC0000094, 8);
  EXPECT_STREQ(buffer, "[5       ]c0000094");
  text.clear();
  // Underscore and dot stay as they are, but the hyphen becomes %2D. The byte e9 must come out as
  // two digits even where char is signed.
  text.url_encoded("a b&c=d/e-f_g.h~i%\xe9");
  EXPECT_STREQ(buffer, "a%20b%26c%3Dd%2Fe%2Df_g.h~i%25%E9");

  char small[8];
  Text_Builder cut(small, sizeof(small));
  // Eight bytes hold seven characters and the terminator; the rest is dropped and truncated()
  // reports it.
  cut.text("0123456789");
  EXPECT_STREQ(small, "0123456");
  EXPECT_TRUE(cut.truncated());
  EXPECT_EQ(cut.size(), 7u);
}

// Days count from 1 January 1970. Day 59 is 31 + 28 days on, so 1 March, as 1970 has no leap day;
// 11016 is the leap day of 2000, and -1 lies before the start.
TEST(CrashRecord, CivilDates) {
  const struct {
    int64_t days;
    int y, m, d;
  } cases[] = {{0, 1970, 1, 1},
               {59, 1970, 3, 1},
               {11016, 2000, 2, 29},
               {19723, 2024, 1, 1},
               {-1, 1969, 12, 31}};
  for (const auto& c : cases) {
    int y = 0, m = 0, d = 0;
    civil_from_days(c.days, &y, &m, &d);
    // Folds a date into one number, 29 February 2000 into 20000229, so that one comparison covers
    // all three parts.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.days;
  }
}

}  // namespace
