/*
 * Passes the engine's player calls on to the CPlayEngine it refers to, one for one, and keeps no
 * playing state of its own.
 */
#include "services/multimedia/player/player_part.h"

#include "common/log/log_manager.h"
#include "services/multimedia/player/play_engine.h"

namespace mev::svc::multimedia {

void Player_Part::init() {
  // The interface gives no result here, so a failure is logged instead of returned.
  if (player_.init() < 0) bo_log(bo::common::LM_ERROR, "Player_Part::init: player not started\n");
}

void Player_Part::fini() { player_.fini(); }

int Player_Part::start() { return player_.start(); }

void Player_Part::stop_and_wait() { player_.stop_and_wait(); }

void Player_Part::set_report_stop() { player_.set_report_stop(); }

void Player_Part::set_output_volume(int volume) { player_.set_volume(volume); }

int Player_Part::output_volume() { return player_.volume(); }

}  // namespace mev::svc::multimedia
