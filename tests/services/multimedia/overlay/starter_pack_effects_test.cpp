// The starter effect pack (tools/effectpack) against the engine: every
// filter's text passes the engine's check of downloaded filter texts and,
// run as the engine runs it, gives a picture of its own; every transition
// the engine draws is offered.

#include <json/json.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "services/multimedia/decoder/filter_path.h"
#include "services/multimedia/filter/colour_filter_check.h"
#include "services/multimedia/overlay/overlay_store.h"
#include "services/multimedia/transition/transitions.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

// Built on the first call and kept for the whole run, so the returned reference stays valid.
const fs::path& tree() {
  static const fs::path path = fs::path(ARO_EFFECT_PACK_DIR) / "effects";
  return path;
}

// A missing or broken file is reported with EXPECT, since ASSERT needs a function returning void.
// The caller still gets a value and goes on, so its own checks must cope with an empty catalogue.
Json::Value catalogue(const char* type) {
  Json::Value root;
  std::ifstream in(tree() / (std::string(type) + ".cfg"));
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr)) << type;
  return root;
}

// The items of a catalogue with the folder id of their category.
std::vector<std::pair<std::string, Json::Value>> items(const Json::Value& root, const char* key) {
  std::vector<std::pair<std::string, Json::Value>> out;
  // A missing key reads as a null value, which iterates as empty, so a category without a list
  // adds nothing and raises no error here.
  for (const Json::Value& category : root[key])
    for (const Json::Value& item : category["list"])
      out.emplace_back(category["category_id"].asString(), item);
  return out;
}

// One picture of a test pattern through chain, as RGB bytes.
std::string filtered(const std::string& chain) {
  const fs::path out = aro::test::make_temp_subdir("filter") / "frame.rgb";
  std::string messages;
  // chain stands between two commas and so must not be empty; "null" gives the unchanged picture.
  // The fixed rgb24 output makes each result 160 * 90 * 3 = 43200 bytes, which can be compared
  // byte by byte.
  const bool ran = aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:d=0.04", "-vf",
                                          "format=yuv420p," + chain + ",format=rgb24", "-frames:v",
                                          "1", "-f", "rawvideo", out.string()},
                                         &messages);
  EXPECT_TRUE(ran) << chain << ": " << messages;
  return aro::test::read_file(out);
}

// The result runs from 0 to 255. Unequal or empty pictures count as 0, so a failed render fails
// the "greater than" checks instead of passing them. Without the casts, bytes 200 and 100 would
// differ by 156 where char is signed, not by 100.
double mean_difference(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
  return sum / a.size();
}

class StarterPackEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every build makes the pack: a missing one fails, never skips.
    ASSERT_TRUE(fs::exists(tree())) << "the build staged no starter pack at " << tree();
  }
};

TEST_F(StarterPackEffects, EveryFilterPassesTheEngineCheckAndLooksItsOwnWay) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
  const std::string plain = filtered("null");
  std::vector<std::pair<std::string, std::string>> looks;
  for (const auto& [category, item] : items(catalogue("color"), "colors")) {
    const std::string name = item["name"].asString();
    const fs::path file = tree() / "color" / category / item["file"]["name"].asString();
    ASSERT_TRUE(fs::exists(file)) << name;
    std::string chain, reason;
    ASSERT_TRUE(mm::check_colour_filter(item["filter_str"].asString(),
                                        mm::OverlayStore::FILE_MARKER,
                                        mm::escape_filter_path(file.string()), chain, reason))
        << name << ": " << reason;
    const std::string picture = filtered(chain);
    // The bar is higher against the plain picture than between two filters. Each new picture is
    // compared with those before it, so every pair is compared once.
    EXPECT_GT(mean_difference(picture, plain), 4.0) << name << " leaves the picture as it was";
    for (const auto& [other, other_picture] : looks)
      EXPECT_GT(mean_difference(picture, other_picture), 2.0) << name << " looks like " << other;
    looks.emplace_back(name, picture);
  }
  // An empty catalogue would pass the loop without a single check.
  EXPECT_GE(looks.size(), 8u);
}

// Checked both ways: each offered id must be known to the engine, and each engine id must have
// been offered.
TEST_F(StarterPackEffects, EveryTransitionTheEngineDrawsIsOffered) {
  std::set<int> offered;
  for (const auto& [category, item] : items(catalogue("transitions"), "transitions")) {
    // atoi turns text that is no number into 0, so such an id would pass as transition 0 and show
    // up as a duplicate once the real 0 is listed.
    const int id = std::atoi(item["id"].asString().c_str());
    EXPECT_TRUE(mm::has_transition(id)) << id;
    EXPECT_TRUE(offered.insert(id).second) << id << " twice";
    EXPECT_TRUE(fs::exists(tree() / "transitions" / category / item["logo"]["name"].asString()));
  }
  for (int id = 0; id < mm::TRANSITION_COUNT; ++id) EXPECT_TRUE(offered.count(id)) << id;
}

}  // namespace
