#include "services/multimedia/media/transport_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/crc.h>
}

#include "services/multimedia/media/audio_frame_header.h"

namespace mev::svc::multimedia {

namespace {

constexpr size_t TS_BYTES = 188;
constexpr uint8_t SYNC_BYTE = 0x47;
// Steps from one sync byte to the next: TS, M2TS (4 bytes before each
// packet), TS with 16 bytes of error correction after each.
constexpr int STEPS[] = {188, 192, 204};
// Sync bytes in a row that make a place the start of packets.
constexpr int SYNC_LOCK = 3;
constexpr int PAT_PID = 0x0000;
constexpr int NULL_PID = 0x1fff;
// PIDs below this carry the transport's own tables.
constexpr int FIRST_STREAM_PID = 0x0020;
// A section of a PAT or a PMT holds at most 1024 bytes after its length.
constexpr size_t MAX_SECTION_BYTES = 3 + 1024;
constexpr AVRational CLOCK{1, 90000};
constexpr int64_t CLOCK_HZ = 90000;
constexpr int64_t WRAP = int64_t{1} << 33;
// A step between two packets of a stream longer than this is no picture's
// or sound frame's length (a gap, or a join).
constexpr int64_t MAX_STEP = CLOCK_HZ;
// Bytes of a picture looked at for a key picture's start codes.
constexpr int KEY_SCAN_BYTES = 4096;
// Bytes read from the file at a time.
constexpr size_t READ_BYTES = size_t{1} << 20;

uint32_t be32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// A time of a PES header (33 bits in 5 bytes with marker bits).
int64_t pes_time(const uint8_t* b) {
  return (int64_t{b[0] & 0x0e} << 29) | (int64_t{b[1]} << 22) | (int64_t{b[2] & 0xfe} << 14) |
         (int64_t{b[3]} << 7) | (b[4] >> 1);
}

// How the streams of a program table are taken, as the demultiplexer takes
// them: by their type, and for private data by their descriptors.
void take_type(Transport_Stream& stream, bool blu_ray, const uint8_t* descriptors, size_t size) {
  struct Type {
    int type;
    AVMediaType kind;
    AVCodecID codec;
  };
  static const Type ISO[] = {
      {0x01, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO},
      {0x02, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO},
      {0x03, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3},
      {0x04, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3},
      {0x0f, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC},
      {0x10, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4},
      {0x11, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC_LATM},
      {0x1b, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264},
      {0x1c, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC},
      {0x20, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264},
      {0x21, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_JPEG2000},
      {0x24, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC},
      {0x42, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_CAVS},
      {0xd1, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_DIRAC},
      {0xd2, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_AVS2},
      {0xd4, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_AVS3},
      {0xea, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VC1},
  };
  static const Type BLU_RAY[] = {
      {0x80, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_BLURAY},
      {0x81, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3},
      {0x82, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS},
      {0x83, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_TRUEHD},
      {0x84, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_EAC3},
      {0x85, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS},
      {0x86, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS},
      {0xa1, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_EAC3},
      {0xa2, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS},
  };
  static const Type OTHER[] = {
      {0x81, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3},
      {0x87, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_EAC3},
      {0x8a, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS},
  };
  const auto find = [&stream](const auto& types) {
    for (const Type& t : types) {
      if (t.type != stream.stream_type) continue;
      stream.kind = t.kind;
      stream.codec = t.codec;
      return true;
    }
    return false;
  };
  if (find(ISO) || (blu_ray && find(BLU_RAY)) || find(OTHER)) return;
  // Private data: what its descriptors say it carries.
  for (size_t at = 0; at + 2 <= size;) {
    const uint8_t tag = descriptors[at];
    const size_t length = descriptors[at + 1];
    if (at + 2 + length > size) break;
    const uint8_t* body = descriptors + at + 2;
    if (tag == 0x6a) stream = {stream.pid, stream.stream_type, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3};
    if (tag == 0x7a)
      stream = {stream.pid, stream.stream_type, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_EAC3};
    if (tag == 0x7b) stream = {stream.pid, stream.stream_type, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS};
    if (tag == 0x05 && length >= 4) {
      const uint32_t format = be32(body);
      struct Registered {
        uint32_t format;
        AVMediaType kind;
        AVCodecID codec;
      };
      static const Registered REGISTERED[] = {
          {0x41432d33, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3},    // AC-3
          {0x45414333, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_EAC3},   // EAC3
          {0x48455643, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC},   // HEVC
          {0x4f707573, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_OPUS},   // Opus
          {0x56432d31, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VC1},    // VC-1
          {0x64726163, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_DIRAC},  // drac
          {0x42535344, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_S302M},  // BSSD
          {0x44545331, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS},    // DTS1
          {0x44545332, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS},    // DTS2
          {0x44545333, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS},    // DTS3
      };
      for (const Registered& r : REGISTERED) {
        if (r.format != format) continue;
        stream.kind = r.kind;
        stream.codec = r.codec;
      }
    }
    at += 2 + length;
  }
}

bool pictures_or_sound(const Transport_Stream& stream) {
  return stream.kind == AVMEDIA_TYPE_VIDEO || stream.kind == AVMEDIA_TYPE_AUDIO;
}

// The program's stream of the kind in use: the one of the PID given, else
// its first of that kind.
Transport_Stream in_use(const std::vector<Transport_Stream>& streams, AVMediaType kind, int pid) {
  for (const Transport_Stream& s : streams)
    if (s.kind == kind && s.pid == pid) return s;
  for (const Transport_Stream& s : streams)
    if (s.kind == kind) return s;
  return {};
}

// The head of a PES packet: a start code, the stream's id, the length, and
// for streams with the optional header its flags and times.
struct Pes_Head {
  bool ok = false;
  int id = 0;
  size_t data = 0;  // where its data begins in the payload
  int64_t pts = AV_NOPTS_VALUE;
  int64_t dts = AV_NOPTS_VALUE;
  int64_t declared = 0;  // its data's length (0: open-ended)
};

Pes_Head read_pes_head(const uint8_t* payload, size_t n) {
  Pes_Head head;
  head.data = n;
  if (n < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) return head;
  head.ok = true;
  head.id = payload[3];
  int64_t declared = (payload[4] << 8) | payload[5];
  const int id = head.id;
  const bool optional = id != 0xbc && id != 0xbe && id != 0xbf && id != 0xf0 && id != 0xf1 &&
                        id != 0xf2 && id != 0xf8 && id != 0xff;
  head.data = 6;
  if (optional && (payload[6] & 0xc0) == 0x80) {
    const int flags = payload[7] >> 6;
    const size_t header = payload[8];
    head.data = 9 + header;
    if (flags >= 2 && header >= 5 && 14 <= n) head.pts = pes_time(payload + 9);
    if (flags == 3 && header >= 10 && 19 <= n) head.dts = pes_time(payload + 14);
  }
  // The declared length counts the bytes after itself.
  declared = declared > 0 ? declared - static_cast<int64_t>(head.data - 6) : 0;
  head.declared = std::max<int64_t>(declared, 0);
  head.data = std::min(head.data, n);
  return head;
}

// What a stream of a type not known carries, told from its first packet as
// the demultiplexer tells it: its stream id says pictures or sound, its
// first bytes the codec (a camera's AAC in private data without
// descriptors, say). Leaves the codec NONE when the bytes tell none.
void sniff(int id, const uint8_t* data, size_t n, Transport_Stream& stream) {
  const bool pictures = (id & 0xf0) == 0xe0;
  const bool sound = (id & 0xe0) == 0xc0;
  if (!pictures && n >= AUDIO_FRAME_HEADER_BYTES) {
    Audio_Frame_Header header;
    AVCodecID codec = AV_CODEC_ID_NONE;
    if (read_audio_frame_header(AV_CODEC_ID_AAC, data, header)) {
      codec = AV_CODEC_ID_AAC;
    } else if (read_audio_frame_header(AV_CODEC_ID_AC3, data, header)) {
      codec = (data[5] >> 3) > 10 ? AV_CODEC_ID_EAC3 : AV_CODEC_ID_AC3;
    } else if (read_audio_frame_header(AV_CODEC_ID_MP3, data, header)) {
      static const AVCodecID LAYERS[] = {AV_CODEC_ID_NONE, AV_CODEC_ID_MP3, AV_CODEC_ID_MP2,
                                         AV_CODEC_ID_MP1};
      codec = LAYERS[(data[1] >> 1) & 0x03];
    }
    if (codec != AV_CODEC_ID_NONE) {
      stream.kind = AVMEDIA_TYPE_AUDIO;
      stream.codec = codec;
      return;
    }
  }
  if (sound) stream.kind = AVMEDIA_TYPE_AUDIO;
  if (!pictures) return;
  stream.kind = AVMEDIA_TYPE_VIDEO;
  for (size_t at = 0; at + 4 < n; ++at) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
    const uint8_t b = data[at + 3];
    const uint8_t next = data[at + 4];
    if (b == 0xb3 || b == 0xb8) {
      stream.codec = AV_CODEC_ID_MPEG2VIDEO;
    } else if (b == 0x09 || (b & 0x9f) == 0x07) {
      // An access unit delimiter, or sequence parameters.
      stream.codec = AV_CODEC_ID_H264;
    } else if (b >= 0x40 && b <= 0x47 && next == 0x01) {
      // A parameter set or delimiter of H.265's own kind.
      stream.codec = AV_CODEC_ID_HEVC;
    } else {
      continue;
    }
    return;
  }
}

int64_t sooner(int64_t a, int64_t b) {
  if (a == Transport_Recording::NO_TIME) return b;
  if (b == Transport_Recording::NO_TIME) return a;
  return std::min(a, b);
}

int64_t later(int64_t a, int64_t b) {
  if (a == Transport_Recording::NO_TIME) return b;
  if (b == Transport_Recording::NO_TIME) return a;
  return std::max(a, b);
}

}  // namespace

