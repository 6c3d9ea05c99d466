// A clip's file as it was at the add: the ways people change a file under a
// project (copy another over it, replace it, touch it, move it, delete it)
// are each told, and an untouched file is the same one.

#include "services/multimedia/media/source_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

struct Change_Case {
  const char* name;
  std::function<void(const fs::path& file, const fs::path& folder)> change;
  mm::Source_Change expected;
};

void copy_over(const fs::path& from, const fs::path& to) {
  // As cp does: the same file, rewritten in place.
  aro::test::write_file(to, aro::test::read_file(from));
}

const Change_Case CASES[] = {
    {"untouched", [](const fs::path&, const fs::path&) {}, mm::SOURCE_SAME},
    {"read", [](const fs::path& file, const fs::path&) { aro::test::read_file(file); },
     mm::SOURCE_SAME},
    {"overwritten_in_place_by_another",
     [](const fs::path& file, const fs::path& folder) {
       aro::test::write_file(folder / "new.bin", std::string(3000, 'n'));
       copy_over(folder / "new.bin", file);
     },
     mm::SOURCE_CHANGED},
    {"overwritten_in_place_with_the_same_size",
     [](const fs::path& file, const fs::path&) {
       std::string bytes = aro::test::read_file(file);
       bytes[10] = 'x';
       aro::test::write_file(file, bytes);
       // A write within the same second still tells: the time is kept to the nanosecond.
       fs::last_write_time(file, fs::last_write_time(file) + std::chrono::milliseconds(1));
     },
     mm::SOURCE_CHANGED},
    {"replaced_by_another_of_the_same_size_and_time",
     [](const fs::path& file, const fs::path& folder) {
       const fs::path other = folder / "other.bin";
       aro::test::write_file(other, aro::test::read_file(file));
       fs::last_write_time(other, fs::last_write_time(file));
       fs::rename(other, file);
     },
     mm::SOURCE_CHANGED},
    {"moved",
     [](const fs::path& file, const fs::path& folder) { fs::rename(file, folder / "away.bin"); },
     mm::SOURCE_MISSING},
    {"deleted", [](const fs::path& file, const fs::path&) { fs::remove(file); },
     mm::SOURCE_MISSING},
    {"made_a_folder",
     [](const fs::path& file, const fs::path&) {
       fs::remove(file);
       fs::create_directory(file);
     },
     mm::SOURCE_MISSING},
};

class Source_Identity_Case : public ::testing::TestWithParam<Change_Case> {};

TEST_P(Source_Identity_Case, TellsHowTheFileChangedSinceItWasTaken) {
  const Change_Case& c = GetParam();
  const fs::path folder = aro::test::make_temp_subdir("identity");
  const fs::path file = folder / "clip.mp4";
  aro::test::write_file(file, std::string(2000, 'a'));
  const mm::Source_Identity identity = mm::Source_Identity::of(file.string());
  ASSERT_TRUE(identity.known);
  c.change(file, folder);
  EXPECT_EQ(identity.change_at(file.string()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, Source_Identity_Case, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Source_Identity, AFileThatWasNotThereTellsNothing) {
  const fs::path folder = aro::test::make_temp_subdir("identity");
  const mm::Source_Identity identity = mm::Source_Identity::of((folder / "none.mp4").string());
  EXPECT_FALSE(identity.known);
  EXPECT_EQ(identity.change_at((folder / "none.mp4").string()), mm::SOURCE_SAME);
}

}  // namespace
