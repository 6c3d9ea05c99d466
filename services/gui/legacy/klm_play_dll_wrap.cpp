/*
 * Drives a player core already present in the process through a single entry point that takes a
 * command name and a parameter. The constructor finds that entry point and lets the core fill in a
 * handle, which send passes along with every later command. Numbers and texts travel in one reused
 * block, each at a fixed offset. Opening a medium first registers this object for the core's
 * callbacks, which it forwards to the owner, noting the play state on the way. Without an entry
 * point no command is sent, and the calls report false or -1.
 */
#include "services/gui/legacy/klm_play_dll_wrap.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <QString>

#include "common/log/log_manager.h"
#include "common/platform/registry_store.h"

using bo::svc::lmplayer::ILMCore;
using bo::svc::lmplayer::LMPlayerEntry;

namespace {

std::string executableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)))
      .parent_path()
      .string();
}

// Copying bytes avoids alignment demands on the offset. T decides how many bytes are written, so
// callers name it explicitly; at plus that size must stay within PARAM_BYTES.
template <typename T>
void put(std::array<unsigned char, KLMPlayDllWrap::PARAM_BYTES>& block, std::size_t at, T value) {
  std::memcpy(block.data() + at, &value, sizeof(T));
}

}  // namespace

struct KLMPlayDllWrap::Imp {
  void* library = nullptr;  // a reference to the already loaded core
  LMPlayerEntry entry = nullptr;
  uint32_t handle = 0;
  ILMCore::CallBack* registered = nullptr;
  ILMCore::CallBack* owner = nullptr;
  // Atomic, so that a callback may write the value on one thread while another thread reads it.
  std::atomic<int> playState{0};
  std::atomic<int> volume{100};
  std::array<unsigned char, PARAM_BYTES> block{};

  ~Imp() {
    // A successful dlopen counts as a reference even with RTLD_NOLOAD, so it has to be given back.
    // This runs after the wrapper's destructor has sent its release command.
    if (library) ::dlclose(library);
  }
};

int KLMPlayDllWrap::gdiOnly() {
  // Read once per process; a later change of the registry value has no effect until a restart. A
  // missing key or value counts as 0.
  static const int value = [] {
    RegEdit key(HKEY_CURRENT_USER, L"Software\\Vesto\\Aro");
    int v = 0;
    if (!key.is_open() || !key.read_dword(L"gdionly", &v)) v = 0;
    return v;
  }();
  return value;
}

// The owner is also the Qt parent and so deletes this object. The callback pointer is only
// borrowed and may be null; otherwise it must stay valid as long as callbacks can arrive.
KLMPlayDllWrap::KLMPlayDllWrap(QObject* owner, ILMCore::CallBack* ownerCallback)
    : QObject(owner), m_imp(std::make_shared<Imp>()) {
  m_imp->owner = ownerCallback;
  const std::string path = executableFolder() + "/mev_lmplayer.so";
  // Only a core that is already loaded is used; it is never loaded here.
  m_imp->library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (m_imp->library) {
    m_imp->entry = reinterpret_cast<LMPlayerEntry>(::dlsym(m_imp->library, "lmplayer_external"));
  }
  if (m_imp->entry) {
    // The last argument here is the address of the handle for the core to fill, whereas send
    // passes the handle's value in that place. This call therefore has to precede any send.
    m_imp->entry("internal.createLmplayer", 0, 0, nullptr,
                 reinterpret_cast<intptr_t>(&m_imp->handle));
  }
  bo_log(bo::common::LM_DEBUG, "%s",
         m_imp->entry
             ? "KLMPlayDllWrap::initPlayCore success!---------------------------------------\n"
             : "KLMPlayDllWrap::initPlayCore failed!---------------------------------------\n");
}

KLMPlayDllWrap::~KLMPlayDllWrap() { send("internal.releaseLmplayer", nullptr); }

bool KLMPlayDllWrap::isBound() const { return m_imp->entry != nullptr; }