Transport_Walk::Transport_Walk(int picture_pid, int sound_pid)
    : picture_pid_(picture_pid), sound_pid_(sound_pid), packet_(av_packet_alloc()) {
  std::fill(std::begin(slots_), std::end(slots_), int16_t{-1});
  roles_[PAT_PID] = PAT;
  wraps_.push_back({0});
  Transport_Recording first;
  recordings_.push_back(first);
  placed_.push_back(false);
}

size_t Transport_Walk::find_sync(const uint8_t* bytes, size_t from, size_t size, bool at_end) {
  for (size_t at = from; at < size; ++at) {
    if (bytes[at] != SYNC_BYTE) continue;
    for (const int step : STEPS) {
      int seen = 1;
      bool short_of_bytes = false;
      for (int k = 1; k < SYNC_LOCK; ++k) {
        const size_t next = at + static_cast<size_t>(k * step);
        if (next >= size) {
          short_of_bytes = true;
          break;
        }
        if (bytes[next] != SYNC_BYTE) break;
        ++seen;
      }
      if (seen == SYNC_LOCK || (short_of_bytes && at_end && at + TS_BYTES <= size)) {
        step_ = step;
        return at;
      }
      // More bytes tell: the search takes up here with them.
      if (short_of_bytes && !at_end) return at;
    }
  }
  return size;
}

