/*
 * Checks how the host turns a folder of plug-in files into its module table. Most tests fill a
 * Module_Folder with copies of one test module, give each copy a name, version and order through
 * settings, run init() and look at a copy of the table. A module that loses to a newer version or
 * is silenced stays listed, but with a null callback, and its file is unloaded once no live module
 * needs it. The last tests cover the upgrade folder, whose files must also match a manifest.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "host/basic/upgrade_manifest.h"
#include "host/sm/host_options.h"
#include "host/sm/sm.h"
#include "host/sm/upgrade_plugins.h"
#include "tests/host/host_test_support.h"

namespace {

using aro::test::make_host;
using aro::test::Module_Folder;
using aro::test::table_names;
using Names = std::vector<std::string>;

// Finds a descriptor by its exact name and a part of its path. The name alone would not do, since
// a superseded module stays in the table beside its winner. The result points into the given
// table, so that copy must outlive it; null means no match.
const Module_Descriptor* entry(const std::vector<Module_Descriptor>& table, const char* name,
                               const char* stem) {
  for (const auto& d : table) {
    if (std::strcmp(d.name, name) == 0 && std::strstr(d.path, stem)) return &d;
  }
  return nullptr;
}

TEST(ModuleTable, LoadsPluginFilesSortedByOrderAndSkipsBadFiles) {
  Module_Folder folder;
  folder.add("mev_gui", {{"order", "100000"}, {"id", "100000"}});
  folder.add("mev_upload", {{"order", "20300"}});
  // Equal orders keep the order of registration (files load by name).
  for (const char* stem : {"mev_t3", "mev_t1", "mev_t2"}) folder.add(stem, {{"order", "20100"}});
  // This file, the one without a startup entry, the one that offers no module and the one without
  // the "mev_" prefix must leave no trace in the table, and none of them may make init() fail.
  folder.write_bytes("mev_broken.so", "not a shared object");
  folder.copy(ARO_TEST_NO_STARTUP, "mev_nostartup.so");
  folder.add("mev_refuses", {{"count", "0"}});
  // With a mask of 0 the module asks for no callback. It is still listed by its order: 30000 falls
  // between upload at 20300 and gui at 100000.
  folder.add("mev_silent", {{"flags_mask", "0"}, {"order", "30000"}});
  folder.copy(ARO_TEST_MODULE, "other.so");

  auto sm = make_host(folder);
  ASSERT_EQ(sm->init(0, nullptr, "--single-instance=0"), 0);
  // "Aro" is not from a file: the host enters it itself, ahead of the modules.
  EXPECT_EQ(table_names(*sm), (Names{"Aro", "t1", "t2", "t3", "upload", "silent", "gui"}));

  const auto table = sm->table_copy();
  const Module_Descriptor* silent = entry(table, "silent", "mev_silent");
  ASSERT_NE(silent, nullptr);
  // A file whose only module asked for no callback holds no reference.
  EXPECT_EQ(silent->handle, 0u);
  EXPECT_EQ(silent->callback, nullptr);
  const Module_Descriptor* gui = entry(table, "gui", "mev_gui");
  ASSERT_NE(gui, nullptr);
  EXPECT_NE(gui->handle, 0u);
  EXPECT_NE(gui->callback, nullptr);
  EXPECT_EQ(gui->first_of_file, 1);
  EXPECT_EQ(gui->flags, 16);
  EXPECT_EQ(gui->host_entry, &mev::sm::host_entry);
  EXPECT_EQ(std::string(gui->path), (folder.exe_dir() / "mev_gui.so").string());

  // Every loaded module got "internal.init", in table order.
  EXPECT_EQ(folder.sequence({"internal.init"}),
            (Names{"t1 internal.init", "t2 internal.init", "t3 internal.init",
                   "upload internal.init", "gui internal.init"}));
  sm->stop(0);
  sm->fini();
}

TEST(ModuleTable, NewerVersionSupersedesTheOlderWhateverTheLoadOrder) {
  const struct {
    const char* first_version;   // of mev_p1 (registered first)
    const char* second_version;  // of mev_p2
    const char* winner;
  } cases[] = {
      {"2.0.1.1200", "2.0.10.0", "mev_p2"},
      {"2.0.10.0", "2.0.9.65535", "mev_p1"},
      {"2.0.1.1200", "2.0.1.1200", "mev_p1"},
  };
  for (const auto& c : cases) {
    Module_Folder folder;
    folder.add("mev_p1", {{"name", "x"}, {"version", c.first_version}, {"order", "500"}});
    folder.add("mev_p2", {{"name", "x"}, {"version", c.second_version}, {"order", "500"}});
    folder.add("mev_z", {{"order", "600"}});
    const std::string loser = std::string(c.winner) == "mev_p1" ? "mev_p2" : "mev_p1";

    auto sm = make_host(folder);
    ASSERT_EQ(sm->init(0, nullptr, "--single-instance=0"), 0) << c.second_version;
    const auto table = sm->table_copy();
    EXPECT_EQ(table_names(*sm), (Names{"Aro", "x", "z", "x"})) << c.second_version;
    const Module_Descriptor* won = entry(table, "x", c.winner);
    const Module_Descriptor* lost = entry(table, "x", loser.c_str());
    ASSERT_TRUE(won && lost);
    EXPECT_NE(won->callback, nullptr);
    EXPECT_EQ(lost->callback, nullptr);
    EXPECT_EQ(lost->flags, -201);
    // The loser's own order of 500 is replaced by one far above the 600 of z, so sorting moves it
    // to the end.
    EXPECT_EQ(lost->order, 100000002);
    EXPECT_EQ(lost->handle, 0u) << "the loser's file is unloaded";
    EXPECT_EQ(&table.back(), lost) << "superseded entries end the table";

    Module_Descriptor* found = nullptr;
    // Both entries are called "x", and a search by name must give the live one.
    ASSERT_EQ(sm->find_module("x", &found), 1);
    EXPECT_NE(std::strstr(found->path, c.winner), nullptr);
    EXPECT_EQ(folder.sequence({"internal.init"}), (Names{"x internal.init", "z internal.init"}));
    sm->stop(0);
    sm->fini();
  }
}

// One file can hold several modules, so losing one of them must not unload the code of another.
// Here x of the two-module file is superseded while y from the same file stays callable.
TEST(ModuleTable, FileStaysLoadedWhileOneOfItsModulesLives) {
  const struct {
    bool multi_first;  // the two-module file registers before the single one
    const char* multi_x_version;
    const char* single_x_version;
  } cases[] = {
      {true, "1.0.0.0", "2.0.0.0"},   // the counted module of the file loses
      {false, "1.0.0.0", "2.0.0.0"},  // the file's new module loses at once
  };
  for (const auto& c : cases) {
    Module_Folder folder;
    // Files register in order of their names, so the prefix decides whether the two-module file
    // comes before or after mev_b_single.
    const std::string multi = c.multi_first ? "mev_a_multi" : "mev_c_multi";
    folder.add(multi, {{"count", "2"}, {"name", "x"}, {"version", c.multi_x_version}});
    // Settings with "#1" go to the second module of the file, as indexes start at 0. The first one
    // keeps the name x.
    folder.set(multi + "#1.name", "y");
    folder.add("mev_b_single", {{"name", "x"}, {"version", c.single_x_version}});

    auto sm = make_host(folder);
    ASSERT_EQ(sm->init(0, nullptr, "--single-instance=0"), 0);
    const auto table = sm->table_copy();
    const Module_Descriptor* y = entry(table, "y", multi.c_str());
    const Module_Descriptor* old_x = entry(table, "x", multi.c_str());
    ASSERT_TRUE(y && old_x);
    EXPECT_NE(y->handle, 0u) << multi;
    EXPECT_NE(y->callback, nullptr) << multi;
    EXPECT_EQ(old_x->callback, nullptr);
    // A loser whose file was unloaded gets -201, as in the test above, so the flags tell the two
    // outcomes apart.
    EXPECT_EQ(old_x->flags, -101) << "its file still holds a live module";
    // One reference is left and it belongs to y, whether x gave its own back or did not get to
    // keep one.
    EXPECT_EQ(sm->add_dll_ref(y->handle, 0), 1);
    sm->stop(0);
    sm->fini();
  }
}

TEST(ModuleTable, StartupIsAskedForEveryIndexAndPathsAreCut) {
  Module_Folder folder;
  auto sm = make_host(folder);
  // The options are one object shared by the whole process, and init() is not called here, so
  // values left by an earlier test are reset by hand.
  mev::sm::Host_Options::instance().set_defaults();
  // Static because a lambda that captures nothing is needed for the conversion to a plain function
  // pointer. It keeps its value between runs of the test, hence the reset below.
  static int calls;
  calls = 0;
  auto startup = +[](Module_Descriptor* d, int index) {
    ++calls;
    if (index > 5) return -1;
    if (index == 3) std::snprintf(d->name, sizeof(d->name), "third");
    return 0;
  };
  const std::string long_path(600, 'p');
  EXPECT_EQ(sm->register_startup(long_path, startup, 0, 0), 1);
  // Indexes 0 to 5 return 0 and index 6 returns -1, which makes seven calls. An index that fills
  // in no name is passed over without ending the questions, so index 3 is still reached and yields
  // the single entry.
  EXPECT_EQ(calls, 7);
  const auto table = sm->table_copy();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_STREQ(table[0].name, "third");
  // The path of 600 characters is cut to 510; being too long does not make the registration fail.
  EXPECT_EQ(std::strlen(table[0].path), 510u);
  EXPECT_EQ(sm->register_startup("p", nullptr, 0, 0), -1);
  // This startup returns 0 for every index, so the call comes back just because the host itself
  // limits how many it asks for.
  EXPECT_EQ(sm->register_startup(
                "p", +[](Module_Descriptor*, int) { return 0; }, 0, 0),
            -1)
      << "a startup that names no module registers nothing";
}

// Started with "--utils", the host keeps the modules with ids 5 and 1001 live. The one with id
// 20100 stays listed, but loses its callback and its file and gets no init.
TEST(ModuleTable, ForcedServiceSilencesOrdinaryModules) {
  Module_Folder folder;
  folder.add("mev_basic", {{"id", "1001"}, {"order", "2000"}});
  folder.add("mev_user", {{"id", "20100"}, {"order", "20100"}});
  folder.add("mev_low", {{"id", "5"}, {"order", "900"}});
  auto sm = make_host(folder);
  ASSERT_EQ(sm->init(0, nullptr, "--utils"), 0);
  const auto table = sm->table_copy();
  EXPECT_NE(entry(table, "basic", "mev_basic")->callback, nullptr);
  EXPECT_NE(entry(table, "low", "mev_low")->callback, nullptr);
  EXPECT_EQ(entry(table, "user", "mev_user")->callback, nullptr);
  EXPECT_EQ(entry(table, "user", "mev_user")->handle, 0u);
  EXPECT_EQ(folder.sequence({"internal.init"}),
            (Names{"low internal.init", "basic internal.init"}));
  sm->stop(0);
  sm->fini();
}

TEST(ModuleTable, UpgradeFolderLoadsNothingUnverified) {
  Module_Folder folder;
  folder.add("mev_base", {{"order", "500"}});
  // Copied by hand because add() puts its files beside the executable, not in the upgrade folder.
  std::filesystem::copy_file(ARO_TEST_MODULE, folder.upgrade_dir() / "mev_newer.so");
  folder.set("mev_newer.name", "base");
  folder.set("mev_newer.version", "9.0.0.0");
  EXPECT_TRUE(mev::sm::upgrade_folder_trusted(folder.upgrade_dir().string()));
  EXPECT_FALSE(mev::sm::upgrade_plugin_verified((folder.upgrade_dir() / "mev_newer.so").string()));

  auto sm = make_host(folder);
  ASSERT_EQ(sm->init(0, nullptr, "--single-instance=0"), 0);
  EXPECT_EQ(table_names(*sm), (Names{"Aro", "base"}));
  sm->stop(0);
  sm->fini();

  // The same folder passed the check before, so the change of mode alone, which lets others write
  // to it, is what loses the trust.
  chmod(folder.upgrade_dir().c_str(), 0777);
  EXPECT_FALSE(mev::sm::upgrade_folder_trusted(folder.upgrade_dir().string()));
  EXPECT_FALSE(mev::sm::upgrade_folder_trusted((folder.dir() / "missing").string()));
}

TEST(ModuleTable, UpgradeFolderLoadsWhatItsManifestVerifies) {
  const struct {
    const char* label;
    bool record;  // the upgrade step verified the file
    bool tamper;  // the file changed afterwards
    bool loaded;
  } cases[] = {
      {"recorded", true, false, true},
      {"never recorded", false, false, false},
      {"changed after it was recorded", true, true, false},
  };
  for (const auto& c : cases) {
    Module_Folder folder;
    folder.add("mev_base", {{"order", "500"}});
    const auto plugin = folder.upgrade_dir() / "mev_newer.so";
    std::filesystem::copy_file(ARO_TEST_MODULE, plugin);
    folder.set("mev_newer.name", "base");
    folder.set("mev_newer.version", "9.0.0.0");
    // The record has to be made before the file is changed. The other way round, the manifest
    // would describe the changed file and the last case would load it.
    if (c.record) {
      ASSERT_EQ(
          mev::svc::basic::record_verified_files(folder.upgrade_dir().string(), {"mev_newer.so"}),
          0);
    }
    if (c.tamper) {
      // Bytes after the end of an ELF object do not keep the loader from taking it, so the refusal
      // has to come from the manifest.
      std::ofstream(plugin, std::ios::app) << "extra";
    }
    EXPECT_EQ(mev::sm::upgrade_plugin_verified(plugin.string()), c.loaded) << c.label;

    auto sm = make_host(folder);
    ASSERT_EQ(sm->init(0, nullptr, "--single-instance=0"), 0) << c.label;
    const auto table = sm->table_copy();
    // Searched by file stem, because the module in the upgrade folder calls itself "base" like the
    // one it replaces.
    const auto* base = entry(table, "base", "mev_newer");
    if (c.loaded) {
      ASSERT_NE(base, nullptr) << c.label;
      EXPECT_NE(base->callback, nullptr) << c.label << ": the verified upgrade supersedes";
    } else {
      EXPECT_EQ(table_names(*sm), (Names{"Aro", "base"})) << c.label;
    }
    sm->stop(0);
    sm->fini();
  }
}

}  // namespace
