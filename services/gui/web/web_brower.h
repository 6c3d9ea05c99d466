#pragma once
// The window plug-in's embedded web browser: a widget holding a Qt WebEngine
// view, which turns the view's navigation into the signals below and lets
// script of the main frame call registered Qt objects through
// window.external.<name>(...).
//
//   auto* browser = new WebBrower(this);
//   browser->setHomeOrigin(QUrl("https://www.aro.example/Aro/index20"));
//   browser->registerJsCall("execute", this);   // -> this->slot_js_call_qt(a, b)
//   browser->navigate("https://www.aro.example/Aro/index20");
//
// A script call reaches its owners only while the main frame's document
// has exactly the home origin (checked at each call, from both ends of the
// bridge); frames never reach it, and without a home origin no call does.
// Main-frame links to other origins open in the desktop's browser (http
// and https only), and so do new windows. Calls arrive asynchronously:
// script sees an empty result at once, the outcome goes to the log.
//
// Each browser has its own off-the-record profile: nothing it loads or
// stores (cookies included) reaches the disk, and it goes with the widget.
// A certificate the engine refuses is accepted only when its chain verifies
// against the deployment's extra CA file ("ca_file").
//
// Completion and failure are the main frame's: a frame that fails to load
// reports nothing. A failure carries no status code (0); an ended page
// process is reported as a failure with code -1. UI thread only.

#include <functional>
#include <memory>

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

class QWebEnginePage;
class QWebEngineView;

class WebBrower : public QWidget {
  Q_OBJECT
 public:
  explicit WebBrower(QWidget* parent);
  ~WebBrower() override;

  void navigate(const QString& url);
  // A call of name with two arguments from the main frame's script reaches
  // owner's slot "slot_js_call_qt(QString,QString)". True when the
  // registration is new.
  bool registerJsCall(const QString& name, QObject* owner);
  // The only origin (scheme, host, port) whose main-frame documents may
  // call; its links to other origins leave for the desktop's browser.
  void setHomeOrigin(const QUrl& url);
  QUrl homeOrigin() const;
  // The page shows no script dialogs and keeps its console to itself.
  void setSilent();
  void disableContextMenu();
  bool isBusy() const;
  void refresh();
  void focusDocument();
  // document.execCommand(command, false, false) in the main frame.
  void execCommand(const QString& command);
  // Calls a function of the main frame's script with up to eight
  // arguments; the result arrives later in done (when given).
  void callJs(const QString& function, const QVariantList& args = {},
              std::function<void(const QVariant&)> done = nullptr);
  // The second site's login cookies, as the user service left them in its
  // cookie file, replace the ones loaded before.
  void loadLoginCookies();
  // Builds the view again and shows "about:blank".
  void reloadControl();

  QWebEngineView* view() const;
  QWebEnginePage* page() const;

  class Imp;

 signals:
  void signal_before_navigate(QVariant url);
  void signal_document_complete(QVariant url);
  void signal_navigate_error(QVariant StatusCode);

 public slots:
  void disconnectJs(QObject* recever);
  // Any frame, before it navigates; emits signal_before_navigate.
  virtual void onBeforeNavigate2(const QUrl& url, bool isMainFrame);
  // The main frame committed a new document; emits nothing.
  virtual void onNavigateComplete2(const QUrl& url);
  // The main frame's document loaded; emits signal_document_complete.
  virtual void onDocumentComplete(const QUrl& url);
  // The main frame failed to load; emits signal_navigate_error.
  virtual void onNavigateError(const QUrl& url, int statusCode);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::shared_ptr<Imp> m_imp;
};

// Opens an address in the desktop's browser when it is http or https with
// a host; anything else is logged and dropped. True when it was handed on.
bool openInDesktopBrowser(const QUrl& url);

// True when a and b have the same scheme, host and port (default ports
// filled in).
bool sameOrigin(const QUrl& a, const QUrl& b);
