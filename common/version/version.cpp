/*
 * Compares, prints and parses four-part version numbers. parse() tries its text forms in turn and
 * writes to the object only after one has matched, so a failed call leaves the old value.
 */
#include "common/version/version.h"

#include <cstdio>
#include <tuple>

namespace {

bool fits(const unsigned (&parts)[4], int count) {
  for (int i = 0; i < count; ++i)
    if (parts[i] > 0xFFFF) return false;
  return true;
}

}  // namespace

bool Version::less(const Version& a, const Version& b) {
  return std::tie(a.major, a.minor, a.build, a.revision) <
         std::tie(b.major, b.minor, b.build, b.revision);
}

bool Version::equals(const Version& a, const Version& b) {
  return a.major == b.major && a.minor == b.minor && a.build == b.build && a.revision == b.revision;
}

bool Version::not_newer(const Version& a, const Version& b) { return less(a, b) || equals(a, b); }

std::string Version::to_string() const {
  // The longest text, four times 65535 with three dots, takes 23 characters and the end mark.
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", major, minor, build, revision);
  return text;
}

int Version::parse(const std::string& text) {
  // The words are bounded so that no text can overrun them; the numbers are
  // read wide and range-checked, so "70000" does not wrap to a 16-bit part.
  unsigned p[4] = {};
  char word[256];
  const char* s = text.c_str();
  int parts = 0;
  if (std::sscanf(s, "%u.%u.%u.%u", &p[0], &p[1], &p[2], &p[3]) == 4 && fits(p, 4)) {
    parts = 4;
  } else if (std::sscanf(s, "Peer %u.%u.%u.%u (build: %255s)", &p[0], &p[1], &p[2], &p[3], word) ==
                 5 &&
             fits(p, 4)) {
    parts = 4;
  } else if (std::sscanf(s, "%255s %u,%u,%u,%u", word, &p[0], &p[1], &p[2], &p[3]) == 5 &&
             fits(p, 4)) {
    parts = 4;
  } else if (std::sscanf(s, "%u.%u.%u", &p[0], &p[1], &p[2]) == 3 && fits(p, 3)) {
    parts = 3;
  }
  if (parts == 0) return -1;
  major = static_cast<uint16_t>(p[0]);
  minor = static_cast<uint16_t>(p[1]);
  build = static_cast<uint16_t>(p[2]);
  if (parts == 4) revision = static_cast<uint16_t>(p[3]);
  return 0;
}
