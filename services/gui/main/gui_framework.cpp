#include "services/gui/main/gui_framework.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QTranslator>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "services/gui/legacy/local_message_link.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/main/window_system.h"
#include "services/gui/upload/upload_pools.h"
#include "services/gui/widgets/picture_load.h"
#include "services/gui/widgets/program_font.h"

// The translations are compiled into the static library; nothing else
// references their object, so it is pulled in by name.
static void init_translation_resources() { Q_INIT_RESOURCE(gui_translations); }

namespace {

// The code that tells the router the module stops.
constexpr int ROUTE_STOP = 4;

}  // namespace

GUI_Framework::GUI_Framework() { set_name("gui"); }

GUI_Framework::~GUI_Framework() {
  // Only a process that never stopped the module gets here with Qt objects;
  // they are left to the process's end rather than destroyed off their
  // thread or after Qt's own statics.
  listener_.stop();
}

void GUI_Framework::set_host_entry(Host_Entry entry) { host_link::set_host_entry(entry); }

bool GUI_Framework::on_ui_thread() const {
  QApplication* app = app_.load();
  return app && QThread::currentThread() == app->thread();
}

int GUI_Framework::send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                        std::intptr_t p4) {
  return host_link::send(message, p1, p2, p3, p4);
}

int GUI_Framework::init_application(int argc, char** argv, const char* startup_text) {
  startup_text_ = startup_text ? startup_text : "";
  if (app_.load()) return 0;
  if (QCoreApplication::instance()) {
    // Embedded in a process that already made its application object (the
    // widget tests): use it, never delete it.
    app_.store(qobject_cast<QApplication*>(QCoreApplication::instance()));
    owns_app_ = false;
    return 0;
  }
  // Without its display Qt would end the process by an abort: the person
  // is told why and the start is refused.
  if (const std::string why = unreachable_display(argc, argv); !why.empty()) {
    bo_log(bo::common::LM_ERROR,
           "GUI_Framework::init_application: the window cannot be shown: %s\n", why.c_str());
    std::fprintf(stderr, "Aro: the window cannot be shown: %s\n", why.c_str());
    return -1;
  }
  argc_ = argc;
  // The embedded browser shares OpenGL contexts with the widgets; the engine
  // asks for this before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  app_.store(new QApplication(argc_, argv));
  owns_app_ = true;
  return 0;
}

int GUI_Framework::start() { return 0; }

int GUI_Framework::run() {
  QApplication* app = app_.load();
  if (!app || host_link::stopping()) return 0;
  // The picture decoders start beside the window, so that its first tiles
  // find them ready.
  startPictureDecoder();
  init_translation_resources();
  applyProgramFont();

  // Every Linux desktop takes the large icon.
  QApplication::setWindowIcon(
      QIcon(QCoreApplication::applicationDirPath() + "/res/frame/logo32.png"));
  {
    std::unique_lock<std::shared_mutex> guard(frame_lock_);
    main_frame_ = new MainFrame(startup_text_);
  }
  main_frame_->show();
  listener_.attach(main_frame_, [this](const std::string& text) {
    if (main_frame_) main_frame_->onCopyData(text);
  });

  {
    QTranslator widgets;
    widgets.load(":/widgets.qm");
    QCoreApplication::installTranslator(&widgets);
    QTranslator qt_widgets;
    qt_widgets.load(":/qt_zh_CN.qm");
    QCoreApplication::installTranslator(&qt_widgets);

    in_loop_.store(true);
    // A stop that came in between has already asked the loop to end.
    QApplication::exec();
    in_loop_.store(false);

    QCoreApplication::removeTranslator(&qt_widgets);
    QCoreApplication::removeTranslator(&widgets);
  }
  // A stop asked while the loop ran left the teardown to this thread.
  if (host_link::stopping()) tear_down();
  return 0;
}

void GUI_Framework::request_quit() {
  QApplication* app = app_.load();
  if (!app) return;
  // Delivered by the loop's thread whether the loop runs now or starts
  // later; exit() itself may only be called on that thread.
  QMetaObject::invokeMethod(
      app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

int GUI_Framework::stop(int) {
  route(nullptr, ROUTE_STOP, nullptr, nullptr, nullptr);
  if (host_link::mark_stopping()) return 0;
  listener_.stop();
  shutdownUploadPools();
  shutdownPictureDecoder();
  legacy_link::Local_Message_Link::stop_instance();
  if (on_ui_thread() && !in_loop_.load()) {
    tear_down();
    return 0;
  }
  if (!app_.load()) return 0;
  // The loop's thread deletes the Qt objects once the loop has returned
  // (or, when it has already returned, at fini).
  teardown_owed_.store(true);
  request_quit();
  return 0;
}

int GUI_Framework::fini() {
  shutdownUploadPools();
  shutdownPictureDecoder();
  legacy_link::Local_Message_Link::stop_instance();
  if (teardown_owed_.load() && on_ui_thread() && !in_loop_.load()) tear_down();
  return 0;
}

void GUI_Framework::tear_down() {
  teardown_owed_.store(false);
  listener_.detach();
  MainFrame* frame = nullptr;
  {
    std::unique_lock<std::shared_mutex> guard(frame_lock_);
    frame = main_frame_;
    main_frame_ = nullptr;
  }
  delete frame;
  QApplication* app = app_.exchange(nullptr);
  if (!app) return;
  QCoreApplication::exit(0);
  if (owns_app_) delete app;
  owns_app_ = false;
}

bool GUI_Framework::has_main_frame() const {
  std::shared_lock<std::shared_mutex> guard(frame_lock_);
  return main_frame_ != nullptr;
}

int GUI_Framework::route(void* reply, int code, void* w1, void* w2, void* w3) {
  std::shared_lock<std::shared_mutex> guard(frame_lock_);
  if (!main_frame_) return 0;
  main_frame_->routeHostMessage(reply, code, w1, w2, w3);
  return 0;
}

std::wstring GUI_Framework::get_config(const std::wstring& key) {
  return host_link::get_config(key);
}

int GUI_Framework::put_config(const std::wstring& key, const std::wstring& value) {
  return host_link::put_config(key, value);
}

int GUI_Framework::call_service(Memory_Buffer* reply, const char* target,
                                const std::wstring& payload) {
  return host_link::call_service(reply, target, payload);
}

std::wstring qstringToStdWString(const QString& text) {
  std::wstring wide = text.toStdWString();
  const std::size_t nul = wide.find(L'\0');
  if (nul != std::wstring::npos) wide.resize(nul);
  return wide;
}
