#pragma once
// What a server's answer says about asking again, as both upload services
// read it: a server error (5xx) and a Too Many Requests (429) are a server
// that cannot serve now, which the client waits for and asks again, no
// sooner than a Retry-After header says.

#include <cstdint>
#include <ctime>
#include <string>

namespace bo::net {

// The longest pause a Retry-After is taken for: a day.
inline constexpr int64_t MAX_RETRY_AFTER_MS = 86400000;

// True for the statuses that ask the client to come again later.
bool asks_to_wait(int status);
// The same for an answer's head (its status line first): "HTTP/<version>"
// and a three-digit status that asks to wait.
bool head_asks_to_wait(const std::string& head);

// The pause a Retry-After value asks for, in milliseconds from now_s
// (seconds since 1970): its delay-seconds, or the time until its HTTP
// date; 0 for none, a date that has passed, or text that is neither. At
// most MAX_RETRY_AFTER_MS.
int64_t retry_after_ms(const std::string& value, std::time_t now_s = std::time(nullptr));

// The pause one header line asks for when it is a Retry-After line (the
// name in any case; the line end may follow), as retry_after_ms reads it;
// 0 for any other line.
int64_t retry_after_ms_of_line(const std::string& line, std::time_t now_s = std::time(nullptr));

// The Retry-After of an answer head (status line and header lines), as
// retry_after_ms_of_line reads it; 0 without one.
int64_t retry_after_ms_of_head(const std::string& head, std::time_t now_s = std::time(nullptr));

}  // namespace bo::net
