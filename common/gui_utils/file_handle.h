#pragma once
// A C stream opened on a UTF-8 path for binary reading or writing; the
// stream is not handed to child processes and is closed with the record.

#include <cstdio>
#include <string>

namespace bo::utils {

class File_Handle {
 public:
  File_Handle() = default;
  ~File_Handle() { close(); }
  File_Handle(const File_Handle&) = delete;
  File_Handle& operator=(const File_Handle&) = delete;
  File_Handle(File_Handle&& other) noexcept : file(other.file) { other.file = nullptr; }
  File_Handle& operator=(File_Handle&& other) noexcept;

  // Opens path for reading (read set) or writing (the file is created or
  // emptied), closing what the record held before. file stays null when
  // the path cannot be opened; returns whether it opened.
  bool open(const std::string& path, bool read);
  void close();

  FILE* file = nullptr;
};

}  // namespace bo::utils
