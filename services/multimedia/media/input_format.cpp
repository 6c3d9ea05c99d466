#include "services/multimedia/media/input_format.h"

#include <mutex>

extern "C" {
#include <libavdevice/version_major.h>
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
}

#include "common/log/log_manager.h"
#include "common/platform/shared_library.h"

namespace mev::svc::multimedia {

namespace {

// The device formats ("lavfi" among them) come with the device library,
// which brings a long train of device and sound-server libraries of its
// own: it is loaded when a named format is first asked for, not with the
// plug-in. It registers its formats with the format library already loaded.
void register_devices() {
  const char* name = "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);
  const uint64_t library = bo::platform::load_library(name);
  if (library == 0) {
    bo_log(bo::common::LM_ERROR, "find_input_format: %s does not load: %s\n", name,
           bo::platform::library_error().c_str());
    return;
  }
  using Register = void (*)();
  auto register_all =
      reinterpret_cast<Register>(bo::platform::library_symbol(library, "avdevice_register_all"));
  if (register_all == nullptr) {
    bo_log(bo::common::LM_ERROR, "find_input_format: %s has no avdevice_register_all\n", name);
    return;
  }
  // Kept loaded for the process: the format library now points into it.
  register_all();
}

}  // namespace

const AVInputFormat* find_input_format(const char* name) {
  static std::once_flag devices_registered;
  std::call_once(devices_registered, register_devices);
  return name != nullptr && *name != '\0' ? av_find_input_format(name) : nullptr;
}

}  // namespace mev::svc::multimedia