inline bool Transport_Walk::counted_alone(const uint8_t* p) {
  constexpr size_t PAYLOAD_BYTES = TS_BYTES - 4;
  const int pid = ((p[1] & 0x1f) << 8) | p[2];
  // Not a packet's start, a payload with no adaptation field before it.
  if ((p[1] & 0x40) != 0 || (p[3] & 0x30) != 0x10 || roles_[pid] != IN_USE || slots_[pid] < 0)
    return false;
  Pes& pes = pes_[static_cast<size_t>(slots_[pid])];
  if (!pes.open || pes.kind != AVMEDIA_TYPE_VIDEO || !pes.key_decided ||
      (pes.declared > 0 && pes.got + static_cast<int64_t>(PAYLOAD_BYTES) >= pes.declared))
    return false;
  elementary_since_pat_ = true;
  pes.got += static_cast<int64_t>(PAYLOAD_BYTES);
  return true;
}

size_t Transport_Walk::take(const uint8_t* bytes, size_t size, bool at_end) {
  // The bytes before the next packet's sync byte that the last take ended in.
  size_t at = std::min(skip_, size);
  skip_ -= at;
  while (at < size) {
    if (step_ == 0) {
      at = find_sync(bytes, at, size, at_end);
      if (step_ == 0) break;
    }
    // Packet after packet while their sync bytes hold; most of them carry
    // only the middle of a picture.
    const size_t step = static_cast<size_t>(step_);
    const size_t from = at;
    while (at + TS_BYTES <= size && bytes[at] == SYNC_BYTE) {
      if (!counted_alone(bytes + at)) packet(bytes + at, pos_ + static_cast<int64_t>(at));
      at += step;
    }
    if (at != from) found_ = true;
    if (at + TS_BYTES > size) break;
    step_ = 0;
    ++at;
  }
  if (at > size) {
    skip_ = at - size;
    at = size;
  }
  if (at_end) at = size;
  // What is kept comes again with the next bytes; never more than a packet
  // and a sync search.
  at = std::max(at, size > MAX_KEPT_BYTES ? size - MAX_KEPT_BYTES : size_t{0});
  pos_ += static_cast<int64_t>(at);
  return at;
}

int64_t Transport_Walk::table_run() const { return elementary_since_pat_ ? -1 : last_pat_pos_; }

void Transport_Walk::packet(const uint8_t* p, int64_t pos) {
  const int pid = ((p[1] & 0x1f) << 8) | p[2];
  const bool start = (p[1] & 0x40) != 0;
  const int control = (p[3] >> 4) & 0x03;
  size_t at = 4;
  bool random_access = false;
  if ((control & 0x02) != 0) {
    const size_t length = p[4];
    if (length > TS_BYTES - 5) return;
    if (length > 0) random_access = (p[5] & 0x40) != 0;
    at = 5 + length;
  }
  if ((control & 0x01) == 0 || at >= TS_BYTES) return;
  const uint8_t* payload = p + at;
  const size_t n = TS_BYTES - at;
  switch (roles_[pid]) {
    case PAT:
    case PMT: section(pid, payload, n, start, pos); break;
    case IN_USE: {
      const int64_t run = table_run();
      elementary_since_pat_ = true;
      if (start) {
        pes_start(pid, payload, n, pos, run, random_access);
      } else {
        Pes& pes = pes_of(pid);
        if (pes.open) pes_data(pes, payload, n);
      }
      break;
    }
    case LISTED: elementary_since_pat_ = true; break;
    case UNKNOWN: {
      const int64_t run = table_run();
      elementary_since_pat_ = true;
      if (start) take_unknown(pid, payload, n, pos, run, random_access);
      break;
    }
    case NONE: break;
  }
}

