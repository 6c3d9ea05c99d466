#pragma once
// Small text readers and formatters of the window layer. Locale-free.

#include <string>

namespace bo::utils {

// out gets the text after the first start marker up to the next stop
// marker, or to the end when stop is empty or does not follow. Without a
// start marker out is empty and the result false.
bool text_between(const std::string& text, const std::string& start, const std::string& stop,
                  std::string& out);

// Reads the text as "%d.%d.%d.%d" would: true when the first number read
// (after blanks and an optional sign) is 127; the dotted rest may be
// missing.
bool is_loopback_text(const std::string& text);

// Whole minutes and the remaining seconds as "%d:%02d" (125 gives "2:05");
// a negative duration gets a leading "-".
std::string minutes_seconds_text(long long seconds);

// A duration text in seconds: with ":" the parts "m:s" or "h:m:s" (each read
// like atoi; any other number of parts gives 0); without ":" but with "." the
// decimal value truncated towards zero ("90.9" gives 90); otherwise 0.
// Results beyond the int range are clamped.
int duration_seconds(const std::string& text);

// The numeric video id in an address of the first site's video pages: after
// the marker (the site's video host name, the deployment setting
// "site1_video_host", followed by "/v_play/id_X") come 12 Base64 characters
// that decode to a decimal number, four times the id. 0 when the marker is
// missing or fewer than 12 characters follow it.
int video_id_from_page_address(const std::string& text);

}  // namespace bo::utils
