#include "services/multimedia/decoder/decoder.h"

#include "services/multimedia/decoder/decoder_pool.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace mev::svc::multimedia {

CDecoder::CDecoder(CDecoderPool* owner)
    : range_start_us_(AV_NOPTS_VALUE), range_end_us_(AV_NOPTS_VALUE), owner_(owner) {}

CDecoder::~CDecoder() = default;

void CDecoder::set_flags(bool audio, bool video) {
  audio_wanted_ = audio;
  video_wanted_ = video;
}

void CDecoder::close() {}

int CDecoder::read_audio_frame(AVFrame*) { return 0; }

int CDecoder::start() { return 0; }

int CDecoder::open_analysed(const std::string& file, Input_Ptr) { return open(file, nullptr); }

void CDecoder::get_audio_params(Audio_Params*) {}

bool CDecoder::audio_eof() { return true; }

std::string CDecoder::sample_fmts_text() { return {}; }

std::string CDecoder::sample_rates_text() { return {}; }

std::string CDecoder::channel_layouts_text() { return {}; }

void CDecoder::return_to_owner() {
  // The pool only refuses a decoder whose kind it does not know; such a
  // decoder cannot exist, so the answer is not looked at.
  if (owner_ != nullptr) {
    owner_->give_back(this);
    return;
  }
  delete this;
}

Decoder_Ptr share_decoder(CDecoder* decoder) {
  if (decoder == nullptr) return nullptr;
  return Decoder_Ptr(decoder, [](CDecoder* released) { released->release(); });
}

}  // namespace mev::svc::multimedia
