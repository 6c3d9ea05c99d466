/*
 * Decodes the bit fields of a compressed audio frame's first seven bytes into its length, sample
 * count and sample rate. The codec selects one of three parsers, each of which first checks the
 * sync word and then rejects reserved codes before using them as table indexes. Results count only
 * when the parser returns true, as some fields may be filled before a late rejection.
 */
#include "services/multimedia/media/audio_frame_header.h"

namespace mev::svc::multimedia {

namespace {

// AAC in ADTS: 7 bytes, 1024 samples for each raw data block.
bool read_adts(const uint8_t* b, Audio_Frame_Header& header) {
  static const int RATES[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                              22050, 16000, 12000, 11025, 8000,  7350};
  // Sync word, and the layer bits that are always 0.
  if (b[0] != 0xff || (b[1] & 0xf6) != 0xf0) return false;
  // Four bits can hold 13 to 15, which have no entry in the table.
  const int rate_index = (b[2] >> 2) & 0x0f;
  if (rate_index >= static_cast<int>(sizeof RATES / sizeof RATES[0])) return false;
  // Thirteen bits spread over three bytes: 0, 0x2e and 0x9f give 46 * 8 + 4 = 372.
  const int length = ((b[3] & 0x03) << 11) | (b[4] << 3) | (b[5] >> 5);
  // A length shorter than the header cannot be a frame, and a caller stepping by it might not
  // advance.
  if (length < static_cast<int>(AUDIO_FRAME_HEADER_BYTES)) return false;
  header.frame_bytes = length;
  // The field holds the number of raw data blocks minus one.
  header.samples = 1024 * ((b[6] & 0x03) + 1);
  header.sample_rate = RATES[rate_index];
  return true;
}

// AC-3 and E-AC-3: a sync word, then the sizes of A/52.
bool read_ac3(const uint8_t* b, Audio_Frame_Header& header) {
  if (b[0] != 0x0b || b[1] != 0x77) return false;
  // The stream version sits at the same place in both formats and decides how the other bytes are
  // read.
  const int bsid = b[5] >> 3;
  if (bsid <= 10) {
    static const int KBPS[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                               192, 224, 256, 320, 384, 448, 512, 576, 640};
    static const int RATES[] = {48000, 44100, 32000};
    const int rate_code = b[4] >> 6;
    const int size_code = b[4] & 0x3f;
    if (rate_code == 3 || size_code >= 38) return false;
    // Two neighbouring size codes share each bit rate, so the lowest bit is dropped.
    const int kbps = KBPS[size_code >> 1];
    // Words of 16 bits; at 44.1 kHz the frames of an odd code take one more.
    int words = 0;
    if (rate_code == 0) words = kbps * 2;
    // At 128 kbit/s the division gives 278 words, so code 16 means 556 bytes and code 17 means
    // 558.
    if (rate_code == 1) words = kbps * 96000 / 44100 + (size_code & 1);
    if (rate_code == 2) words = kbps * 3;
    header.frame_bytes = words * 2;
    header.samples = 1536;
    header.sample_rate = RATES[rate_code];
    return true;
  }
  if (bsid > 16) return false;
  // E-AC-3: a dependent substream adds channels to the frame before it, no time.
  const int stream_type = b[2] >> 6;
  if (stream_type == 3) return false;
  // The field stores the size in 16-bit words minus one.
  header.frame_bytes = ((((b[2] & 0x07) << 8) | b[3]) + 1) * 2;
  const int rate_code = b[4] >> 6;
  int blocks = 6;
  // Rate code 3 reuses the block-count bits for a halved rate, and such frames have six blocks.
  if (rate_code == 3) {
    static const int HALF_RATES[] = {24000, 22050, 16000};
    const int half = (b[4] >> 4) & 0x03;
    if (half == 3) return false;
    header.sample_rate = HALF_RATES[half];
  } else {
    static const int RATES[] = {48000, 44100, 32000};
    static const int BLOCKS[] = {1, 2, 3, 6};
    header.sample_rate = RATES[rate_code];
    blocks = BLOCKS[(b[4] >> 4) & 0x03];
  }
  header.samples = stream_type == 1 ? 0 : 256 * blocks;
  return header.frame_bytes >= static_cast<int>(AUDIO_FRAME_HEADER_BYTES);
}

// MPEG-1, MPEG-2 and MPEG-2.5 audio, layers I to III.
bool read_mpeg_audio(const uint8_t* b, Audio_Frame_Header& header) {
  if (b[0] != 0xff || (b[1] & 0xe0) != 0xe0) return false;
  const int version = (b[1] >> 3) & 0x03;  // 0: 2.5, 2: 2, 3: 1
  // Layers are coded in reverse: 3 is layer I, 1 is layer III, and 0 is reserved and turns into 4
  // here.
  const int layer = 4 - ((b[1] >> 1) & 0x03);
  const int rate_index = (b[2] >> 2) & 0x03;
  const int bit_rate_index = b[2] >> 4;
  // Bit rate index 0 means a free format, whose length the header does not tell.
  if (version == 1 || layer == 4 || rate_index == 3 || bit_rate_index == 0 || bit_rate_index == 15)
    return false;
  static const int KBPS[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // 1, layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // 1, layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // 1, layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // 2, layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // 2, II and III
  };
  static const int RATES[] = {44100, 48000, 32000};
  const bool first = version == 3;
  const int table = first ? layer - 1 : (layer == 1 ? 3 : 4);
  const int bits = KBPS[table][bit_rate_index] * 1000;
  // Each older rate family halves the MPEG-1 value: 44100, 22050, 11025.
  const int rate = RATES[rate_index] >> (first ? 0 : (version == 2 ? 1 : 2));
  const int padding = (b[2] >> 1) & 0x01;
  if (layer == 1) {
    header.frame_bytes = (12 * bits / rate + padding) * 4;
    header.samples = 384;
  } else {
    // These are the samples per frame divided by 8 bits. Layer III of MPEG-1 at 128 kbit/s and
    // 44100 Hz gives 417 bytes, or 418 with padding.
    const int per_frame = layer == 3 && !first ? 72 : 144;
    header.frame_bytes = per_frame * bits / rate + padding;
    header.samples = layer == 3 && !first ? 576 : 1152;
  }
  header.sample_rate = rate;
  return header.frame_bytes >= static_cast<int>(AUDIO_FRAME_HEADER_BYTES);
}

}  // namespace

// Keep this list in step with the switch in read_audio_frame_header.
bool audio_frame_headers_known(AVCodecID codec) {
  return codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_AC3 || codec == AV_CODEC_ID_EAC3 ||
         codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3;
}

bool read_audio_frame_header(AVCodecID codec, const uint8_t* bytes, Audio_Frame_Header& header) {
  header = Audio_Frame_Header();
  switch (codec) {
    case AV_CODEC_ID_AAC: return read_adts(bytes, header);
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3: return read_ac3(bytes, header);
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: return read_mpeg_audio(bytes, header);
    default: return false;
  }
}

}  // namespace mev::svc::multimedia
