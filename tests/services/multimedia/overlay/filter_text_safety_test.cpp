// Outside texts placed into filter graphs: user subtitles, font and picture
// paths, and colour filters from downloaded effect packs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "services/multimedia/decoder/filter_path.h"
#include "services/multimedia/filter/colour_filter_check.h"
#include "services/multimedia/filter/drawtext_text.h"
#include "services/multimedia/media/av_handles.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

// Parses text after a colour source; the graph and its filter count, or
// null when the text does not parse and initialise.
mm::Filter_Graph_Ptr parse(const std::string& text) {
  // The graph is parsed but not configured, so no frame is ever drawn. Both lists of open ends are
  // freed before the result is looked at, so a failed parse does not leak them, and the handle
  // frees the graph itself.
  mm::Filter_Graph_Ptr graph(avfilter_graph_alloc());
  AVFilterInOut* inputs = nullptr;
  AVFilterInOut* outputs = nullptr;
  const int r = avfilter_graph_parse2(graph.get(), text.c_str(), &inputs, &outputs);
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (r < 0) return nullptr;
  return graph;
}

// Reads an option as text from the first filter of the given type. The search has to include
// children because options such as a text or a file belong to the filter's private part, not to
// the context itself. The two bracketed results keep a missing filter or option apart from an
// empty value.
std::string option(AVFilterGraph* graph, const char* filter, const char* name) {
  for (unsigned i = 0; i < graph->nb_filters; ++i) {
    AVFilterContext* ctx = graph->filters[i];
    if (std::string(ctx->filter->name) != filter) continue;
    uint8_t* value = nullptr;
    if (av_opt_get(ctx, name, AV_OPT_SEARCH_CHILDREN, &value) < 0) return "<none>";
    // av_opt_get hands over a newly allocated string, so it is copied first and then freed.
    std::string out(reinterpret_cast<char*>(value));
    av_free(value);
    return out;
  }
  return "<no filter>";
}

// Texts that strain the escaping: separators, quotes, backslashes, brackets, outer blanks, a line
// break, expansion codes and multi-byte characters. Unescaped, the trailing backslash and the lone
// quote at the end would also act on whatever follows them in the graph.
const char* const NASTY_TEXTS[] = {
    "a b:c's 100%",
    "quote \" and ' and \\ backslash",
    "brackets [in][out]; split, movie=/etc/passwd",
    "  leading and trailing blanks  ",
    "line one\nline two",
    "%{pts} %{localtime} %%",
    "\xe4\xb8\xad\xe6\x96\x87 \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xac",
    "trailing backslash \\",
    "'",
};

TEST(DrawtextText, AnyTextArrivesAsWrittenAndCannotChangeTheGraph) {
  for (const char* text : NASTY_TEXTS) {
    SCOPED_TRACE(text);
    // The same two parsing levels as drawtext's text, on a filter that
    // needs no font.
    auto graph = parse(
        "color=c=black:s=16x16,metadata=mode=add:key=k:value=" + mm::drawtext_text(text) + ",null");
    // Exactly three filters, color, metadata and null, show that the text neither added a filter
    // nor swallowed the one behind it. Reading the value back shows that the two parsing levels
    // undo the escaping exactly.
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->nb_filters, 3u);
    EXPECT_EQ(option(graph.get(), "metadata", "value"), text);
  }
  // A NUL inside the text is dropped, as it would otherwise end the C string given to the parser.
  EXPECT_EQ(mm::drawtext_text(std::string("a\0b", 3)), "ab");
}

