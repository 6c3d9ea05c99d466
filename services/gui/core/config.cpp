/*
 * Mirrors two window settings as plain flags, whose values are reset and read here under the
 * inherited recursive mutex.
 */
#include "services/gui/core/config.h"

#include <mutex>

namespace gui {

Config::Config() = default;

Config::~Config() = default;

int Config::open() { return 0; }

int Config::set_defaults() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  autorun_ = false;
  close_for_exit_ = false;
  return 0;
}

int Config::apply() { return 0; }

int Config::register_items() {
  // The item list receives the fields' addresses, so both must remain members and keep their types
  // in step with add_item.
  add_item(L"autorun", &autorun_);
  add_item(L"close_for_exit", &close_for_exit_);
  return 0;
}

bool Config::autorun() const {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return autorun_;
}

bool Config::close_for_exit() const {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return close_for_exit_;
}

}  // namespace gui
