/*
 * Supplies the material tests with a data centre, records to show or download, and scripted
 * answers of the user service. Tests write configs from these records, install a centre to read
 * them, then count requests with asked().
 */
#include "tests/services/gui/material/material_fixture.h"

#include "common/text/text_convert.h"

void Material_Test::SetUp() {
  Datacenter_Test::SetUp();
  // Tests start logged out unless they call answer_login().
  host_->answer("user_pl.is-login", L"{\"login_state\":0}");
}

void Material_Test::TearDown() {
  // The centre goes first; the pump then handles events still queued while the receivers exist.
  DataCenterMgr::install(nullptr);
  pump(1);
  Datacenter_Test::TearDown();
}

DataCenterMgr& Material_Test::install_center(bool started) {
  DataCenterMgr::install(
      std::make_unique<DataCenterMgr>(DataCenterOptions{wide(root()), 5, 1, 5000, 10}));
  DataCenterMgr& dc = DataCenterMgr::instance();
  if (started) {
    // The count carries over from earlier centres, so a second start waits for 18, not 9.
    const std::size_t before = effect_.count(1);
    dc.start();
    EXPECT_TRUE(wait_ui([&] { return effect_.count(1) == before + 9; }));
  }
  return dc;
}

std::vector<Json::Value> Material_Test::items(const std::string& prefix, int n) {
  std::vector<Json::Value> out;
  for (int i = 0; i < n; ++i) {
    Json::Value item(Json::objectValue);
    item["uuid"] = prefix + std::to_string(i);
    item["name"] = prefix + std::to_string(i);
    // For display only: "00" cannot match any MD5 sum.
    item["file"] = file_object(prefix + std::to_string(i) + ".png", "http://127.0.0.1:1/x", "00");
    out.push_back(item);
  }
  return out;
}

Json::Value Material_Test::served_animation(const std::string& uuid, int limit,
                                            const std::string& author) const {
  // The same bytes are served and hashed, so the download passes its check.
  const std::string bytes = "overlay of " + uuid;
  Json::Value item(Json::objectValue);
  item["uuid"] = uuid;
  item["name"] = uuid;
  item["limit"] = std::to_string(limit);
  if (!author.empty()) item["userinfo"] = author;
  item["overlay"] = file_object(uuid + ".png", serve(uuid + ".png", bytes), md5_of(bytes));
  return item;
}

void Material_Test::answer_login(int state) const {
  host_->answer("user_pl.is-login", L"{\"login_state\":" + std::to_wstring(state) + L"}");
}

void Material_Test::answer(const std::string& target, const std::string& utf8_json) const {
  host_->answer(target, bo::common::to_wide(utf8_json));
}

std::size_t Material_Test::asked(const std::string& target) const {
  std::size_t n = 0;
  for (const auto& call : host_->calls()) n += call.target == target;
  return n;
}