void Transport_Walk::section(int pid, const uint8_t* payload, size_t n, bool start, int64_t pos) {
  Section& s = pid == PAT_PID ? pat_section_ : pmt_section_;
  if (start) {
    const size_t pointer = payload[0];
    if (1 + pointer > n) {
      s.open = false;
      return;
    }
    // The rest of the section before ends where the pointer says.
    if (s.open) {
      s.bytes.insert(s.bytes.end(), payload + 1, payload + 1 + pointer);
      // Only a whole section is read; what follows it is stuffing.
      if (s.bytes.size() >= 3 && s.bytes[0] != 0xff) {
        const size_t length = 3 + (((s.bytes[1] & 0x0f) << 8) | s.bytes[2]);
        if (length <= MAX_SECTION_BYTES && s.bytes.size() >= length)
          table(pid, s.bytes.data(), length, s.pos);
      }
    }
    s.bytes.assign(payload + 1 + pointer, payload + n);
    s.open = true;
    s.pos = pos;
  } else if (s.open) {
    s.bytes.insert(s.bytes.end(), payload, payload + n);
  }
  // Sections one after another, until stuffing or one not whole yet.
  while (s.open && s.bytes.size() >= 3) {
    if (s.bytes[0] == 0xff) {
      s.open = false;
      break;
    }
    const size_t length = 3 + (((s.bytes[1] & 0x0f) << 8) | s.bytes[2]);
    if (length > MAX_SECTION_BYTES) {
      s.open = false;
      break;
    }
    if (s.bytes.size() < length) break;
    const std::vector<uint8_t> whole(s.bytes.begin(), s.bytes.begin() + length);
    s.bytes.erase(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    table(pid, whole.data(), length, s.pos);
    // A table taken may have moved the program's PID: its sections start over.
    if (roles_[pid] != PAT && roles_[pid] != PMT) break;
  }
  if (!s.open) s.bytes.clear();
}

void Transport_Walk::table(int pid, const uint8_t* data, size_t length, int64_t pos) {
  // A section with its syntax carries a CRC over all of it: a damaged one
  // is not taken, as the demultiplexer does not take it.
  if (length < 12 || (data[1] & 0x80) == 0) return;
  if (av_crc(av_crc_get_table(AV_CRC_32_IEEE), UINT32_MAX, data, length) != 0) return;
  // Tables to come (current_next_indicator 0) are not yet in force.
  if ((data[5] & 0x01) == 0) return;
  if (pid == PAT_PID && data[0] == 0x00) read_pat(data, length, pos);
  if (pid == pmt_pid_ && data[0] == 0x02) read_pmt(data, length, pos);
}

void Transport_Walk::read_pat(const uint8_t* data, size_t length, int64_t pos) {
  std::vector<int> pmt_pids;
  for (size_t at = 8; at + 4 <= length - 4; at += 4) {
    const int number = (data[at] << 8) | data[at + 1];
    const int pid = ((data[at + 2] & 0x1f) << 8) | data[at + 3];
    // Program 0 points to the network table.
    if (number != 0 && pid != PAT_PID) pmt_pids.push_back(pid);
  }
  if (pmt_pids.empty()) return;
  last_pat_pos_ = pos;
  elementary_since_pat_ = false;
  if (std::find(pmt_pids.begin(), pmt_pids.end(), pmt_pid_) != pmt_pids.end()) return;
  // The program moved to another PID (or this is the first table).
  if (pmt_pid_ >= 0 && roles_[pmt_pid_] == PMT) roles_[pmt_pid_] = NONE;
  pmt_pid_ = pmt_pids.front();
  if (roles_[pmt_pid_] == NONE) roles_[pmt_pid_] = PMT;
  pmt_section_ = Section();
}

void Transport_Walk::read_pmt(const uint8_t* data, size_t length, int64_t pos) {
  const size_t end = length - 4;  // the CRC's
  const size_t info = ((data[10] & 0x0f) << 8) | data[11];
  if (12 + info > end) return;
  // A Blu-ray camera's program registers itself as such: its sound types
  // are Blu-ray's.
  bool blu_ray = false;
  for (size_t at = 12; at + 2 <= 12 + info;) {
    const size_t size = data[at + 1];
    if (at + 2 + size > 12 + info) break;
    if (data[at] == 0x05 && size >= 4 && be32(data + at + 2) == 0x48444d56) blu_ray = true;
    at += 2 + size;
  }
  Program program;
  for (size_t at = 12 + info; at + 5 <= end;) {
    Transport_Stream stream;
    stream.stream_type = data[at];
    stream.pid = ((data[at + 1] & 0x1f) << 8) | data[at + 2];
    const size_t size = ((data[at + 3] & 0x0f) << 8) | data[at + 4];
    if (at + 5 + size > end) break;
    take_type(stream, blu_ray, data + at + 5, size);
    if (stream.pid >= FIRST_STREAM_PID && stream.pid != NULL_PID) program.streams.push_back(stream);
    at += 5 + size;
  }
  take_program(std::move(program), pos);
}

void Transport_Walk::take_program(Program program, int64_t pos) {
  program.pictures = in_use(program.streams, AVMEDIA_TYPE_VIDEO, picture_pid_);
  program.sound = in_use(program.streams, AVMEDIA_TYPE_AUDIO, sound_pid_);
  // The same streams again (another version of the table, or the table
  // repeated) go on in the recording as it is.
  if (has_program_ && program.streams == program_.streams) return;
  // The streams of the program before that this one leaves out end here.
  for (const Transport_Stream* s : {&program_.pictures, &program_.sound}) {
    if (s->pid < 0 || s->pid == program.pictures.pid || s->pid == program.sound.pid) continue;
    Pes& pes = pes_of(s->pid);
    if (pes.open) complete(pes, AV_NOPTS_VALUE);
  }
  follow_waiting(false);
  // A later recording's pictures and sound on PIDs of their own go on
  // where those before stopped, on their clock.
  if (program_.pictures.pid >= 0 && program.pictures.pid >= 0)
    joins_.go_on(program_.pictures.pid, program.pictures.pid);
  if (program_.sound.pid >= 0 && program.sound.pid >= 0)
    joins_.go_on(program_.sound.pid, program.sound.pid);
  for (const Transport_Stream& s : program.streams) {
    if (roles_[s.pid] == PAT || roles_[s.pid] == PMT) continue;
    if (s.kind == AVMEDIA_TYPE_UNKNOWN) {
      roles_[s.pid] = UNKNOWN;
    } else if (roles_[s.pid] == NONE) {
      roles_[s.pid] = LISTED;
    }
  }
  for (const Transport_Stream* s : {&program.pictures, &program.sound}) {
    if (s->pid < 0 || roles_[s->pid] == PAT || roles_[s->pid] == PMT) continue;
    roles_[s->pid] = IN_USE;
    Pes& pes = pes_of(s->pid);
    pes.kind = s->kind;
    pes.codec = s->codec;
  }
  // Other streams before any packet of the recording was placed: the
  // recording's streams are these (a file's head listing one program then
  // another, or programs that change twice at one place).
  if (has_program_ && placed_.back()) {
    const int64_t run = table_run();
    open_recording(run >= 0 ? run : pos, true);
  } else if (has_program_ && recordings_.size() > 1) {
    open_recording(recordings_.back().pos, true);
  }
  has_program_ = true;
  program_ = std::move(program);
  Transport_Recording& recording = recordings_.back();
  recording.pictures = program_.pictures;
  recording.sound = program_.sound;
}

Transport_Walk::Pes& Transport_Walk::pes_of(int pid) {
  if (slots_[pid] < 0) {
    slots_[pid] = static_cast<int16_t>(pes_.size());
    pes_.emplace_back();
  }
  return pes_[static_cast<size_t>(slots_[pid])];
}

void Transport_Walk::pes_start(int pid, const uint8_t* payload, size_t n, int64_t pos,
                               int64_t table_run, bool random_access) {
  Pes& pes = pes_of(pid);
  const Pes_Head head = read_pes_head(payload, n);
  const int64_t pts = head.pts;
  const int64_t dts = head.dts;
  const size_t data = head.data;
  if (pes.open) complete(pes, dts != AV_NOPTS_VALUE ? dts : pts);
  follow_waiting(false);
  // A stream of a program that is no longer in force begins nothing.
  if (pid != program_.pictures.pid && pid != program_.sound.pid) return;
  if (pes.kind == AVMEDIA_TYPE_AUDIO && pes.frames_lost) {
    pes.frames_lost = false;
    pes.frame_rest = 0;
    pes.head_bytes = 0;
  }
  pes.open = head.ok;
  pes.pos = pos;
  pes.pts = pts;
  pes.dts = dts;
  pes.table_run = table_run;
  pes.declared = head.declared;
  pes.got = 0;
  pes.key = random_access;
  pes.key_decided = false;
  pes.window = 0xffffffff;
  pes.scanned = 0;
  pes.want_vop_type = false;
  pes.frames.clear();
  pes.seq = -1;
  // Followed in the order the packets begin, each once it is complete.
  if (pes.open && (pts != AV_NOPTS_VALUE || dts != AV_NOPTS_VALUE)) {
    pes.seq = first_waiting_ + static_cast<int64_t>(waiting_.size());
    Waiting waiting;
    waiting.noted.pid = pid;
    waiting.noted.pts = pts;
    waiting.noted.dts = dts;
    waiting.noted.pos = pos;
    waiting.noted.pes_pos = pos;
    waiting.noted.table_run = table_run;
    waiting_.push_back(waiting);
  }
  if (!pes.open || data >= n) return;
  pes_data(pes, payload + data, n - data);
}

void Transport_Walk::take_unknown(int pid, const uint8_t* payload, size_t n, int64_t pos,
                                  int64_t table_run, bool random_access) {
  const Pes_Head head = read_pes_head(payload, n);
  if (!head.ok) return;
  const auto listed = std::find_if(program_.streams.begin(), program_.streams.end(),
                                   [pid](const Transport_Stream& s) { return s.pid == pid; });
  if (listed == program_.streams.end()) return;
  Transport_Stream found = *listed;
  sniff(head.id, payload + head.data, n - head.data, found);
  // Told once: the stream is what its first packet says until the program
  // changes.
  roles_[pid] = LISTED;
  Transport_Recording* recording = recording_at(pos);
  Transport_Stream& in_use = found.kind == AVMEDIA_TYPE_VIDEO ? program_.pictures : program_.sound;
  const int hint = found.kind == AVMEDIA_TYPE_VIDEO ? picture_pid_ : sound_pid_;
  if (!pictures_or_sound(found) || (in_use.pid >= 0 && (pid != hint || in_use.pid == hint))) return;
  if (found.codec == AV_CODEC_ID_NONE) {
    // Pictures or sound in a codec that nothing tells.
    if (recording != nullptr && found.kind == AVMEDIA_TYPE_VIDEO)
      recording->unknown_pictures = true;
    if (recording != nullptr && found.kind == AVMEDIA_TYPE_AUDIO) recording->unknown_sound = true;
    return;
  }
  in_use = found;
  roles_[pid] = IN_USE;
  Pes& pes = pes_of(pid);
  pes.kind = found.kind;
  pes.codec = found.codec;
  if (recording != nullptr) {
    (found.kind == AVMEDIA_TYPE_VIDEO ? recording->pictures : recording->sound) = found;
    (found.kind == AVMEDIA_TYPE_VIDEO ? recording->unknown_pictures : recording->unknown_sound) =
        false;
  }
  pes_start(pid, payload, n, pos, table_run, random_access);
}

void Transport_Walk::pes_data(Pes& pes, const uint8_t* data, size_t n) {
  pes.got += static_cast<int64_t>(n);
  if (pes.kind == AVMEDIA_TYPE_VIDEO && !pes.key_decided) scan_key(pes, data, n);
  if (pes.kind == AVMEDIA_TYPE_AUDIO) count_frames(pes, data, n);
  // A packet of declared length is handed on as soon as it is whole.
  if (pes.declared > 0 && pes.got >= pes.declared) {
    complete(pes, AV_NOPTS_VALUE);
    follow_waiting(false);
  }
}

void Transport_Walk::scan_key(Pes& pes, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n && !pes.key_decided; ++i) {
    const uint8_t byte = data[i];
    if (pes.want_vop_type) {
      // MPEG-4 part 2: a picture coded alone.
      pes.key = pes.key || (byte >> 6) == 0;
      pes.key_decided = true;
      break;
    }
    const bool code = (pes.window & 0x00ffffff) == 0x000001;
    pes.window = (pes.window << 8) | byte;
    if (++pes.scanned >= KEY_SCAN_BYTES) pes.key_decided = true;
    if (!code) continue;
    switch (pes.codec) {
      case AV_CODEC_ID_H264: {
        const int type = byte & 0x1f;
        // An IDR picture, or its sequence's parameters before it.
        if (type == 5 || type == 7) pes.key = true;
        if (type == 5 || type == 7 || type == 1) pes.key_decided = true;
        break;
      }
      case AV_CODEC_ID_HEVC: {
        const int type = (byte >> 1) & 0x3f;
        // A random access picture, or the parameters before one.
        if ((type >= 16 && type <= 21) || type == 32 || type == 33) pes.key = true;
        if (type <= 21 || type == 32 || type == 33) pes.key_decided = true;
        break;
      }
      case AV_CODEC_ID_MPEG1VIDEO:
      case AV_CODEC_ID_MPEG2VIDEO:
        // A sequence or a group of pictures begins.
        if (byte == 0xb3 || byte == 0xb8) pes.key = true;
        if (byte == 0xb3 || byte == 0xb8 || byte == 0x00) pes.key_decided = true;
        break;
      case AV_CODEC_ID_MPEG4:
        if (byte == 0xb0 || byte == 0xb3) {
          pes.key = true;
          pes.key_decided = true;
        }
        if (byte == 0xb6) pes.want_vop_type = true;
        break;
      case AV_CODEC_ID_VC1:
        if (byte == 0x0f || byte == 0x0e) pes.key = true;
        if (byte == 0x0f || byte == 0x0e || byte == 0x0d) pes.key_decided = true;
        break;
      default:
        // Only the transport's own flag tells.
        pes.key_decided = true;
        break;
    }
  }
}

