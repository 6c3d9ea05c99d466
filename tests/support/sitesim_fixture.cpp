/*
 * Runs one simulator for the whole test process and points the deployment settings at it. Building
 * the settings text asks shared_sitesim() for the addresses, which starts the simulator on first
 * use; the file is then written and read again. The fixture resets the simulator around each test
 * and rewrites the file before it, so extra values from one test do not reach the next.
 */
#include "tests/support/sitesim_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "common/config/deployment_settings.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

std::unique_ptr<sitesim::Site_Sim> g_sim;
std::once_flag g_once;

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof(esc), "\\u%04x", c);
          out += esc;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

sitesim::Site_Sim& shared_sitesim() {
  std::call_once(g_once, [] {
    auto dir = make_temp_subdir("sitesim");
    g_sim = std::make_unique<sitesim::Site_Sim>(sitesim::Site_Sim::Options{dir.string(), true});
    if (!g_sim->start()) {
      std::fprintf(stderr, "sitesim: %s\n", g_sim->error().c_str());
      std::abort();
    }
    // Stopped (threads joined) when the process ends, after every test ran.
    std::atexit([] { g_sim.reset(); });
  });
  return *g_sim;
}

std::string sitesim_settings_text(const std::map<std::string, std::string>& extra) {
  auto values = shared_sitesim().settings();
  for (const auto& [k, v] : extra) values[k] = v;
  std::string text = "{\n";
  std::size_t i = 0;
  for (const auto& [k, v] : values) {
    // The count includes the pair being written, so the last of three gives 3 < 3 and gets no
    // comma.
    text += "  " + json_text(k) + ": " + json_text(v) + (++i < values.size() ? ",\n" : "\n");
  }
  text += "}\n";
  return text;
}

void write_sitesim_settings(const std::map<std::string, std::string>& extra) {
  write_file(bo::config::deployment_settings_path(), sitesim_settings_text(extra));
  bo::config::reload_deployment_settings();
}

void Sitesim_Fixture::SetUp() {
  sim().reset();
  write_sitesim_settings();
}

void Sitesim_Fixture::TearDown() { sim().reset(); }

}  // namespace aro::test
