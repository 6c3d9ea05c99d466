#pragma once
// The window plug-in's own configuration items. The basic service owns the
// configuration file; this object only mirrors the two keys the window
// layer acts on, updated from every "internal.put-config" broadcast.

#include "common/config/config_manager_json.h"
#include "common/module/singleton.h"

namespace gui {

class Config : public bo::common::Singleton<Config>, public ebo::utils::Config_Manager_Json {
 public:
  Config();
  ~Config() override;

  int open() override;
  int set_defaults() override;
  int apply() override;
  int register_items() override;

  // Start with the system (settings dialog).
  bool autorun() const;
  // True: the close button quits; false: it only hides the main window.
  bool close_for_exit() const;

 private:
  bool autorun_ = false;
  bool close_for_exit_ = false;
};

}  // namespace gui
