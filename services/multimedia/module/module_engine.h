#pragma once
// The engine as the module runs it: MediaEngine2 whose notifications leave
// through the manager's host entry, play states only while the window
// layer's frame receiver is attached.

#include <memory>

#include "services/multimedia/engine/media_engine2.h"

namespace mev::svc::multimedia {

class Manager;

class Module_Engine : public MediaEngine2 {
 public:
  explicit Module_Engine(Manager& manager, Engine_Parts parts = {});
  ~Module_Engine() override;

 private:
  int sink_token_ = 0;
};

std::unique_ptr<Engine_Backend> make_module_engine(Manager& manager);

}  // namespace mev::svc::multimedia
