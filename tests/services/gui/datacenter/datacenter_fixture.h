#pragma once
// What the data-centre tests share: an effects folder of the test's own
// (configuration files written by the test), a data centre built on it
// with short turns, the two loaded-event receivers recording what reaches
// them, materials and logos served by the simulator, and a stand-in host
// that answers the engine's requests.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <json/value.h>

#include "services/gui/datacenter/data_center_mgr.h"
#include "tests/services/gui/frame/recording_host.h"
#include "tests/support/sitesim_fixture.h"

// A receiver of loaded events: keeps a copy of each.
class Event_Recorder : public QObject {
 public:
  struct Event {
    int code;
    int type;
    std::wstring category_id;
    bool success;
    EffectInfo* effect;
  };
  std::vector<Event> events;
  std::size_t count(int code) const;

 protected:
  void customEvent(QEvent* event) override;
};

class Datacenter_Test : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A data centre on the test's folder (not the process-wide instance).
  DataCenterMgr& center();
  // Builds a new one, e.g. after the folder changed, with the test's
  // options and then set_options' change.
  DataCenterMgr& rebuild();
  void set_options(std::function<void(DataCenterOptions&)> change) { change_ = std::move(change); }

  // <root>/<name> as UTF-8 and wide.
  std::filesystem::path at(const std::string& relative) const { return root_ / relative; }
  std::wstring wide(const std::filesystem::path& p) const;
  const std::filesystem::path& root() const { return root_; }

  // Writes <type name>.cfg.
  void write_cfg(int type, const Json::Value& file) const;
  void write_cfg_text(int type, const std::string& text) const;

  // The simulator serves bytes under name; the address to fetch them.
  std::string serve(const std::string& name, const std::string& bytes) const;
  std::string address(const std::string& name) const;
  // GETs of a material or logo name so far.
  std::size_t gets(const std::string& name) const;
  std::size_t stats_posts() const;

  // Pumps the UI thread's events until pred holds (bounded).
  static bool wait_ui(const std::function<bool()>& pred, int timeout_ms = 10000);
  // Pumps the UI thread's events for a short while (lets posted events in).
  static void pump(int ms = 20);

  Event_Recorder material_;
  Event_Recorder effect_;
  std::unique_ptr<Recording_Host> host_;

 private:
  std::filesystem::path root_;
  std::unique_ptr<DataCenterMgr> center_;
  std::function<void(DataCenterOptions&)> change_;
};

// Builders of configuration files.
Json::Value file_object(const std::string& name, const std::string& url, const std::string& md5);
// {"uuid": version, root key: [categories]}
Json::Value cfg_file(int type, const std::vector<Json::Value>& categories,
                     const std::string& version = "7");
Json::Value category(const std::string& id, const std::string& name,
                     const std::vector<Json::Value>& items);
std::string md5_of(const std::string& bytes);
std::string upper(std::string text);
std::string utf8(const std::wstring& text);
