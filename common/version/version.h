#pragma once
// The four-part version number of modules, packages and reports: four
// unsigned 16-bit parts compared as numbers, written "%d.%d.%d.%d".

#include <cstdint>
#include <string>

struct Version {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;

  constexpr Version() = default;
  constexpr Version(uint16_t ma, uint16_t mi, uint16_t b, uint16_t r)
      : major(ma), minor(mi), build(b), revision(r) {}

  static bool less(const Version& a, const Version& b);
  static bool equals(const Version& a, const Version& b);
  static bool not_newer(const Version& a, const Version& b);

  std::string to_string() const;

  // Accepts, in this order: "1.2.3.4"; "Peer 1.2.3.4 (build: word)";
  // "word 1,2,3,4"; "1.2.3" (the revision is kept). 0 when a form matched,
  // -1 otherwise; the value changes only when a form matched, and a part
  // outside 0..65535 makes the form not match.
  int parse(const std::string& text);

  friend bool operator==(const Version& a, const Version& b) { return equals(a, b); }
  friend bool operator<(const Version& a, const Version& b) { return less(a, b); }
};

static_assert(sizeof(Version) == 8, "Version is the 8-byte head of the module descriptor");
