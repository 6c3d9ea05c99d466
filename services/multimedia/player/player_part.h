#pragma once
// The preview player as the engine sees it.

#include <memory>

#include "services/multimedia/engine/engine_parts.h"

namespace mev::svc::multimedia {

class CPlayEngine;

class Player_Part : public Engine_Player {
 public:
  // The player must outlive the part.
  explicit Player_Part(CPlayEngine& player) : player_(player) {}

  void init() override;
  void fini() override;
  int start() override;
  void stop_and_wait() override;
  void set_report_stop() override;
  void set_output_volume(int volume) override;
  int output_volume() override;

 private:
  CPlayEngine& player_;
};

}  // namespace mev::svc::multimedia
