/*
 * Drives the player wrapper against a fake core loaded with dlopen and checks what the core
 * recorded. The fixture loads the library, clears the state that lives inside it and closes it
 * after each test. Tests call the wrapper and read the commands and parameter blocks back, or call
 * the registered callback as the core would and look at what the owner heard. The last test runs
 * without the core and checks the answers of an unbound wrapper.
 */
#include "services/gui/legacy/klm_play_dll_wrap.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "tests/services/gui/legacy/fake_lm_core.h"

using bo::svc::lmplayer::ILMCore;

namespace {

// readlink adds no terminating zero and returns -1 on failure, so the length is passed on
// explicitly and a failure counts as an empty path.
std::string corePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return std::filesystem::path(std::string(buffer, n > 0 ? n : 0)).parent_path().string() +
         "/mev_lmplayer.so";
}

// Notes only the callbacks the tests look at, as short texts in order of arrival. Positions lose
// their fraction: 12.5 becomes "pos12".
struct Owner : ILMCore::CallBack {
  std::vector<std::string> heard;
  void onOperation1() override { heard.push_back("1"); }
  void onOperation2() override {}
  void onOpened(const void*) override { heard.push_back("opened"); }
  void onOperation4() override {}
  void onOperation5(intptr_t, intptr_t) override {}
  void onStateChanged(intptr_t s) override { heard.push_back("state" + std::to_string(s)); }
  void onOperation7() override {}
  void onOperation8() override {}
  void onOperation9() override {}
  void onOperation10(intptr_t, intptr_t) override {}
  void onOperation11(intptr_t) override {}
  void onOperation12(intptr_t) override {}
  void onOperation13(intptr_t) override {}
  void onOperation14() override {}
  void onOperation15() override {}
  void onPosition(double s) override { heard.push_back("pos" + std::to_string(int(s))); }
  void onOperation17(intptr_t) override {}
  void onOperation18(intptr_t) override {}
  void onOperation19(intptr_t, intptr_t) override {}
  void onOperation20(intptr_t, intptr_t) override {}
  void onOperation21() override {}
  void onVolume(intptr_t v) override { heard.push_back("vol" + std::to_string(v)); }
  void onOperation23() override {}
  void onOperation24(intptr_t) override {}
  void onOperation25(intptr_t) override {}
  void onOperation26(intptr_t) override {}
  void onOperation27(intptr_t) override {}
  int onEvent(intptr_t, const void*) override {
    heard.push_back("event");
    // Differs from the 0 the core is expected to get, so a test can tell whether this value is
    // passed on.
    return 9;
  }
};

// Copies the bytes out because an offset in a byte vector need not be aligned for T. The block
// must reach past offset plus sizeof(T); a call recorded without a parameter has an empty block.
template <typename T>
T at(const std::vector<unsigned char>& block, std::size_t offset) {
  T v{};
  std::memcpy(&v, block.data() + offset, sizeof(T));
  return v;
}

// The text starts at the front of the block and is read up to the first zero unit, so the block
// must contain one.
std::u16string textOf(const std::vector<unsigned char>& block) {
  const auto* p = reinterpret_cast<const char16_t*>(block.data());
  return std::u16string(p);
}

class Bound_Core : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to happen before a test builds its wrapper, which stays unbound when the core is not
    // loaded.
    library = ::dlopen(corePath().c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << ::dlerror();
    state = reinterpret_cast<Fake_Core_State* (*)()>(::dlsym(library, "fake_core_state"))();
    // Cleared explicitly because dlclose need not unload the library, and its static state would
    // then carry over to the next test.
    state->calls.clear();
    state->callback = nullptr;
  }
  // Wrappers are locals of the test body, so they are gone by now and their release command still
  // found the library loaded.
  void TearDown() override { ::dlclose(library); }
  std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const auto& c : state->calls) names.push_back(c.command);
    return names;
  }
  void* library = nullptr;
  Fake_Core_State* state = nullptr;
  Owner owner;
};

}  // namespace

TEST_F(Bound_Core, CreatesOnePlayerAndRegistersTheCallbackOnce) {
  {
    // The inner scope ends the wrapper while the state can still be read, so its release shows up
    // as the last command.
    KLMPlayDllWrap wrap(nullptr, &owner);
    ASSERT_TRUE(wrap.isBound());
    EXPECT_TRUE(wrap.openLocalFile(0x1234, L"/v/a.mp4"));
    EXPECT_TRUE(wrap.openLocalFile(0x1234, L"/v/b.mp4"));
    // Two opens, but only one create and one callback registration: the second open reuses the
    // player.
    ASSERT_EQ(commands(),
              (std::vector<std::string>{"internal.createLmplayer", "internal.setCallback",
                                        "internal.openFile", "internal.openFile"}));
    // The fake stores 77 through the handle argument of the create command; later commands must
    // carry that number.
    EXPECT_EQ(state->calls[2].handle, 77);
    EXPECT_EQ(textOf(state->calls[2].block), u"/v/a.mp4");
    EXPECT_EQ(textOf(state->calls[3].block), u"/v/b.mp4");
    EXPECT_EQ(at<uint32_t>(state->calls[3].block, KLMPlayDllWrap::WINDOW_OFFSET), 0x1234u);
    // The core gets the wrapper and not the owner, which hears of events through the wrapper.
    EXPECT_EQ(state->callback, static_cast<ILMCore::CallBack*>(&wrap));
  }
  EXPECT_EQ(state->calls.back().command, "internal.releaseLmplayer");
}

