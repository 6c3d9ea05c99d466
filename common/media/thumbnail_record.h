#pragma once
// A thumbnail handed out by address ("thumbnail_addr"): 80 x 80 pixels,
// 32-bit BGRA. Owned by the multimedia engine and handed back with
// "multimedia.release_pointer" ("ptr_type" "iplimage"); the window layer reads
// it without OpenCV.

#include <cstdint>

struct Thumbnail_Record {
  static constexpr int WIDTH = 80;
  static constexpr int HEIGHT = 80;

  int32_t width = 0;
  int32_t height = 0;
  int32_t bytes_per_line = 0;
  uint8_t* pixels = nullptr;  // BGRA, height rows of bytes_per_line bytes
};
