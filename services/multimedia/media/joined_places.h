#pragma once
// Where a reading of a file of joined recordings may begin. A seek by time
// cannot find a point of such a file: each recording's clock covers the
// same times again, so the search lands in whichever recording it meets
// first. The one whole reading that finds the joins notes, as it goes, where
// the key pictures and the sound lie in the file (byte positions) and how far
// the one clock was moved there (Timestamp_Joins). A pass then reads from
// the place before its start, by bytes, and goes on with that clock.
// A file of one recording in such a container is sought the same way: its
// reader's own seek by time lands on whatever packet lies before the time,
// seldom a key picture, and the pictures up to the next key one are lost.

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVPacket;

namespace mev::svc::multimedia {

class Joined_Places {
 public:
  // Sound is noted at most this often (µs on the one clock): a pass reads
  // at most this much sound before its start.
  static constexpr int64_t SOUND_STEP_US = 1000000;

  struct Place {
    int64_t at_us = 0;      // the packet's time on the one clock (µs on the file's clock)
    int64_t pos = 0;        // where its packet begins in the file (bytes)
    int64_t offset_us = 0;  // how far the one clock stood from the recording's own there
    bool operator==(const Place&) const = default;
  };

  // Notes a packet that Timestamp_Joins put on the one clock (its times
  // already moved; offset_us the clock's offset after it): a picture when it
  // is a key picture, sound at most every SOUND_STEP_US.
  void note(const AVPacket* packet, AVRational time_base, bool picture, int64_t offset_us);

  // Where to read from so that every picture (with pictures) and all sound
  // (with sound) from at_us on is read; false when that is the file's start
  // (no place lies at or before at_us). A stream that has no place by at_us
  // is read from its first place.
  bool before(int64_t at_us, bool pictures, bool sound, Place& place) const;

  bool empty() const { return pictures_.empty() && sound_.empty(); }
  bool operator==(const Joined_Places&) const = default;

  // Every recording of the file: where it begins (pos: its first byte;
  // at_us: its first packet's time on the one clock) and how far the one
  // clock stands from its own there (offset_us). Its packets, wherever a
  // reading starts, are put on the one clock by that offset. Rising in pos;
  // empty where the file was not read for them.
  const std::vector<Place>& recordings() const { return recordings_; }
  void add_recording(const Place& recording);
  // The recording whose bytes hold pos: its index in recordings(), -1 when
  // none is known (pos < 0, or no recordings).
  int recording_at(int64_t pos) const;

  // Recordings whose streams a reading of the bytes before cannot take
  // (other PIDs, or another codec on a PID): from the first of them on,
  // each such recording and the ones after it of the same streams are read
  // as a part of the file of its own (File_Part), from where it begins to
  // where the next such one begins. Rising in pos; empty for most files.
  const std::vector<Place>& readings() const { return readings_; }
  void add_reading(const Place& reading);

 private:
  // Each in the file's order, their times rising.
  std::vector<Place> pictures_;
  std::vector<Place> sound_;
  std::vector<Place> recordings_;
  std::vector<Place> readings_;
};

// A file's places as the copies of its probe share them: equal when the
// places are, wherever they are kept.
struct Shared_Joined_Places {
  std::shared_ptr<const Joined_Places> places;

  const Joined_Places* get() const { return places.get(); }
  bool operator==(const Shared_Joined_Places& other) const {
    return places == other.places ||
           (places != nullptr && other.places != nullptr && *places == *other.places);
  }
};

}  // namespace mev::svc::multimedia
