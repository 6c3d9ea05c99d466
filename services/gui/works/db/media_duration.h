#pragma once
// The length of a media file, asked from the multimedia engine.

#include <cstdint>
#include <string>

// Duration in microseconds through "multimedia.get_media_info"; 0 for an
// empty path, and when the engine gives no readable answer. A negative
// answer (the engine could not tell) is passed on.
int64_t requestMediaDuration(const std::wstring& path);
