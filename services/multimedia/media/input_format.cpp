#include "services/multimedia/media/input_format.h"

#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace mev::svc::multimedia {

const AVInputFormat* find_input_format(const char* name) {
  static std::once_flag devices_registered;
  std::call_once(devices_registered, [] { avdevice_register_all(); });
  return name != nullptr && *name != '\0' ? av_find_input_format(name) : nullptr;
}

}  // namespace mev::svc::multimedia
