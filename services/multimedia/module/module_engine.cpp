#include "services/multimedia/module/module_engine.h"

#include "services/multimedia/module/manager.h"
#include "services/multimedia/notify/window_notifier.h"

namespace mev::svc::multimedia {

Module_Engine::Module_Engine(Manager& manager, Engine_Parts parts)
    : MediaEngine2(std::move(parts)) {
  Window_Notifier& notifier = Window_Notifier::instance();
  sink_token_ =
      notifier.set_sink([&manager](const std::string& target, const std::wstring& payload) {
        manager.notify(target, payload);
      });
  notifier.set_attached([&manager] { return manager.live_window().attached(); });
}

Module_Engine::~Module_Engine() { Window_Notifier::instance().clear_sink(sink_token_); }

std::unique_ptr<Engine_Backend> make_module_engine(Manager& manager) {
  return std::make_unique<Module_Engine>(manager);
}

}  // namespace mev::svc::multimedia
