#pragma once
// The recordings joined byte for byte into an MPEG transport stream (TS,
// M2TS with its 4 bytes before each packet), found from the transport
// packets' own headers: the program tables (PAT, PMT) and the head of each
// PES packet with its times. Nothing is decoded or demultiplexed, so a file
// of gigabytes is read whole in about the time its bytes take to come, and
// what is found depends on the bytes alone.
//
// A recording begins where the program changes (a PMT that lists other
// picture or sound PIDs, or another codec on one) or where the clock jumps
// (Timestamp_Joins over the times of the PES packets of the streams in use,
// each followed once it is complete, with its length, as a demultiplexer
// hands its packets on). It begins at its own program table: the PAT
// before its first packet with only tables between (else that packet),
// where a reader started on that byte learns its own streams. Its packets
// are put on the one clock by the offset found where it begins, and where
// its key pictures and its sound lie is noted (Joined_Places).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
}

#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/joined_places.h"
#include "services/multimedia/media/timestamp_joins.h"

namespace mev::svc::multimedia {

// An elementary stream a program table lists.
struct Transport_Stream {
  int pid = -1;  // -1: none
  int stream_type = 0;
  AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID codec = AV_CODEC_ID_NONE;  // NONE: a type not known
  bool operator==(const Transport_Stream&) const = default;
};

struct Transport_Recording {
  static constexpr int64_t NO_TIME = Timestamp_Joins::NO_TIME;
  int64_t pos = 0;          // its first byte in the file
  int64_t offset_us = 0;    // how far the one clock stands from its own
  int64_t at_us = NO_TIME;  // where its first packet lies on the one clock
  // Its streams are not those of the recording before (other PIDs or
  // codecs): a reader of the bytes before cannot take them.
  bool new_program = false;
  // The streams in use (pid -1: none), and where their packets begin and
  // end on the one clock (µs; NO_TIME when none had a time).
  Transport_Stream pictures;
  Transport_Stream sound;
  int64_t pictures_first_us = NO_TIME;
  int64_t pictures_end_us = NO_TIME;
  int64_t sound_first_us = NO_TIME;
  int64_t sound_end_us = NO_TIME;
  int64_t sound_pos = -1;  // where its first packet of sound lies (bytes)
  // The bytes of its pictures and the time they stand for (µs, each
  // picture's step to the next).
  int64_t picture_bytes = 0;
  int64_t picture_us = 0;
  // Pictures (sound) in it that no stream type tells the codec of: a
  // stream of a type not known whose packets say they carry them.
  bool unknown_pictures = false;
  bool unknown_sound = false;
  bool operator==(const Transport_Recording&) const = default;
};

struct Transport_Reading {
  bool transport = false;  // transport packets were found
  bool whole = false;      // read to the end of the file
  int packet_bytes = 0;    // 188, 192 (M2TS) or 204
  // In the file's order; the first begins at byte 0.
  std::vector<Transport_Recording> recordings;
  // Key pictures and sound, the recordings and those read apart (the
  // first of each run of one program but the file's first).
  Joined_Places places;
};

class Transport_Walk {
 public:
  // Bytes kept at most between two takes (a packet and a sync search).
  static constexpr size_t MAX_KEPT_BYTES = 1024;
  // PES packets that wait at most behind one still open.
  static constexpr size_t MAX_WAITING = 256;

  // The PIDs of the pictures and the sound the file's reader chose (-1:
  // none): in each program those are the streams in use, else the first of
  // each kind it lists.
  Transport_Walk(int picture_pid, int sound_pid);

  // Takes the file's next bytes (the ones after those used before); answers
  // how many were used. The rest, less than MAX_KEPT_BYTES, comes again at
  // the head of the next take; with at_end all are used.
  size_t take(const uint8_t* bytes, size_t size, bool at_end);
  // What was found; whole: every byte of the file was taken.
  Transport_Reading finish(bool whole);

 private:
  // What the packets of a PID are: tables read, a stream in use, one of
  // pictures or sound not in use, one of a type not known.
  enum Role : uint8_t { NONE, PAT, PMT, IN_USE, LISTED, UNKNOWN };

  struct Program {
    // Each stream it lists with a PID of its own, as listed (the kind of
    // a type not known UNKNOWN).
    std::vector<Transport_Stream> streams;
    Transport_Stream pictures;
    Transport_Stream sound;
  };

  struct Section {
    std::vector<uint8_t> bytes;
    bool open = false;
    int64_t pos = -1;  // the packet its first byte came in
  };