void Transport_Walk::count_frames(Pes& pes, const uint8_t* data, size_t n) {
  if (pes.frames_lost || !audio_frame_headers_known(pes.codec)) {
    pes.frames_lost = true;
    return;
  }
  while (n > 0) {
    if (pes.frame_rest > 0) {
      const size_t pass = static_cast<size_t>(std::min<int64_t>(pes.frame_rest, n));
      pes.frame_rest -= static_cast<int64_t>(pass);
      data += pass;
      n -= pass;
      continue;
    }
    const size_t wanted = AUDIO_FRAME_HEADER_BYTES - static_cast<size_t>(pes.head_bytes);
    const size_t taken = std::min(wanted, n);
    std::memcpy(pes.head + pes.head_bytes, data, taken);
    pes.head_bytes += static_cast<int>(taken);
    data += taken;
    n -= taken;
    if (pes.head_bytes < static_cast<int>(AUDIO_FRAME_HEADER_BYTES)) return;
    Audio_Frame_Header header;
    pes.head_bytes = 0;
    if (!read_audio_frame_header(pes.codec, pes.head, header) ||
        (pes.sample_rate > 0 && header.sample_rate != pes.sample_rate && !pes.frames.empty())) {
      pes.frames_lost = true;
      return;
    }
    // A dependent substream's frame adds no time.
    if (header.samples > 0) pes.frames.push_back(header.samples);
    pes.sample_rate = header.sample_rate;
    pes.frame_rest = header.frame_bytes - static_cast<int64_t>(AUDIO_FRAME_HEADER_BYTES);
  }
}