TEST_F(Bound_Core, SeekStepsAndSiteVideos) {
  KLMPlayDllWrap wrap(nullptr, &owner);
  // The 5 is the fake's fixed return value, handed through unchanged. A seek with true steps 15
  // seconds back, with false 15 forward.
  EXPECT_EQ(wrap.seek(true), 5);
  EXPECT_EQ(at<double>(state->calls.back().block, KLMPlayDllWrap::SECONDS_OFFSET), -15.0);
  wrap.seek(false);
  EXPECT_EQ(at<double>(state->calls.back().block, KLMPlayDllWrap::SECONDS_OFFSET), 15.0);
  wrap.goToSec(42);
  EXPECT_EQ(at<double>(state->calls.back().block, KLMPlayDllWrap::SECONDS_OFFSET), 42.0);
  state->calls.clear();
  EXPECT_TRUE(wrap.openNetFile(7, "abc"));
  // No create command here because the seeks above already made the player; the callback is
  // registered only with the first open.
  ASSERT_EQ(commands(), (std::vector<std::string>{"internal.setCallback", "internal.openFile",
                                                  "internal.ripper.uninit"}));
  EXPECT_EQ(textOf(state->calls[1].block), u"vsseg://abc?st=mp4");
  EXPECT_EQ(at<int32_t>(state->calls[1].block, KLMPlayDllWrap::LEVEL_OFFSET),
            KLMPlayDllWrap::gdiOnly());
}

TEST_F(Bound_Core, TextsOver511CharactersAreRefused) {
  KLMPlayDllWrap wrap(nullptr, &owner);
  state->calls.clear();
  EXPECT_FALSE(wrap.openLocalFile(1, std::wstring(600, L'a')));
  EXPECT_FALSE(wrap.openNetFile(1, std::string(600, 'a')));
  // The list was cleared after the wrapper was built, so an empty one means that neither refused
  // text reached the core.
  EXPECT_TRUE(state->calls.empty());
  // The longest text accepted: 511 characters and the terminating zero take 512 units, or 1024
  // bytes.
  EXPECT_TRUE(wrap.openLocalFile(1, std::wstring(511, L'b')));
  EXPECT_EQ(textOf(state->calls.back().block), std::u16string(511, u'b'));
  // A shorter text after a longer one leaves nothing of the old behind.
  EXPECT_TRUE(wrap.openLocalFile(1, L"/x"));
  EXPECT_EQ(textOf(state->calls.back().block), u"/x");
}

TEST_F(Bound_Core, CallbacksReachTheOwnerAndOpeningRestoresTheVolume) {
  KLMPlayDllWrap wrap(nullptr, &owner);
  wrap.openLocalFile(1, L"/v/a.mp4");
  ASSERT_NE(state->callback, nullptr);
  EXPECT_EQ(wrap.setVolume(30), 5);
  EXPECT_EQ(wrap.volume(), 30);
  state->calls.clear();
  std::vector<unsigned char> media(2048, 0);
  state->callback->onOpened(media.data());
  // The opened event makes the wrapper send the remembered volume of 30 again, as one command and
  // without the test asking for it.
  ASSERT_EQ(commands(), std::vector<std::string>{"internal.setVolume"});
  EXPECT_EQ(at<int32_t>(state->calls[0].block, KLMPlayDllWrap::LEVEL_OFFSET), 30);
  EXPECT_EQ(at<int32_t>(state->calls[0].block, KLMPlayDllWrap::ZERO_OFFSET), 0);
  state->callback->onStateChanged(2);
  EXPECT_TRUE(wrap.isPaused());
  state->callback->onPosition(12.5);
  state->callback->onVolume(40);
  state->callback->onOperation1();
  // The owner hears the event and returns 9, but the core gets 0.
  EXPECT_EQ(state->callback->onEvent(0, nullptr), 0);
  state->callback->onOperation30(1);  // does nothing
  EXPECT_EQ(owner.heard,
            (std::vector<std::string>{"opened", "state2", "pos12", "vol40", "1", "event"}));
  wrap.resetVolume();
  // A reset gives 50, not the 100 that the unbound wrapper below reports without any volume having
  // been set.
  EXPECT_EQ(wrap.volume(), 50);
}

TEST(UnboundCore, EveryCommandAnswersAtOnce) {
  // The core is not loaded here (the bound tests unload theirs).
  void* loaded = ::dlopen(corePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD yields a handle only if the library is already in memory. That handle counts as a
  // reference, so it is closed again before skipping.
  if (loaded) {
    ::dlclose(loaded);
    GTEST_SKIP() << "the test core is still loaded";
  }
  Owner owner;
  KLMPlayDllWrap wrap(nullptr, &owner);
  EXPECT_FALSE(wrap.isBound());
  EXPECT_FALSE(wrap.openLocalFile(1, L"/v/a.mp4"));
  EXPECT_FALSE(wrap.openNetFile(1, "abc"));
  EXPECT_FALSE(wrap.playOrPause());
  EXPECT_FALSE(wrap.stop());
  // Commands that pass on the core's number answer -1 when there is no core, while the yes-or-no
  // ones above answer false.
  EXPECT_EQ(wrap.setVolume(10), -1);
  EXPECT_EQ(wrap.goToSec(3), -1);
  EXPECT_EQ(wrap.seek(true), -1);
  EXPECT_TRUE(wrap.isStopped());
  EXPECT_EQ(wrap.volume(), 100);
}
