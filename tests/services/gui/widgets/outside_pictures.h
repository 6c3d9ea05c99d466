#pragma once
// Pictures from outside as a hostile server or pack may make them, written
// by the tests: tiny on disk, huge once decoded.

#include <cstddef>
#include <cstdint>
#include <string>

namespace aro::test {

// A blank PNG of one bit a pixel: a few hundred kilobytes on disk that
// decode to gigabytes. Its image data inflate to extra_bytes zero bytes
// more than its rows need (a decoder inflates them all). Made a row at a
// time.
std::string blank_png(std::uint32_t width, std::uint32_t height, std::uint64_t extra_bytes = 0);
void write_blank_png(const std::string& path, std::uint32_t width, std::uint32_t height);

// An icon whose directory says its one picture is claimed x claimed
// pixels, holding picture (a PNG, say) whatever its size.
std::string icon_holding(const std::string& picture, int claimed);

// An icon whose directory lists picture entries times (every entry the
// same 16x16 picture).
std::string icon_of_entries(const std::string& picture, int entries);

// A small blank PNG carrying count chunks of type (tEXt, zTXt, iTXt or
// iCCP) before its image data, each holding inflated_bytes of text or
// profile (zeros; compressed where the type compresses).
std::string png_with_chunks(std::uint32_t width, std::uint32_t height, const char* type, int count,
                            std::size_t inflated_bytes);

// A progressive JPEG of side x side pixels (a gradient) whose last scan is
// repeated extra_scans times: decoders warn and decode it, working over the
// picture once per scan.
std::string jpeg_with_scans(int side, int extra_scans);

// A baseline JPEG of side x side pixels (a gradient), whole.
std::string jpeg_of(int side);

// A GIF of 1x1 pixel pictures, frames of them.
std::string gif_of_frames(int frames);

}  // namespace aro::test