void Transport_Walk::complete(Pes& pes, int64_t next_time) {
  pes.open = false;
  const int64_t time = pes.dts != AV_NOPTS_VALUE ? pes.dts : pes.pts;
  if (time == AV_NOPTS_VALUE) return;
  // Its length: the frames of its sound, else the step to the next packet
  // of its stream (a picture's, or the sound's when its frames cannot be
  // read), else the step before.
  if (next_time != AV_NOPTS_VALUE) {
    const int64_t step = (next_time - time + WRAP) % WRAP;
    if (step > 0 && step <= MAX_STEP) pes.last_step = step;
  }
  if (pes.seq < first_waiting_) return;
  Waiting& waiting = waiting_[static_cast<size_t>(pes.seq - first_waiting_)];
  waiting.noted.duration = pes.last_step;
  waiting.noted.bytes = pes.got;
  if (pes.kind == AVMEDIA_TYPE_AUDIO && !pes.frames_lost && !pes.frames.empty() &&
      pes.sample_rate > 0) {
    waiting.frames = pes.frames;
    waiting.sample_rate = pes.sample_rate;
  }
  waiting.noted.key = pes.key;
  waiting.complete = true;
  pes.seq = -1;
}

void Transport_Walk::follow_waiting(bool all) {
  while (!waiting_.empty()) {
    Waiting& front = waiting_.front();
    if (!front.complete) {
      // One that stays open (its stream stopped) is taken as it is once
      // enough others wait behind it.
      if (!all && waiting_.size() <= MAX_WAITING) return;
      const int pid = front.noted.pid;
      Pes& pes = pes_of(pid);
      if (pes.open && pes.seq == first_waiting_) complete(pes, AV_NOPTS_VALUE);
      front.complete = true;
    }
    const Waiting taken = std::move(front);
    waiting_.pop_front();
    ++first_waiting_;
    if (taken.frames.empty()) {
      follow(taken.noted);
      continue;
    }
    // Sound is handed on frame by frame, each timed from the packet's time
    // on by the frames before it.
    Noted frame = taken.noted;
    for (size_t i = 0; i < taken.frames.size(); ++i) {
      frame.duration = av_rescale(taken.frames[i], CLOCK_HZ, taken.sample_rate);
      follow(frame);
      for (int64_t* t : {&frame.pts, &frame.dts})
        if (*t != AV_NOPTS_VALUE) *t += frame.duration;
      frame.pos = -1;
    }
  }
}