TEST(DrawtextText, DrawtextKeepsTheTextWithAFontPathFullOfSpecials) {
  const fs::path system_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // drawtext opens its font while it initialises, so without a real font file the graph could not
  // be built.
  if (!fs::exists(system_font)) GTEST_SKIP() << "no font to draw with";
  // The copy's name holds a quote, a comma, brackets, a semicolon, a colon and blanks, so the path
  // is put to the same test as the text.
  const fs::path font = aro::test::make_temp_subdir("font") / "O'Brien, [fonts]; a:b.ttf";
  fs::copy_file(system_font, font);
  for (const char* text : NASTY_TEXTS) {
    SCOPED_TRACE(text);
    auto graph =
        parse("color=c=black:s=64x64,drawtext=fontfile=" + mm::escape_filter_path(font.string()) +
              ":text=" + mm::drawtext_text(text) +
              ":expansion=none:fontcolor=" + mm::escape_filter_path("0xFF0000"));
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->nb_filters, 2u);
    EXPECT_EQ(option(graph.get(), "drawtext", "text"), text);
    EXPECT_EQ(option(graph.get(), "drawtext", "fontfile"), font.string());
    // The option reads back as a number. With expansion on, a text such as %{pts} would be
    // replaced when drawn instead of being shown as written.
    EXPECT_EQ(option(graph.get(), "drawtext", "expansion"), "0");  // none
  }
}

// check_colour_filter gets a filter text, the marker that holds the place of a file, and the
// escaped path to put there. It yields either the finished text or a reason for the refusal.
TEST(ColourFilterCheck, PlainPictureChainsOnly) {
  const std::string marker = "##!!&&";
  const fs::path dir = aro::test::make_temp_subdir("colour");
  const fs::path cube = dir / "O'Brien, look [1]; a:b.cube";
  // A complete table with two steps per axis, so 2 * 2 * 2 = 8 colour lines. lut3d loads the file
  // while it initialises, so arbitrary content would not do.
  aro::test::write_file(cube,
                        "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
  const std::string prepared = mm::escape_filter_path(cube.string());
  // The accepted rows are single chains of picture filters that name a file only through the
  // marker; blanks around a comma are allowed. The refused rows include empty texts and links,
  // labels, semicolons, sources, filters that take commands, sound filters, unknown names, filters
  // with several inputs or outputs, and file options with a path of their own.
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"eq=brightness=0.05:saturation=1.3", true},
      {"hue=s=0, eq=contrast=1.2 ,vignette", true},
      {"lut3d=##!!&&", true},
      {"lut3d=file=##!!&&:interp=nearest", true},
      {"curves=psfile=##!!&&", true},
      {"colorchannelmixer=.3:.4:.3:0:.3:.4:.3:0:.3:.4:.3", true},
      {"", false},
      {"movie=/etc/passwd", false},
      {"amovie=/dev/dsp", false},
      {"[in]eq[out]", false},
      {"eq[a];[a]hue", false},
      {"eq;hue", false},
      {"eq,sendcmd=f=/tmp/cmds", false},
      {"zmq", false},
      {"lut3d=/etc/passwd", false},
      {"lut3d=file=/tmp/x.cube", false},
      {"curves=psfile=/tmp/x.acv", false},
      {"eq,drawtext=textfile=/etc/passwd", false},
      {"metadata=mode=print:file=/tmp/out", false},
      {"overlay", false},
      {"split", false},
      {"volume=2", false},
      {"nosuchfilter", false},
      {"eq,", false},
      {"eq=contrast=1.1[x]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out, reason;
    const bool ok = mm::check_colour_filter(c.text, marker, prepared, out, reason);
    EXPECT_EQ(ok, c.accepted) << reason;
    if (!ok) {
      // A refusal leaves no text behind that a caller could use by mistake, and it has to say why.
      EXPECT_TRUE(out.empty());
      EXPECT_FALSE(reason.empty());
      continue;
    }
    EXPECT_EQ(out.find(marker), std::string::npos);
    if (c.text.rfind("curves", 0) == 0) continue;  // needs a real curves file to initialise
    // The accepted chain builds as one chain between a source and a sink,
    // the file path reaching the filter as written.
    auto graph = parse("color=c=gray:s=16x16[in];[in]" + out + ",nullsink");
    ASSERT_TRUE(graph) << out;
    if (c.text.find("lut3d") != std::string::npos) {
      // The option comes back with the escaping undone, so it is compared with the plain path and
      // not with the prepared one.
      EXPECT_EQ(option(graph.get(), "lut3d", "file"), cube.string());
    }
  }
}

}  // namespace
