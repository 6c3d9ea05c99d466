#pragma once
// The user service's error codes: a base plus a detail. A transport detail
// is the web API caller's result (a libcurl code, or -1 for a request that
// could not be made and -2 for an empty answer, which lower the base); an
// API detail is the answer's error code modulo 100000.

#include <cstdint>

namespace mev::svc::user_pl {

inline constexpr int TOKEN_TRANSPORT = 101001000;
inline constexpr int TOKEN_NOT_JSON = 101002000;
inline constexpr int TOKEN_API = 101003000;
inline constexpr int INFO_TRANSPORT = 101101000;
inline constexpr int INFO_NOT_JSON = 101102000;
inline constexpr int INFO_API = 101103000;
inline constexpr int BAND_QUERY_TRANSPORT = 101201000;
inline constexpr int BAND_QUERY_NOT_JSON = 101202000;
inline constexpr int BAND_REFUSED = 101203000;
inline constexpr int BAND_TRANSPORT = 101301000;
inline constexpr int BAND_NOT_JSON = 101302000;

// A request that was not made because an input it needs is empty.
inline constexpr int NOT_ASKED = -1111;
// The caller's result for a request that was never sent.
inline constexpr int REQUEST_REFUSED = -1;

// The API code's part of an error code: its remainder modulo 100000, never
// negative, so a hostile code cannot leave its base's range.
inline int api_detail(std::int64_t code) {
  const std::int64_t r = code % 100000;
  return static_cast<int>(r < 0 ? r + 100000 : r);
}

}  // namespace mev::svc::user_pl
