#pragma once
// What a whole reading of a file found, kept for the file as it was then:
// its name, size, last change and the streams read. A file is probed again
// and again (each part of a split clip, another add of the same file, music
// on every reload). A small file is read again: that costs little, and it
// can be rewritten at the same size within the clock step of its last change.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

template <class Reading>
class Remembered_Readings {
 public:
  static constexpr std::size_t MAX_FILES = 64;
  static constexpr uintmax_t MIN_BYTES = 1 << 20;

  // The file's reading of these streams, when it has not changed since.
  bool find(const std::string& file, int video, int audio, Reading& found) {
    const Key key = key_of(file, video, audio);
    if (key.file.empty()) return false;
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = std::find_if(files_.begin(), files_.end(),
                                 [&](const Entry& entry) { return entry.key == key; });
    if (it == files_.end()) return false;
    found = it->reading;
    return true;
  }

  // Replaces what was kept of the file for these streams.
  void keep(const std::string& file, int video, int audio, const Reading& reading) {
    const Key key = key_of(file, video, audio);
    if (key.file.empty()) return;
    std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(files_, [&](const Entry& entry) {
      return entry.key.file == key.file && entry.key.video == key.video &&
             entry.key.audio == key.audio;
    });
    if (files_.size() >= MAX_FILES) files_.erase(files_.begin());
    files_.push_back({key, reading});
  }

 private:
  struct Key {
    std::string file;
    uintmax_t size = 0;
    std::filesystem::file_time_type changed;
    int video = -1;
    int audio = -1;
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    Reading reading;
  };

  // An empty file name: the file is not remembered.
  static Key key_of(const std::string& file, int video, int audio) {
    std::error_code error;
    Key key;
    key.size = std::filesystem::file_size(file, error);
    if (error || key.size < MIN_BYTES) return {};
    key.changed = std::filesystem::last_write_time(file, error);
    if (error) return {};
    key.file = file;
    key.video = video;
    key.audio = audio;
    return key;
  }

  std::mutex lock_;
  std::vector<Entry> files_;  // the oldest first
};