int KLMPlayDllWrap::send(const char* command, void* param) {
  if (!m_imp->entry) return -1;
  return m_imp->entry(command, 0, 0, param, static_cast<intptr_t>(m_imp->handle));
}

void KLMPlayDllWrap::registerCallback() {
  // The conversion matters because send takes a void pointer: with several base classes, passing
  // this directly could hand over a different address than that of the callback interface.
  ILMCore::CallBack* self = this;
  // Later opens find the pointer already noted and do not send it again.
  if (m_imp->registered == self) return;
  m_imp->registered = self;
  send("internal.setCallback", self);
}

bool KLMPlayDllWrap::putText(const std::u16string& text) {
  if (text.size() > MAX_TEXT_CHARS) return false;
  // The whole field is cleared first; otherwise "xyz" written over "abcdef" would leave "xyzdef".
  std::memset(m_imp->block.data() + TEXT_OFFSET, 0, TEXT_BYTES);
  std::memcpy(m_imp->block.data() + TEXT_OFFSET, text.data(), text.size() * sizeof(char16_t));
  return true;
}

bool KLMPlayDllWrap::openLocalFile(uintptr_t window, const std::wstring& path) {
  if (!isBound()) return false;
  const std::u16string text = QString::fromStdWString(path).toStdU16String();
  // Checked before the callback is registered or the block is touched, so a refused path changes
  // nothing, and the result of putText below can be ignored. The limit counts UTF-16 units, so a
  // character outside the basic plane takes two.
  if (text.size() > MAX_TEXT_CHARS) {
    bo_log(bo::common::LM_WARNING, "KLMPlayDllWrap::openLocalFile: path too long (%zu)\n",
           text.size());
    return false;
  }
  // Registered before the open command, so that callbacks raised by the opening already reach this
  // object.
  registerCallback();
  putText(text);
  put<uint32_t>(m_imp->block, WINDOW_OFFSET, static_cast<uint32_t>(window));
  send("internal.openFile", m_imp->block.data());
  bo_log(bo::common::LM_INFO, "KLMPlayDllWrap::openLocalFile: %s\n",
         QString::fromStdWString(path).toUtf8().constData());
  // True means that the command was sent; the core's own result is not looked at.
  return true;
}

bool KLMPlayDllWrap::openNetFile(uintptr_t window, const std::string& videoId) {
  if (!isBound()) return false;
  const QString url = "vsseg://" + QString::fromUtf8(videoId.c_str()) + "?st=mp4";
  const std::u16string text = url.toStdU16String();
  if (text.size() > MAX_TEXT_CHARS) return false;
  registerCallback();
  // setVolume uses the same field for its level, so the value is written anew at each open.
  put<int32_t>(m_imp->block, LEVEL_OFFSET, gdiOnly());
  putText(text);
  put<uint32_t>(m_imp->block, WINDOW_OFFSET, static_cast<uint32_t>(window));
  send("internal.openFile", m_imp->block.data());
  send("internal.ripper.uninit", m_imp->block.data());
  bo_log(bo::common::LM_INFO,
         "KLMPlayDllWrap::openNetFile: %s---------------------------------------\n",
         url.toUtf8().constData());
  return true;
}

bool KLMPlayDllWrap::playOrPause() {
  if (!isBound()) return false;
  send("internal.play_or_pause", nullptr);
  return true;
}

bool KLMPlayDllWrap::stop() {
  if (!isBound()) return false;
  send("internal.lmplayerStop", nullptr);
  return true;
}

int KLMPlayDllWrap::setVolume(int level) {
  if (!isBound()) return -1;
  put<int32_t>(m_imp->block, ZERO_OFFSET, 0);
  put<int32_t>(m_imp->block, LEVEL_OFFSET, level);
  // Remembered so that onOpened can apply it to the next medium. An unbound wrapper returns
  // earlier and keeps the old value.
  m_imp->volume = level;
  return send("internal.setVolume", m_imp->block.data());
}

