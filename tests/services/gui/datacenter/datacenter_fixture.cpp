/*
 * Gives the data centre tests a centre over a temporary effects folder, with two recorders
 * standing in as the receivers of its loaded events. A test writes cfg files into the folder,
 * builds the centre through center() or rebuild(), and then runs the Qt event loop with wait_ui()
 * or pump(), since posted events reach the recorders only while that loop runs. Downloads are
 * served by the site simulator, whose journal is used to count requests. The free functions at the
 * end build the JSON that the cfg files hold.
 */
#include "tests/services/gui/datacenter/datacenter_fixture.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <json/writer.h>

#include "common/fs/digest.h"
#include "common/text/text_convert.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/core/ui_registry.h"
#include "tests/support/test_env.h"

std::size_t Event_Recorder::count(int code) const {
  std::size_t n = 0;
  for (const Event& e : events) n += e.code == code;
  return n;
}

// The fields are copied out because Qt deletes a posted event once it is delivered. The check of
// the type is what makes the cast below valid.
void Event_Recorder::customEvent(QEvent* event) {
  if (event->type() != gui_events::LOADED_CALLBACK) return;
  const auto* e = static_cast<QLoadedCallBackEvent*>(event);
  events.push_back({e->code, e->type, e->category_id, e->success, e->effect});
}

// The receivers are registered before a centre exists, so even its first events find them.
void Datacenter_Test::SetUp() {
  Sitesim_Fixture::SetUp();
  root_ = aro::test::make_temp_subdir("dc") / "effects";
  std::filesystem::create_directories(root_);
  UiRegistry::instance().setMainReceiver(&material_);
  UiRegistry::instance().setEffectReceiver(&effect_);
  host_ = std::make_unique<Recording_Host>();
  host_->answer("multimedia.set_available_transitions", L"");
}

void Datacenter_Test::TearDown() {
  // The centre goes first, while the receivers and the host it may use are still in place.
  center_.reset();
  // Events posted by the threads before they stopped go with the relay.
  pump(1);
  UiRegistry::instance().setMainReceiver(nullptr);
  UiRegistry::instance().setEffectReceiver(nullptr);
  host_.reset();
  Sitesim_Fixture::TearDown();
}

// Built on first use, so a test can write its cfg files and set its options beforehand.
DataCenterMgr& Datacenter_Test::center() {
  if (!center_) rebuild();
  return *center_;
}

DataCenterMgr& Datacenter_Test::rebuild() {
  // The old centre is destroyed before the new one is made, so two never work on the same folder.
  // References from earlier calls to center() or rebuild() are dead after this.
  center_.reset();
  DataCenterOptions options;
  options.effects_root = wide(root_);
  options.turn_ms = 5;
  options.logo_turn_ms = 1;
  options.stats_retry_pause_ms = 10;
  // Applied last, so a test's change wins over the defaults above.
  if (change_) change_(options);
  center_ = std::make_unique<DataCenterMgr>(options);
  return *center_;
}

std::wstring Datacenter_Test::wide(const std::filesystem::path& p) const {
  return bo::common::to_wide(p.string());
}

void Datacenter_Test::write_cfg(int type, const Json::Value& file) const {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  write_cfg_text(type, Json::writeString(builder, file));
}

void Datacenter_Test::write_cfg_text(int type, const std::string& text) const {
  aro::test::write_file(root_ / (std::string(effectTypeNameUtf8(type)) + ".cfg"), text);
}

// Stores the bytes in the simulator under "material:" plus the name, and returns the address to
// fetch them from.
std::string Datacenter_Test::serve(const std::string& name, const std::string& bytes) const {
  sim().set_value("material:" + name, bytes);
  return address(name);
}

std::string Datacenter_Test::address(const std::string& name) const {
  return base(sitesim::Peer::product) + "/aro/material?name=" + name;
}

std::size_t Datacenter_Test::gets(const std::string& name) const {
  std::size_t n = 0;
  // The path is the same for all materials, so the name in the query tells them apart.
  for (const auto& e : journal().find(sitesim::Peer::product, "/aro/material", "GET"))
    n += e.query_param("name") == name;
  return n;
}

std::size_t Datacenter_Test::stats_posts() const {
  return journal().count(sitesim::Peer::product, "/aro/stat/effect", "POST");
}

// Call it on the thread that owns the receivers, as it handles that thread's events. The condition
// is tested before the deadline, so it is tried at least once even with a timeout of 0.
bool Datacenter_Test::wait_ui(const std::function<bool()>& pred, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    QCoreApplication::processEvents();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Datacenter_Test::pump(int ms) {
  // The condition never holds, so this runs for the full time, and pump(1) still handles the
  // events already waiting.
  wait_ui([] { return false; }, ms);
}

Json::Value file_object(const std::string& name, const std::string& url, const std::string& md5) {
  Json::Value f(Json::objectValue);
  f["name"] = name;
  f["url"] = url;
  f["md5"] = md5;
  return f;
}

Json::Value cfg_file(int type, const std::vector<Json::Value>& categories,
                     const std::string& version) {
  Json::Value root(Json::objectValue);
  // The pack's version is kept under "uuid", and the key of the category list depends on the type.
  root["uuid"] = version;
  Json::Value list(Json::arrayValue);
  for (const auto& c : categories) list.append(c);
  root[effectRootKey(type)] = list;
  return root;
}

Json::Value category(const std::string& id, const std::string& name,
                     const std::vector<Json::Value>& items) {
  Json::Value c(Json::objectValue);
  c["category_id"] = id;
  c["category_name"] = name;
  Json::Value list(Json::arrayValue);
  for (const auto& i : items) list.append(i);
  c["list"] = list;
  return c;
}

std::string md5_of(const std::string& bytes) {
  return bo::utils::digest_hex(bo::utils::Digest_Kind::md5, bytes.data(), bytes.size());
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be as plain char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string utf8(const std::wstring& text) { return bo::common::to_utf8_string(text); }
