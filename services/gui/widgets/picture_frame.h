#pragma once
// The frames the window plug-in and its picture decoder (a lasting process,
// services/gui/picture_decoder) pass each other over their socket: a
// little-endian 32-bit length, then that many bytes (a request,
// picture_request.h, or an answer, picture_answer.h). Each side reads the
// other's frames as input from outside: a length past what the reader
// expects is not read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <QByteArray>

// body behind its length.
QByteArray framedPicture(const QByteArray& body);

// Takes one frame in pieces as they come.
class Picture_Frame_Reader {
 public:
  explicit Picture_Frame_Reader(std::size_t most_bytes) : most_bytes_(most_bytes) {}

  // How many bytes the frame still wants (0 once whole, or past the most).
  std::size_t wanted() const;
  // Takes the next bytes, at most wanted(). False once the frame says it
  // holds more than the most: nothing more is taken.
  bool take(std::string_view bytes);
  bool whole() const { return length_known_ && body_.size() == length_; }
  bool too_long() const { return too_long_; }
  // The frame's bytes, once whole.
  std::string_view body() const { return body_; }

 private:
  std::size_t most_bytes_;
  std::string head_;
  bool length_known_ = false;
  bool too_long_ = false;
  std::size_t length_ = 0;
  std::string body_;
};
