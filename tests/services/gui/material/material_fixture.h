#pragma once
// What the material-centre tests share: the data-centre fixture with the
// plug-in's data centre itself (the page reaches it through instance())
// built on the test's folder, and builders of material items.

#include <string>
#include <vector>

#include <json/value.h>

#include "tests/services/gui/datacenter/datacenter_fixture.h"

class Material_Test : public Datacenter_Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The plug-in's data centre on the test's folder; started means its
  // threads run and every type has reported its load.
  DataCenterMgr& install_center(bool started = false);

  // Items uuid <prefix>0 .. <prefix>(n-1), named like their uuid.
  static std::vector<Json::Value> items(const std::string& prefix, int n);
  // An animation whose overlay the simulator serves, with limit and author.
  Json::Value served_animation(const std::string& uuid, int limit,
                               const std::string& author = "") const;
  // Answers of the stand-in user service.
  void answer_login(int state) const;
  void answer(const std::string& target, const std::string& utf8_json) const;
  std::size_t asked(const std::string& target) const;
};
