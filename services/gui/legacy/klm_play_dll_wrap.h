#pragma once
// Binding of the legacy player window to the makers' player core, a
// separate library ("mev_lmplayer.so" beside the executable) that this
// system neither builds nor loads. The wrapper only looks for it among the
// modules already loaded into the process; without it every command answers
// -1 (or false) at once, which is what happens here.
//
// Each action becomes a named command with the 6456-byte parameter block;
// the core's callbacks are handed on to the owner on the core's thread
// (the owner moves them to its UI thread itself).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <QObject>

#include "services/gui/legacy/lm_core_callback.h"

class KLMPlayDllWrap : public QObject, public bo::svc::lmplayer::ILMCore::CallBack {
  Q_OBJECT
 public:
  static constexpr std::size_t PARAM_BYTES = 6456;
  static constexpr std::size_t TEXT_OFFSET = 0;
  static constexpr std::size_t TEXT_BYTES = 1024;
  static constexpr std::size_t MAX_TEXT_CHARS = 511;
  static constexpr std::size_t WINDOW_OFFSET = 3200;
  static constexpr std::size_t SECONDS_OFFSET = 3208;
  static constexpr std::size_t LEVEL_OFFSET = 3216;
  static constexpr std::size_t ZERO_OFFSET = 3220;

  struct Imp;

  // owner: the QObject parent; ownerCallback receives every callback.
  KLMPlayDllWrap(QObject* owner, bo::svc::lmplayer::ILMCore::CallBack* ownerCallback);
  ~KLMPlayDllWrap() override;

  bool isBound() const;
  // False when the core is not bound or the path has more than 511
  // characters (it would not fit the block).
  bool openLocalFile(uintptr_t window, const std::wstring& path);
  bool openNetFile(uintptr_t window, const std::string& videoId);
  bool playOrPause();
  bool stop();
  int setVolume(int level);
  int goToSec(int seconds);
  int seek(bool backward);
  bool isStopped() const;
  bool isPlaying() const;
  bool isPaused() const;
  int volume() const;
  void resetVolume();

  // The "gdionly" value of the user's key Software\Vesto\Aro (0 when
  // unreadable), read once per process.
  static int gdiOnly();

  // ILMCore::CallBack: handed on to the owner.
  void onOperation1() override;
  void onOperation2() override;
  void onOpened(const void* mediaInfo) override;
  void onOperation4() override;
  void onOperation5(intptr_t a, intptr_t b) override;
  void onStateChanged(intptr_t state) override;
  void onOperation7() override;
  void onOperation8() override;
  void onOperation9() override;
  void onOperation10(intptr_t a, intptr_t b) override;
  void onOperation11(intptr_t a) override;
  void onOperation12(intptr_t a) override;
  void onOperation13(intptr_t a) override;
  void onOperation14() override;
  void onOperation15() override;
  void onPosition(double seconds) override;
  void onOperation17(intptr_t a) override;
  void onOperation18(intptr_t a) override;
  void onOperation19(intptr_t a, intptr_t b) override;
  void onOperation20(intptr_t a, intptr_t b) override;
  void onOperation21() override;
  void onVolume(intptr_t level) override;
  void onOperation23() override;
  void onOperation24(intptr_t a) override;
  void onOperation25(intptr_t a) override;
  void onOperation26(intptr_t a) override;
  void onOperation27(intptr_t a) override;
  int onEvent(intptr_t type, const void* record) override;

 private:
  int send(const char* command, void* param);
  void registerCallback();
  bool putText(const std::u16string& text);

  std::shared_ptr<Imp> m_imp;
};
