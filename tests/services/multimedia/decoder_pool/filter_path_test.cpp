/*
 * Checks path escaping, text conversion and rectangle bounds in the multimedia helpers. The
 * expected strings in a table fix the escaping itself, and real files opened through libavfilter
 * then show that the parser undoes it. The last two tests compare plain values and need no files.
 */
#include "services/multimedia/decoder/filter_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
}

#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

TEST(FilterPath, EscapesForTheOptionValueAndTheGraphText) {
  struct Case {
    const char* path;
    const char* escaped;
  };
  // A colon matters inside the option value, so it gets a backslash there, and that backslash is
  // doubled for the graph text: two in all. A comma matters to the graph text alone and gets one.
  // A quote matters to both: one backslash, then both characters escaped again, giving three.
  const Case cases[] = {
      {"/usr/share/fonts/a.ttf", "/usr/share/fonts/a.ttf"},
      {"/a:b", "/a\\\\:b"},
      {"/a'b", "/a\\\\\\'b"},
      {"/a,b", "/a\\,b"},
      {"/a\\b", "/a\\\\\\\\b"},
      {"/a b", "/a\\\\\\ b"},
      {"/a[1];b", "/a\\[1\\]\\;b"},
      {"/\xc3\xa9t\xc3\xa9", "/\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mm::escape_filter_path(c.path), c.escaped) << c.path;
  }
}

// The strong check: libavfilter's own parser must hand the movie source
// exactly the file name, whatever characters it holds.
TEST(FilterPath, MovieSourceOpensFilesWithAwkwardNames) {
  const fs::path folder = aro::test::make_temp_subdir("paths");
  const fs::path seed = folder / "seed.png";
  ASSERT_TRUE(aro::test::run_ffmpeg(
      {"-f", "lavfi", "-i", "color=c=green:size=16x16", "-frames:v", "1", seed.string()}));
  const std::string bytes = aro::test::read_file(seed);

  const char* names[] = {
      "with blank.png",
      "quote's \"double\".png",
      "colon:name.png",
      "comma,name.png",
      "back\\slash.png",
      "br[ack]et;semi.png",
      "equals=sign.png",
      " edge blanks .png",
      "\xe5\x86\x99\xe7\x9c\x9f \xc3\xbcml\xc3\xa4ut.png",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path file = folder / name;
    aro::test::write_file(file, bytes);
    const std::string escaped = mm::escape_filter_path(file.string());
    // The name is given once as a named option and once by position, as the two forms are split
    // differently by the parser. The nullsink takes the movie's output, so no pad stays open.
    for (const std::string& graph_text :
         {"movie=filename=" + escaped + ",nullsink", "movie=" + escaped + ",nullsink"}) {
      AVFilterGraph* graph = avfilter_graph_alloc();
      ASSERT_NE(graph, nullptr);
      AVFilterInOut* inputs = nullptr;
      AVFilterInOut* outputs = nullptr;
      EXPECT_GE(avfilter_graph_parse2(graph, graph_text.c_str(), &inputs, &outputs), 0)
          << graph_text;
      // Null lists mean that every pad was linked; an unescaped separator could have split the
      // name into further filters.
      EXPECT_EQ(inputs, nullptr);
      EXPECT_EQ(outputs, nullptr);
      EXPECT_GE(avfilter_graph_config(graph, nullptr), 0) << graph_text;
      avfilter_inout_free(&inputs);
      avfilter_inout_free(&outputs);
      avfilter_graph_free(&graph);
    }
  }
}

TEST(FilterPath, Utf8PassesUnchanged) {
  const std::string text = "/home/\xe5\x86\x99/a b.mp4";
  EXPECT_EQ(mm::utf8_to_ansi(text), text);
}

TEST(PointInRect, BoundsAreInclusive) {
  struct Case {
    double x, y;
    bool inside;
  };
  // Rectangle left 10, top 20, width 30, height 40.
  const Case cases[] = {{10, 20, true},     {40, 60, true},      {25, 40, true},
                        {9.999, 30, false}, {40.001, 30, false}, {20, 19.999, false},
                        {20, 60.001, false}};
  // The far corner is 10 + 30 = 40 and 20 + 40 = 60, so (40, 60) is inside and 40.001 is not.
  for (const Case& c : cases) {
    EXPECT_EQ(mm::point_in_rect(c.x, c.y, 10, 20, 30, 40), c.inside) << c.x << "," << c.y;
  }
}

}  // namespace
