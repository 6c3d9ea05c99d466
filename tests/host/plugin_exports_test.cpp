#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/host/dynamic_symbols.h"

namespace {

// Every module the host loads, and the test modules built the same way:
// the loader sees their startup entry and nothing else, so no template
// instantiation of a module can bind to another module's or a library's.
TEST(PluginExports, EveryPluginShowsTheLoaderOnlyItsEntry) {
  std::istringstream files(ARO_PLUGIN_FILES);
  std::vector<std::string> plugins;
  for (std::string file; std::getline(files, file, ':');) {
    plugins.push_back(file);
  }
  ASSERT_EQ(plugins.size(), 8u);
  for (const auto& plugin : plugins) {
    SCOPED_TRACE(plugin);
    EXPECT_EQ(aro::test::defined_dynamic_symbols(plugin), std::vector<std::string>{"EBOStartup"});
  }
}

}  // namespace
