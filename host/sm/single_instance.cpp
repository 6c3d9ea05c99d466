#include "host/sm/single_instance.h"

#include "common/log/log_manager.h"

namespace mev::sm {

std::string Single_Instance::channel_name(const std::string& name) {
  std::size_t cut = name.find_last_of('\\');
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

int Single_Instance::lock(const std::string& name) { return lock_.lock(channel_name(name)); }

int Single_Instance::unlock() { return lock_.unlock(); }

int Single_Instance::notify_running(const std::string& title, const char* data, int length,
                                    int code, int message, int timeout_ms) {
  const std::string name = channel_name(title);
  int sent;
  if (message <= 0) {
    const uint32_t frame_code = code == 0 ? 100u : static_cast<uint32_t>(code);
    const bool with_data = length > 0 && data;
    sent = bo::platform::send_to_running_instance(name, frame_code, with_data ? data : nullptr,
                                                  with_data ? static_cast<uint32_t>(length) : 0,
                                                  timeout_ms);
  } else {
    unsigned char words[8];
    for (int i = 0; i < 4; ++i) {
      words[i] = static_cast<unsigned char>(static_cast<uint32_t>(length) >> (8 * i));
      words[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(code) >> (8 * i));
    }
    sent = bo::platform::send_to_running_instance(name, static_cast<uint32_t>(message), words,
                                                  sizeof(words), timeout_ms);
  }
  if (sent == bo::platform::SEND_NO_LISTENER) {
    bo_log(bo::common::LM_WARNING, "Single_Instance::notify_running: no running %s answers\n",
           name.c_str());
    return -1;
  }
  if (sent != bo::platform::SEND_TAKEN) {
    bo_log(bo::common::LM_WARNING, "Single_Instance::notify_running: %s did not answer in time\n",
           name.c_str());
  }
  return 0;
}

}  // namespace mev::sm