void Transport_Walk::unwrap(Noted& noted) {
  // The reader of the part of the file this packet lies in.
  auto wrap = wraps_.end();
  for (auto w = wraps_.begin(); w != wraps_.end() && w->from_pos <= noted.pes_pos; ++w) wrap = w;
  if (wrap == wraps_.end()) return;
  if (wrap->reference == AV_NOPTS_VALUE) {
    // As the demultiplexer takes it: 60 s before its first time; a first
    // time within 60 s of the wrap makes the times before it negative.
    const int64_t first = noted.dts != AV_NOPTS_VALUE ? noted.dts : noted.pts;
    if (first == AV_NOPTS_VALUE) return;
    const int64_t ref = first & (WRAP - 1);
    wrap->reference = ref - 60 * CLOCK_HZ;
    wrap->add = ref < WRAP - (WRAP >> 3) || ref < WRAP - 60 * CLOCK_HZ;
  }
  for (int64_t* t : {&noted.pts, &noted.dts}) {
    if (*t == AV_NOPTS_VALUE) continue;
    if (wrap->add && *t < wrap->reference) *t += WRAP;
    if (!wrap->add && *t >= wrap->reference) *t -= WRAP;
  }
}

void Transport_Walk::follow(Noted noted) {
  if (!packet_) return;
  unwrap(noted);
  AVPacket* packet = packet_.get();
  packet->stream_index = noted.pid;
  packet->pts = noted.pts;
  packet->dts = noted.dts;
  packet->duration = noted.duration;
  packet->pos = noted.pos;
  const int joins_before = joins_.joins();
  joins_.follow(packet, CLOCK);
  Noted moved = noted;
  moved.pts = packet->pts;
  moved.dts = packet->dts;
  // The packet that jumped is noted once the packets after it tell whether
  // it begins a recording or only its time was damaged.
  if (holding_ && (!joins_.pending() || joins_.last_jumped())) {
    holding_ = false;
    const bool joined = joins_.joins() > joins_before;
    note(held_, joined, joined, false);
  }
  if (joins_.last_jumped()) {
    held_ = moved;
    holding_ = true;
  } else {
    note(moved, true, false, joins_.last_was_earlier());
  }
}