  // A PES packet of a stream in use, read so far.
  struct Pes {
    bool open = false;
    AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int64_t pos = -1;
    int64_t pts = AV_NOPTS_VALUE;  // 90 kHz
    int64_t dts = AV_NOPTS_VALUE;
    int64_t table_run = -1;  // the PAT before it with only tables between; -1: none
    int64_t declared = 0;    // its data's length as its header gives it (0: open-ended)
    int64_t got = 0;         // data bytes come
    bool key = false;
    // Looking for a key picture's start codes in its first bytes.
    bool key_decided = false;
    uint32_t window = 0xffffffff;
    int scanned = 0;
    bool want_vop_type = false;
    // Its sound's frames: bytes of a frame still to pass, a header being
    // gathered, the samples of each frame begun in this packet.
    int64_t frame_rest = 0;
    uint8_t head[8] = {};
    int head_bytes = 0;
    bool frames_lost = false;
    std::vector<int> frames;
    int sample_rate = 0;
    int64_t last_step = 0;  // the last step between two of its packets' times (90 kHz)
    int64_t seq = -1;       // its place among those waiting to be followed; -1: none
  };

  // A packet as a demultiplexer hands it on: a PES packet, or a frame of
  // the sound of one (the first with the PES packet's place, the others
  // with none, all within its bytes at pes_pos).
  struct Noted {
    int pid = -1;
    int64_t pts = AV_NOPTS_VALUE;
    int64_t dts = AV_NOPTS_VALUE;
    int64_t duration = 0;
    int64_t pos = -1;
    int64_t pes_pos = -1;
    int64_t table_run = -1;
    int64_t bytes = 0;  // its data's
    bool key = false;
  };
  struct Waiting {
    Noted noted;
    bool complete = false;
    std::vector<int> frames;  // the samples of each frame of its sound
    int sample_rate = 0;
  };

  size_t find_sync(const uint8_t* bytes, size_t from, size_t size, bool at_end);
  void packet(const uint8_t* p, int64_t pos);
  // A packet that carries the middle of a picture whose kind and length are
  // already known, as most of a file's packets do: its payload is only
  // counted. False (nothing done) for any other.
  bool counted_alone(const uint8_t* p);
  void section(int pid, const uint8_t* payload, size_t n, bool start, int64_t pos);
  void table(int pid, const uint8_t* data, size_t length, int64_t pos);
  void read_pat(const uint8_t* data, size_t length, int64_t pos);
  void read_pmt(const uint8_t* data, size_t length, int64_t pos);
  void take_program(Program program, int64_t pos);
  Pes& pes_of(int pid);
  void pes_start(int pid, const uint8_t* payload, size_t n, int64_t pos, int64_t table_run,
                 bool random_access);
  // The first packet of a stream of a type not known: what it carries is
  // told from its bytes; pictures or sound the program has none of are
  // taken in use.
  void take_unknown(int pid, const uint8_t* payload, size_t n, int64_t pos, int64_t table_run,
                    bool random_access);
  void pes_data(Pes& pes, const uint8_t* data, size_t n);
  void scan_key(Pes& pes, const uint8_t* data, size_t n);
  void count_frames(Pes& pes, const uint8_t* data, size_t n);
  // Ends a PES packet (its length known from the next one's time, its
  // frames, or the steps before); the ones that wait for it are followed
  // by follow_waiting, all of them or those complete.
  void complete(Pes& pes, int64_t next_time);
  void follow_waiting(bool all);
  // The times of a packet as the demultiplexer gives them: those that
  // wrapped past 2^33 taken on, around the reference its reader took from
  // its first packet (a part read apart has its own reader).
  void unwrap(Noted& noted);
  void follow(Noted noted);
  void note(const Noted& noted, bool placed, bool joined, bool earlier);
  void open_recording(int64_t pos, bool new_program);
  Transport_Recording* recording_at(int64_t pos);
  int64_t table_run() const;

  int picture_pid_;
  int sound_pid_;
  int64_t pos_ = 0;  // of the first byte of the next take
  size_t skip_ = 0;  // bytes of the next take before the next packet's sync byte
  int step_ = 0;     // bytes from one packet's sync byte to the next; 0: not in sync
  bool found_ = false;
  Role roles_[8192] = {};
  int16_t slots_[8192];
  std::vector<Pes> pes_;
  // PES packets in the order they begin, followed once complete: a
  // recording's first packet is the first that begins in it.
  std::deque<Waiting> waiting_;
  int64_t first_waiting_ = 0;  // the place of the first of them
  Section pat_section_;
  Section pmt_section_;
  int pmt_pid_ = -1;
  bool has_program_ = false;
  Program program_;
  int64_t last_pat_pos_ = -1;
  bool elementary_since_pat_ = true;
  struct Wrap {
    int64_t from_pos = 0;  // the first byte its reader reads
    int64_t reference = AV_NOPTS_VALUE;
    bool add = true;  // whether times before the reference are taken on past the wrap
  };
  std::vector<Wrap> wraps_;
  Timestamp_Joins joins_;
  Packet_Ptr packet_;
  bool holding_ = false;
  Noted held_;
  std::vector<Transport_Recording> recordings_;
  std::vector<bool> placed_;  // a packet of the recording was placed (its offset known)
  Joined_Places places_;
};

// Walks the file whole (Transport_Walk); not whole when it could not be
// read to its end.
Transport_Reading walk_transport_file(const std::string& file, int picture_pid, int sound_pid);

}  // namespace mev::svc::multimedia
