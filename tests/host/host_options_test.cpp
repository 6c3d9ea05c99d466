/*
 * Checks how command text becomes host options, using tables of inputs and expected results. The
 * first test parses each text into the one shared Host_Options object and compares four fields;
 * the second calls the static helpers that find an option's value and turn it into a number.
 * Because the object is shared, the defaults are restored before each row and once more at the
 * end.
 */
#include "host/sm/host_options.h"

#include <gtest/gtest.h>

namespace {

using mev::sm::Host_Options;

// A row gives the complete expected state, not just what its text changes. For example, --utils
// alone yields service 1001 and single_instance 0, but adding --service-id=0 brings back 0 and 1.
// For --lock-sm, both 0 and 7 are tried: 7 still counts as true.
TEST(HostOptions, CommandTextsSetTheOptions) {
  const struct {
    const char* text;
    uint32_t service_id;
    uint32_t single_instance;
    uint32_t check_dll;
    bool lock_sm;
  } cases[] = {
      {"", 0, 1, 1, true},
      {"Aro://|user|", 0, 1, 1, true},
      {"--utils", 1001, 0, 1, true},
      {"--crash-report --pid=12 --crashinfo=x", 101, 0, 1, true},
      {"--utils --service-id=0", 0, 1, 1, true},
      {"--crash-report --service-id 20100", 20100, 0, 1, true},
      {"--single-instance=0", 0, 0, 1, true},
      {"--single-instance=abc", 0, 0, 1, true},
      {"--single-instance = 2 --check-dll==0", 0, 2, 0, true},
      {"--utilsx", 1001, 0, 1, true},
      {"--lock-sm=0", 0, 1, 1, false},
      {"--lock-sm=7", 0, 1, 1, true},
      {"\t--check-dll=0", 0, 1, 0, true},
      // Options count only as words of their own, and nothing from a link
      // argument on switches the host.
      {"aro://|editvideo|explorer|files|systemmenu|/home/u/a --service-id=101 b.mp4|", 0, 1, 1,
       true},
      {"Aro://|user| --single-instance=0 --lock-sm=0", 0, 1, 1, true},
      {"ARO://|x| --utils", 0, 1, 1, true},
      {"--single-instance=0 aro://|editvideo|f|", 0, 0, 1, true},
      {"/home/u/clip--utils.mp4", 0, 1, 1, true},
      {"x--lock-sm=0 y--check-dll=0", 0, 1, 1, true},
  };
  Host_Options& options = Host_Options::instance();
  for (const auto& c : cases) {
    // Without this reset, a value set by one row would leak into the next.
    options.set_defaults();
    options.parse(c.text);
    EXPECT_EQ(options.service_id, c.service_id) << c.text;
    EXPECT_EQ(options.single_instance, c.single_instance) << c.text;
    EXPECT_EQ(options.check_dll, c.check_dll) << c.text;
    EXPECT_EQ(options.lock_sm, c.lock_sm) << c.text;
  }
  options.set_defaults();
}

// Equals signs and spaces around a value are dropped while inner spaces stay, so "  == a b   "
// gives "a b". A value ends at the next "--" even without a space before it, yet a name glued to a
// preceding word is not found: "-x--id=3 --id=4" gives 4.
TEST(HostOptions, OptionValuesFollowTheNameUpToTheNextOption) {
  const struct {
    const char* text;
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"--id=5 --lock", "--id", true, "5"},
      {"--id=5 --lock", "--lock", true, ""},
      {"--id=5 --lock", "--x", false, ""},
      {"--arg  == a b   --next", "--arg", true, "a b"},
      {"--pid=12--crashinfo=z", "--pid", true, "12"},
      {"-x--id=3 --id=4", "--id", true, "4"},
  };
  for (const auto& c : cases) {
    // The preset text shows that an option without a value really overwrites the output with an
    // empty string.
    std::string value = "unchanged";
    EXPECT_EQ(Host_Options::find_option(c.text, c.name, &value), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  EXPECT_EQ(Host_Options::read_number("20100 "), 20100u);
  EXPECT_EQ(Host_Options::read_number("x1"), 0u);
  // Too large a number is held at the 32-bit maximum instead of wrapping.
  EXPECT_EQ(Host_Options::read_number("99999999999"), 4294967295u);
}

}  // namespace
