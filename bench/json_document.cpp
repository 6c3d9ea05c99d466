// Cost of one typical clip payload (about 300 characters of wide JSON):
// parse and read it back, and build and write it.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "common/json/json_document.h"
#include "common/json/json_put.h"

namespace {

using boost::property_tree::wptree;
using namespace bo::common;

// The tree holds integers, a double, a flag, a path with two CJK characters and a list of two
// objects, so reading and writing both meet non-ASCII text and nesting.
wptree make_payload() {
  wptree tree;
  json_put_value(tree, L"clip_id", 1042);
  json_put_wstring(tree, L"path", L"/home/user/Videos/Holiday 2024/beach_sunset_\u65e5\u672c.mp4");
  json_put_int64(tree, L"start", 1500000);
  json_put_int64(tree, L"end", 96250000);
  json_put_double(tree, L"volume", 0.85);
  json_put_value_4(tree, L"mute", false);
  wptree list;
  for (int i = 0; i < 2; ++i) {
    wptree item;
    json_put_value(item, L"id", i + 1);
    json_put_wstring(item, L"name", L"overlay " + std::to_wstring(i) + L" \U0001F600");
    json_put_int64(item, L"pos", 1000000LL * i);
    // In a property tree, children with empty keys stand for the elements of an array.
    list.push_back({L"", item});
  }
  tree.add_child(L"list", list);
  return tree;
}

// Built on the first call and then kept. The parse benchmarks fetch it before their loops, so
// making the text is not part of their time.
const std::wstring& payload_text() {
  static const std::wstring text = json_to_wstring(make_payload());
  return text;
}

void BM_parse_and_read(benchmark::State& state) {
  const std::wstring& text = payload_text();
  for (auto _ : state) {
    // A new document in each iteration, so its construction and destruction are measured along
    // with the parse.
    Json_Document doc;
    bool ok = doc.parse(text);
    std::int64_t sum = json_node_get_int(L"clip_id", doc) + json_node_get_int64(L"start", doc) +
                       json_node_get_int64(L"end", doc);
    std::wstring path = doc.get_string(L"path");
    if (doc.select(L"list")) {
      // The body reads an item before the first next(), so it relies on a successful select()
      // having placed the document on the first element.
      do {
        sum += doc.item_int(L"id") + doc.item_int64(L"pos") +
               static_cast<std::int64_t>(doc.item_string(L"name").size());
      } while (doc.next());
    }
    // Nothing else uses these results; without the calls the compiler could drop the reads that
    // produce them.
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(path);
  }
  state.counters["chars"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_parse_and_read);

void BM_parse_only(benchmark::State& state) {
  const std::wstring& text = payload_text();
  for (auto _ : state) {
    Json_Document doc;
    benchmark::DoNotOptimize(doc.parse(text));
  }
}
BENCHMARK(BM_parse_only);

// make_payload() runs inside the loop, so the difference from BM_write_only is roughly the cost of
// building the tree.
void BM_build_and_write(benchmark::State& state) {
  for (auto _ : state) {
    std::wstring text = json_to_wstring(make_payload());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_build_and_write);

void BM_write_only(benchmark::State& state) {
  const wptree tree = make_payload();
  for (auto _ : state) {
    std::wstring text = json_to_wstring(tree);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_write_only);

// boost's own wide writer on the same tree, for comparison (it loses the
// emoji; only the speed is of interest here).
void BM_write_only_boost(benchmark::State& state) {
  const wptree tree = make_payload();
  for (auto _ : state) {
    std::wostringstream out;
    // The last argument asks for the indented form with line breaks, which is longer than compact
    // JSON.
    boost::property_tree::write_json(out, tree, true);
    benchmark::DoNotOptimize(out.str());
  }
}
BENCHMARK(BM_write_only_boost);

}  // namespace
