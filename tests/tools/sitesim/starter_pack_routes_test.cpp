// The product server's default effect pack: the starter pack the build
// made, offered byte for byte with its range and MD5 (so the offer is the
// same whatever port the simulator has), its catalogue naming the material
// pages on the product server's default address, and each page serving the
// file the catalogue's digest names. A test's own pack or the switch
// "effect.starter" = "0" replaces it.

#include <httplib.h>
#include <json/json.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/config/settings_catalogue.h"
#include "common/fs/digest.h"
#include "common/zip/zip_utils.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/effectpack/starter_pack.h"
#include "tools/sitesim/starter_effect_pack.h"

namespace fs = std::filesystem;

namespace {

using sitesim::Peer;

// Holds the running simulator from the base fixture together with the pack loaded straight from
// the build, so a test can compare what comes over HTTP with the bytes it was made from.
class StarterPack : public aro::test::Sitesim_Fixture {
 protected:
  // The base class goes first. A missing pack is a fatal failure here, so gtest skips the test
  // body and pack_ is never dereferenced while null.
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    pack_ = sitesim::load_starter_effect_pack();
    ASSERT_TRUE(pack_) << "the build staged no starter pack";
  }
  // The client is built on the first call and kept for the whole process, with the port read at
  // that moment, so the product peer has to keep its port from one test to the next.
  static httplib::Result get(const std::string& target) {
    static httplib::Client c("127.0.0.1", sim().port(Peer::product));
    c.set_read_timeout(20, 0);
    return c.Get(target, httplib::Headers{{"User-Agent", "EBO/3.0"}});
  }
  static Json::Value json(const std::string& text) {
    Json::Value root;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr)) << text;
    return root;
  }
  static std::string md5(const std::string& bytes) {
    return bo::utils::digest_hex(bo::utils::Digest_Kind::md5, bytes.data(), bytes.size());
  }

  std::shared_ptr<const sitesim::Starter_Effect_Pack> pack_;
};

// Every file object ({"name", "url", "md5"}) below value.
void file_objects(const Json::Value& value, std::vector<Json::Value>& out) {
  // An object with both keys is a leaf: it is taken whole and its children are not searched. Other
  // objects and arrays are walked, and scalars add nothing.
  if (value.isObject() && value.isMember("url") && value.isMember("md5")) {
    out.push_back(value);
    return;
  }
  if (value.isObject() || value.isArray())
    for (const Json::Value& child : value) file_objects(child, out);
}

// Follows the path of a real download: read the offer, fetch the archive, unpack it, then fetch
// each file its catalogues list.
TEST_F(StarterPack, IsOfferedWhenATestSetsNoPackAndItsMaterialPagesServeItsFiles) {
  auto strategy = get("/onlineconfig/aroeffect?");
  ASSERT_TRUE(strategy);
  ASSERT_EQ(strategy->status, 200);
  const Json::Value offered = json(strategy->body)["strategies"][0];
  EXPECT_EQ(offered["arominver"].asString(), effectpack::kMinGuiVersion);
  EXPECT_EQ(offered["aromaxver"].asString(), effectpack::kMaxGuiVersion);
  EXPECT_EQ(offered["effectver"].asString(), effectpack::kPackVersion);
  EXPECT_EQ(offered["url"].asString(), base(Peer::product) + "/onlineconfig/effects.zip");

  auto pack = get("/onlineconfig/effects.zip");
  ASSERT_TRUE(pack);
  ASSERT_EQ(pack->status, 200);
  EXPECT_EQ(offered["filemd5"].asString(), md5(pack->body));
  EXPECT_EQ(pack->body, pack_->archive) << "the archive the build made";

  const fs::path folder = aro::test::make_temp_subdir("starter");
  std::vector<std::string> names;
  // Fatal on failure, because the loops below read from the unpacked folder.
  ASSERT_EQ(bo::utils::unzip_to_folder(pack->body.data(), static_cast<int>(pack->body.size()),
                                       folder.string(), &names, ""),
            0);
  // The catalogue's links carry the setting's default address and not the simulator's, so the test
  // cuts this prefix off and asks the simulator for the bare name.
  const std::string material_base =
      std::string(bo::config::settings::product_base.default_value) + "/aro/material?name=";
  std::size_t files = 0;
  for (const char* type : {"theme", "music", "subtitle", "animation", "sound", "decoration",
                           "border", "color", "transitions"}) {
    const fs::path cfg = folder / "effects" / (std::string(type) + ".cfg");
    ASSERT_TRUE(fs::exists(cfg)) << type;
    std::vector<Json::Value> objects;
    file_objects(json(aro::test::read_file(cfg)), objects);
    EXPECT_FALSE(objects.empty()) << type;
    for (const Json::Value& o : objects) {
      const std::string url = o["url"].asString();
      // rfind from position 0 can match only at the start, which makes it a prefix test. It is
      // fatal because the substr below relies on the prefix.
      ASSERT_EQ(url.rfind(material_base, 0), 0u) << url;
      const std::string name = url.substr(material_base.size());
      auto page = get("/aro/material?name=" + name);
      ASSERT_TRUE(page);
      ASSERT_EQ(page->status, 200) << name;
      EXPECT_EQ(md5(page->body), o["md5"].asString()) << name;
      EXPECT_EQ(page->body, aro::test::read_file(folder / "effects" / name)) << name;
      ++files;
    }
  }
  // Counts file objects, so a file listed twice counts twice.
  EXPECT_GT(files, 100u);
}

TEST_F(StarterPack, GivesWayToATestsOwnPackAndCanBeSwitchedOff) {
  sim().set_value("effect.pack", "PK own pack");
  auto own = get("/onlineconfig/effects.zip");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->body, "PK own pack");
  EXPECT_EQ(json(get("/onlineconfig/aroeffect?")->body)["strategies"][0]["filemd5"].asString(),
            md5("PK own pack"));

  // The 404 below needs the pack set above to be gone, hence the reset before the switch.
  sim().reset();
  sim().set_value("effect.starter", "0");
  auto none = get("/onlineconfig/effects.zip");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  EXPECT_EQ(get("/aro/material?name=border.cfg")->status, 404);
}

// The listed name is fetched first, so the 404s that follow come from the names and not from an
// absent pack. "border/../border.cfg" would resolve to that same file, which shows that a name is
// not resolved as a path.
TEST_F(StarterPack, MaterialPagesServeOnlyTheFilesThePackLists) {
  ASSERT_EQ(get("/aro/material?name=border.cfg")->status, 200);
  for (const char* name :
       {"../effects.zip", "border/../border.cfg", "/etc/passwd", "effects.zip", "border", "thumb/"})
    EXPECT_EQ(get(std::string("/aro/material?name=") + name)->status, 404) << name;
}

}  // namespace
