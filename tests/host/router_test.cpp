/*
 * Checks how the host passes messages on to modules and how it answers requests of its own, going
 * in through host_entry. The fixture generates four modules, starts a host over them and sends
 * through route(). What the modules receive ends up in the folder's log, so a test can compare the
 * return value, the reply buffer and the deliveries. Host options and the current log belong to
 * the process, not to the fixture, so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/log/log_manager.h"
#include "host/sm/host_options.h"
#include "host/sm/sm.h"
#include "tests/host/host_test_support.h"

namespace {

using aro::test::make_host;
using aro::test::Module_Folder;
using Names = std::vector<std::string>;

class Router : public testing::Test {
 protected:
  void SetUp() override {
    folder_.add("mev_alpha", {{"id", "11"}, {"order", "100"}, {"throw_on", "internal.boom"}});
    folder_.add("mev_beta", {{"id", "22"}, {"order", "200"}});
    folder_.add("mev_upload_vs", {{"name", "upload_vs"}, {"id", "20800"}, {"order", "20800"}});
    // A second module named beta, with an older version: it gets none of the messages below, yet
    // the full module list still shows it. Its nick holds characters that XML must escape.
    folder_.add("mev_old", {{"name", "beta"}, {"version", "1.0.0.0"}, {"nick", "o'l<d&"}});
    sm_ = make_host(folder_);
    ASSERT_EQ(sm_->init(0, nullptr, "--single-instance=0"), 0);
    // Drops whatever was logged during init, so a test sees the messages it sends itself.
    std::filesystem::remove(folder_.log_path());
  }
  // GoogleTest runs this even when the ASSERT in SetUp fails; sm_ is already set by then.
  void TearDown() override {
    sm_->stop(0);
    sm_->fini();
  }

  // p1 is fixed at 33 and p4 defaults to 44, values the addressing test looks for again in the
  // modules' log.
  int route(const char* message, std::intptr_t p2, std::intptr_t p3, std::intptr_t p4 = 44) {
    return mev::sm::host_entry(message, 33, p2, p3, p4);
  }

  // Declared before sm_, so it is destroyed after the host that uses it.
  Module_Folder folder_;
  std::unique_ptr<mev::sm::SM> sm_;
};

enum P3_Kind { NONE, BYTES, WIDE };

// After service-name comes the module, and the rest gets an internal. prefix:
// service-name.alpha.b.c reaches alpha as internal.b.c and returns 11. An unknown module, or a
// broadcast with no message, becomes internal.service-not-found to the three active modules. For
// service-find the module is the part of the p3 text before the first dot, so beta.upload_vs goes
// to beta; without a dot nothing is delivered.
TEST_F(Router, AddressingRules) {
  // The table keeps the addresses of these strings, so they must live as long as the loop.
  const std::wstring wide_beta = L"beta.do";
  const std::wstring wide_missing = L"missing.do";
  const std::wstring wide_no_dot = L"beta";
  const struct {
    const char* message;
    P3_Kind p3_kind;
    // Points to char text for BYTES but to a std::wstring object for WIDE; the loop casts
    // accordingly.
    const void* p3;
    bool with_reply;
    int result;
    Names delivered;  // "module message" in order
    const char* reply;
    const char* target;  // p3 text of "internal.service-not-found"
  } cases[] = {
      {"service-name.beta.ping",
       NONE,
       nullptr,
       true,
       22,
       {"beta internal.ping"},
       "beta:internal.ping",
       nullptr},
      {"service-name.alpha.b.c",
       NONE,
       nullptr,
       true,
       11,
       {"alpha internal.b.c"},
       "alpha:internal.b.c",
       nullptr},
      {"service-name.broadcast.put-config",
       NONE,
       nullptr,
       false,
       -1,
       {"alpha internal.put-config", "beta internal.put-config", "upload_vs internal.put-config"},
       "",
       nullptr},
      {"service-name.broadcast",
       NONE,
       nullptr,
       true,
       -1,
       {"alpha internal.service-not-found", "beta internal.service-not-found",
        "upload_vs internal.service-not-found"},
       "",
       ""},
      {"service-name.user.logout",
       NONE,
       nullptr,
       true,
       -1,
       {"alpha internal.service-not-found", "beta internal.service-not-found",
        "upload_vs internal.service-not-found"},
       "",
       "user"},
      {"service-name.alpha.boom", NONE, nullptr, true, -1, {"alpha internal.boom"}, "", nullptr},
      {"service-find.json",
       WIDE,
       &wide_beta,
       true,
       22,
       {"beta internal.json"},
       "beta:internal.json",
       nullptr},
      {"service-find.json", WIDE, &wide_missing, true, -1, {}, "", nullptr},
      {"service-find.json", WIDE, &wide_no_dot, true, -1, {}, "", nullptr},
      {"service-find.json", WIDE, &wide_beta, false, -1, {}, "", nullptr},
      {"service-find.mev-json",
       BYTES,
       "upload_vs.add",
       true,
       20800,
       {"upload_vs internal.xml"},
       "upload_vs:internal.xml",
       nullptr},
      // Only the first-site upload module reads XML packets.
      {"service-find.mev-json",
       BYTES,
       "beta.upload_vs",
       true,
       22,
       {"beta internal.json"},
       "beta:internal.json",
       nullptr},
      {"service-find.mev-json", BYTES, "beta", true, -1, {}, "", nullptr},
      {"service-find.mev-json", NONE, nullptr, true, -1, {}, "", nullptr},
      {"internal.unknown", NONE, nullptr, true, -1, {}, "", nullptr},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(folder_.log_path());
    Memory_Buffer reply;
    std::intptr_t p3 = 0;
    if (c.p3_kind == BYTES) p3 = reinterpret_cast<std::intptr_t>(c.p3);
    if (c.p3_kind == WIDE)
      p3 = reinterpret_cast<std::intptr_t>(static_cast<const std::wstring*>(c.p3)->c_str());
    const std::intptr_t p2 = c.with_reply ? reinterpret_cast<std::intptr_t>(&reply) : 0;
    // For alpha's internal.boom the module throws: the delivery is logged, but the caller gets -1
    // and an empty reply instead of an exception.
    EXPECT_EQ(route(c.message, p2, p3), c.result) << c.message;
    EXPECT_EQ(folder_.sequence(), c.delivered) << c.message;
    EXPECT_EQ(reply.str(), c.reply) << c.message;
    for (const auto& m : folder_.log()) {
      // Messages sent through service-find arrive with p1 as 0; the others keep the caller's 33.
      const bool service_find = std::strncmp(c.message, "service-find", 12) == 0;
      EXPECT_EQ(m.fields.at("p1"), service_find ? "0" : "33") << c.message;
      EXPECT_EQ(m.fields.at("p2"), std::to_string(p2)) << c.message;
      // A not-found notice carries the unresolved name in p3, so its text is compared; otherwise
      // p3 must arrive as the same number.
      if (c.target) {
        EXPECT_EQ(m.fields.at("target"), c.target) << c.message;
      } else {
        EXPECT_EQ(m.fields.at("p3"), std::to_string(p3)) << c.message;
      }
      EXPECT_EQ(m.fields.at("p4"), "44") << c.message;
    }
  }
  EXPECT_EQ(mev::sm::host_entry(nullptr, 0, 0, 0, 0), -1);
}

// p2 is the output buffer, p3 picks text (1) or XML (0), and p4 decides which modules are listed:
// -1 leaves out the older beta, -1000 includes it.
TEST_F(Router, ModuleListInBothForms) {
  Memory_Buffer text;
  EXPECT_EQ(route("internal.svc-list", reinterpret_cast<std::intptr_t>(&text), 1, -1), 0);
  EXPECT_EQ(text.str(),
            "Aro=2.0.1.1200&mev_alpha=2.0.1.1200&mev_beta=2.0.1.1200&mev_upload_vs=2.0.1.1200");

  Memory_Buffer all;
  EXPECT_EQ(route("internal.svc-list", reinterpret_cast<std::intptr_t>(&all), 1, -1000), 0);
  // The text form writes the nick unescaped, even though it contains the separator &.
  EXPECT_NE(all.str().find("&o'l<d&=1.0.0.0"), std::string::npos) << all.str();

  Memory_Buffer xml;
  EXPECT_EQ(route("internal.svc-list", reinterpret_cast<std::intptr_t>(&xml), 0, -1000), 0);
  const std::string list = xml.str();
  // rfind from position 0 can match at the very start alone, so this is a prefix test.
  EXPECT_EQ(list.rfind("<svc-list><svc id='1' name='Aro' nick='Aro' path='", 0), 0u) << list;
  EXPECT_NE(list.find("nick='o&apos;l&lt;d&amp;'"), std::string::npos) << list;
  EXPECT_NE(list.find(" class='-201' handle='0'/>"), std::string::npos) << list;
  EXPECT_EQ(list.substr(list.size() - 11), "</svc-list>");

  // With no module to list, the call succeeds and writes nothing, not even an empty svc-list
  // element.
  Memory_Buffer none;
  EXPECT_EQ(route("internal.svc-list", reinterpret_cast<std::intptr_t>(&none), 0, 1000), 0);
  EXPECT_EQ(none.length(), 0u);
  EXPECT_EQ(route("internal.svc-list", 0, 1, -1), -1);
}

TEST_F(Router, HostRequests) {
  Module_Descriptor* found = nullptr;
  EXPECT_EQ(route("internal.find", 0, reinterpret_cast<std::intptr_t>("beta"),
                  reinterpret_cast<std::intptr_t>(&found)),
            1);
  ASSERT_NE(found, nullptr);
  // 22 is mev_beta's id, so the lookup did not settle on the other module named beta.
  EXPECT_EQ(found->id, 22);
  EXPECT_EQ(route("internal.find", 0, reinterpret_cast<std::intptr_t>("gamma"),
                  reinterpret_cast<std::intptr_t>(&found)),
            -1);
  // The name exists, but without a place for the result the request fails.
  EXPECT_EQ(route("internal.find", 0, reinterpret_cast<std::intptr_t>("beta"), 0), -1);

  int run_state = 0;
  EXPECT_EQ(route("internal.runstate", 0, 0, reinterpret_cast<std::intptr_t>(&run_state)), 0);
  EXPECT_EQ(run_state, 1);

  EXPECT_EQ(route("internal.local-status", 0, 1), 0);
  EXPECT_EQ(route("internal.local-status", 0, 2), -1);

  // The options are process-wide. Keep the checks up to the reset as EXPECT: a failing ASSERT
  // would return early and leave lock_sm off for later tests.
  auto& options = mev::sm::Host_Options::instance();
  EXPECT_EQ(route("internal.config", 0, reinterpret_cast<std::intptr_t>("--lock-sm=0")), 0);
  EXPECT_FALSE(options.lock_sm);
  EXPECT_EQ(route("service-name.beta.ping", 0, 0), 22) << "routing works without the table lock";
  EXPECT_EQ(route("internal.config", 0, 0), -1);
  options.lock_sm = true;

  // Hands the host the log already in use, so the request is exercised without changing the
  // process's log.
  bo::common::Log_Manager* own = bo::common::current_log();
  EXPECT_EQ(route("internal.logm", 0, reinterpret_cast<std::intptr_t>(own)), 0);
  EXPECT_EQ(bo::common::current_log(), own);
}

}  // namespace