int KLMPlayDllWrap::goToSec(int seconds) {
  if (!isBound()) return -1;
  put<double>(m_imp->block, SECONDS_OFFSET, static_cast<double>(seconds));
  return send("internal.goToSec", m_imp->block.data());
}

int KLMPlayDllWrap::seek(bool backward) {
  if (!isBound()) return -1;
  // The field that holds an absolute position for goToSec holds a signed step of 15 seconds here.
  put<double>(m_imp->block, SECONDS_OFFSET, backward ? -15.0 : 15.0);
  return send("internal.seek", m_imp->block.data());
}

// The three states change only when the core reports through onStateChanged, so right after
// playOrPause the old answer may still come back. Before the first report the player counts as
// stopped.
bool KLMPlayDllWrap::isStopped() const { return m_imp->playState == 0; }
bool KLMPlayDllWrap::isPlaying() const { return m_imp->playState == 1; }
bool KLMPlayDllWrap::isPaused() const { return m_imp->playState == 2; }
int KLMPlayDllWrap::volume() const { return m_imp->volume; }
// Changes the remembered value without sending a command; a medium opened afterwards starts at 50.
void KLMPlayDllWrap::resetVolume() { m_imp->volume = 50; }

// Each use defines one callback that calls the method of the same name on the owner, or does
// nothing when there is no owner. The digit is the number of arguments passed on.
#define ARO_PASS0(name)                     \
  void KLMPlayDllWrap::name() {             \
    if (m_imp->owner) m_imp->owner->name(); \
  }
#define ARO_PASS1(name)                      \
  void KLMPlayDllWrap::name(intptr_t a) {    \
    if (m_imp->owner) m_imp->owner->name(a); \
  }
#define ARO_PASS2(name)                               \
  void KLMPlayDllWrap::name(intptr_t a, intptr_t b) { \
    if (m_imp->owner) m_imp->owner->name(a, b);       \
  }

ARO_PASS0(onOperation1)
ARO_PASS0(onOperation2)
ARO_PASS0(onOperation4)
ARO_PASS2(onOperation5)
ARO_PASS0(onOperation7)
ARO_PASS0(onOperation8)
ARO_PASS0(onOperation9)
ARO_PASS2(onOperation10)
ARO_PASS1(onOperation11)
ARO_PASS1(onOperation12)
ARO_PASS1(onOperation13)
ARO_PASS0(onOperation14)
ARO_PASS0(onOperation15)
ARO_PASS1(onOperation17)
ARO_PASS1(onOperation18)
ARO_PASS2(onOperation19)
ARO_PASS2(onOperation20)
ARO_PASS0(onOperation21)
ARO_PASS1(onVolume)
ARO_PASS0(onOperation23)
ARO_PASS1(onOperation24)
ARO_PASS1(onOperation25)
ARO_PASS1(onOperation26)
ARO_PASS1(onOperation27)

#undef ARO_PASS0
#undef ARO_PASS1
#undef ARO_PASS2

void KLMPlayDllWrap::onOpened(const void* mediaInfo) {
  // A new medium starts at the last volume.
  if (mediaInfo) setVolume(m_imp->volume);
  // The owner hears of it after the volume command has gone out, and also when mediaInfo is null
  // and no volume was sent.
  if (m_imp->owner) m_imp->owner->onOpened(mediaInfo);
}

void KLMPlayDllWrap::onStateChanged(intptr_t state) {
  // Stored before forwarding, so an owner that asks isPlaying inside its handler gets the new
  // state.
  m_imp->playState = static_cast<int>(state);
  if (m_imp->owner) m_imp->owner->onStateChanged(state);
}

void KLMPlayDllWrap::onPosition(double seconds) {
  if (m_imp->owner) m_imp->owner->onPosition(seconds);
}

int KLMPlayDllWrap::onEvent(intptr_t type, const void* record) {
  if (m_imp->owner) m_imp->owner->onEvent(type, record);
  // The owner's answer is dropped; the core gets 0 in every case.
  return 0;
}