void Transport_Walk::open_recording(int64_t pos, bool new_program) {
  if (pos <= recordings_.back().pos) {
    if (new_program && !recordings_.back().new_program && recordings_.size() > 1) {
      recordings_.back().new_program = true;
      wraps_.push_back({recordings_.back().pos});
    }
    return;
  }
  Transport_Recording recording;
  recording.pos = pos;
  recording.offset_us = joins_.offset_us();
  recording.new_program = new_program;
  if (new_program) wraps_.push_back({pos});
  recording.pictures = program_.pictures;
  recording.sound = program_.sound;
  recordings_.push_back(recording);
  placed_.push_back(false);
}

Transport_Recording* Transport_Walk::recording_at(int64_t pos) {
  const auto after =
      std::upper_bound(recordings_.begin(), recordings_.end(), pos,
                       [](int64_t p, const Transport_Recording& r) { return p < r.pos; });
  return after == recordings_.begin() ? nullptr : &*(after - 1);
}

void Transport_Walk::note(const Noted& noted, bool placed, bool joined, bool earlier) {
  // A packet whose time was damaged (a jump undone) is nowhere.
  if (!placed) return;
  // A join stood at this packet: a recording begins with it (at its
  // program table), unless one began there already (its program changed).
  if (joined && placed_.back()) {
    const int64_t run = noted.table_run;
    open_recording(run >= 0 && run < noted.pes_pos ? run : noted.pes_pos, false);
  }
  Transport_Recording* recording = recording_at(noted.pes_pos);
  if (recording == nullptr) return;
  const bool picture = noted.pid == recording->pictures.pid;
  const bool sound = noted.pid == recording->sound.pid;
  const int64_t time = noted.pts != AV_NOPTS_VALUE ? noted.pts : noted.dts;
  const int64_t decoded = noted.dts != AV_NOPTS_VALUE ? noted.dts : noted.pts;
  if (time == AV_NOPTS_VALUE) return;
  const int64_t at_us = av_rescale_q(time, CLOCK, AVRational{1, 1000000});
  const int64_t end_us = at_us + av_rescale_q(noted.duration, CLOCK, AVRational{1, 1000000});
  const size_t index = static_cast<size_t>(recording - recordings_.data());
  if (!earlier) {
    if (!placed_[index]) {
      placed_[index] = true;
      recording->offset_us = joins_.offset_us();
      recording->at_us = av_rescale_q(decoded, CLOCK, AVRational{1, 1000000});
    }
    AVPacket* packet = packet_.get();
    packet->pts = noted.pts;
    packet->dts = noted.dts;
    packet->pos = noted.pos;
    packet->flags = noted.key ? AV_PKT_FLAG_KEY : 0;
    if (picture || sound) places_.note(packet, CLOCK, picture, joins_.offset_us());
  }
  if (picture) {
    recording->picture_bytes += noted.bytes;
    recording->picture_us += end_us - at_us;
    recording->pictures_first_us = sooner(recording->pictures_first_us, at_us);
    recording->pictures_end_us = later(recording->pictures_end_us, end_us);
  }
  if (sound) {
    recording->sound_first_us = sooner(recording->sound_first_us, at_us);
    recording->sound_end_us = later(recording->sound_end_us, end_us);
    if (recording->sound_pos < 0 || noted.pes_pos < recording->sound_pos)
      recording->sound_pos = noted.pes_pos;
  }
}

Transport_Reading Transport_Walk::finish(bool whole) {
  // The packets still open are handed on, as a demultiplexer hands them on
  // at the end of its input: in the order of their PIDs.
  for (int pid = 0; pid < 8192; ++pid) {
    if (slots_[pid] < 0) continue;
    Pes& pes = pes_[static_cast<size_t>(slots_[pid])];
    if (pes.open) complete(pes, AV_NOPTS_VALUE);
  }
  follow_waiting(true);
  // A jump at the end stands for one packet's damaged time.
  if (holding_) {
    holding_ = false;
    note(held_, false, false, false);
  }
  Transport_Reading reading;
  reading.transport = found_ && has_program_;
  reading.whole = whole;
  reading.packet_bytes = step_;
  reading.recordings = recordings_;
  reading.places = places_;
  for (size_t i = 0; i < recordings_.size(); ++i) {
    const Transport_Recording& r = recordings_[i];
    const Joined_Places::Place place{r.at_us != Transport_Recording::NO_TIME ? r.at_us : 0, r.pos,
                                     r.offset_us};
    reading.places.add_recording(place);
    if (i > 0 && r.new_program) reading.places.add_reading(place);
  }
  return reading;
}

Transport_Reading walk_transport_file(const std::string& file, int picture_pid, int sound_pid) {
  Transport_Walk walk(picture_pid, sound_pid);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return walk.finish(false);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<uint8_t> buffer(READ_BYTES);
  size_t kept = 0;
  bool whole = false;
  while (true) {
    const ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    const bool at_end = got == 0;
    const size_t size = kept + static_cast<size_t>(got);
    const size_t used = walk.take(buffer.data(), size, at_end);
    if (at_end) {
      whole = true;
      break;
    }
    kept = size - used;
    std::memmove(buffer.data(), buffer.data() + used, kept);
  }
  ::close(fd);
  return walk.finish(whole);
}

}  // namespace mev::svc::multimedia
