/*
 * Wraps a Qt WebEngine view in a widget whose working parts live in WebBrower::Imp. The engine
 * asks BrowserPage about navigations and certificates, Imp decides, and the owner's virtual
 * methods turn page events into signals. Calls from page script come in through the injected
 * scripts and WebBrowerBridge to Imp::call, which checks the origins before the table invokes the
 * registered object. Settings and registrations stay in Imp when reloadControl rebuilds profile,
 * page and view.
 */
#include "services/gui/web/web_brower.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QDateTime>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkCookie>
#include <QResizeEvent>
#include <QSslCertificate>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"
#include "common/user/login_cookie_file.h"
#include "services/gui/web/browser_key_filter.h"
#include "services/gui/web/browser_scripts.h"
#include "services/gui/web/extra_ca_check.h"
#include "services/gui/web/js_call_table.h"
#include "services/gui/web/login_cookie_lines.h"

namespace {

constexpr char kShimScriptName[] = "aro-external-shim";
constexpr char kBridgeScriptName[] = "aro-external-bridge";
// The cookie file is a handful of lines; anything larger is not ours.
constexpr std::streamsize kCookieFileMaxBytes = 64 * 1024;

// Gives the port a URL really uses, so an https URL without a port and one with :443 both yield
// 443. Other schemes yield -1 unless a port is written out.
int defaultPort(const QUrl& url) {
  const QString scheme = url.scheme();
  if (scheme == "https") return url.port(443);
  if (scheme == "http") return url.port(80);
  return url.port(-1);
}

// scheme://host:port, for the log (never the path or query, which may
// carry tokens).
std::string originText(const QUrl& url) {
  return QString("%1://%2:%3")
      .arg(url.scheme(), url.host(), QString::number(defaultPort(url)))
      .toStdString();
}

}  // namespace

// Without the host check, two addresses that have no host, such as two about:blank, would count as
// one origin. Testing a alone is enough, since the hosts must then be equal.
bool sameOrigin(const QUrl& a, const QUrl& b) {
  if (!a.isValid() || !b.isValid() || a.host().isEmpty()) return false;
  return a.scheme() == b.scheme() && a.host() == b.host() && defaultPort(a) == defaultPort(b);
}

bool openInDesktopBrowser(const QUrl& url) {
  const QString scheme = url.scheme();
  // Other schemes, such as file or mailto, would make the desktop start whatever program it has
  // for them.
  if ((scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    bo_log(bo::common::LM_INFO, "WebBrower: an address of scheme \"%s\" is not opened\n",
           scheme.toUtf8().constData());
    return false;
  }
  bo_log(bo::common::LM_INFO, "WebBrower: a page of %s goes to the desktop's browser\n",
         originText(url).c_str());
  return QDesktopServices::openUrl(url);
}

// --- the private part ---

class WebBrowerBridge;

class WebBrower::Imp : public QObject {
 public:
  explicit Imp(WebBrower* owner);
  ~Imp() override;

  void createControl();
  void destroyControl();
  void updateShim();

  // Answers of the page.
  bool beforeNavigate(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
  bool certificateError(const QWebEngineCertificateError& error);
  QString call(const QString& documentUrl, const QString& name, const QVariantList& args);

  WebBrower* owner;
  JsCallTable table;
  BrowserKeyFilter keyFilter;
  QWebEngineProfile* profile = nullptr;
  QWebEnginePage* page = nullptr;
  QWebEngineView* view = nullptr;
  WebBrowerBridge* bridge = nullptr;
  QUrl homeOrigin;
  bool contextMenuEnabled = false;
  bool silent = false;
  bool busy = false;
  // A main-frame navigation this browser refused; the engine reports it
  // as a failed load of the page it stays on, which is not the page's.
  bool refusedPending = false;
  QList<QNetworkCookie> loginCookies;
};

// The object the isolated world's script reaches over the web channel.
class WebBrowerBridge : public QObject {
  Q_OBJECT
 public:
  explicit WebBrowerBridge(WebBrower::Imp* imp) : QObject(imp), m_imp(imp) {}

  Q_INVOKABLE QString call(const QString& documentUrl, const QString& name,
                           const QVariantList& args) {
    return m_imp->call(documentUrl, name, args);
  }

 private:
  WebBrower::Imp* m_imp;
};

namespace {

// A window a page opens: its address goes to the desktop's browser and the
// window itself is never shown.
class PopupCatcher : public QWebEnginePage {
 public:
  PopupCatcher(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

 protected:
  // Frames are refused. An about: address is let through, since a window opened by script may
  // start at about:blank before it gets its real address. The first other address is handed on and
  // ends the catcher, with deleteLater because the engine is still inside a call to this page.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (!isMainFrame) return false;
    if (url.scheme() == "about") return true;
    openInDesktopBrowser(url);
    deleteLater();
    return false;
  }
};

class BrowserPage : public QWebEnginePage {
 public:
  BrowserPage(WebBrower::Imp* imp, QWebEngineProfile* profile)
      : QWebEnginePage(profile, imp), m_imp(imp) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    return m_imp->beforeNavigate(url, type, isMainFrame);
  }
  bool certificateError(const QWebEngineCertificateError& error) override {
    return m_imp->certificateError(error);
  }
  QWebEnginePage* createWindow(WebWindowType) override {
    return new PopupCatcher(profile(), m_imp);
  }
  void javaScriptAlert(const QUrl& origin, const QString& text) override {
    if (!m_imp->silent) QWebEnginePage::javaScriptAlert(origin, text);
  }
  bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
    return m_imp->silent ? false : QWebEnginePage::javaScriptConfirm(origin, text);
  }
  bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value,
                        QString* result) override {
    return m_imp->silent ? false : QWebEnginePage::javaScriptPrompt(origin, text, value, result);
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override {
    if (!m_imp->silent) QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
  }

 private:
  WebBrower::Imp* m_imp;
};

}  // namespace

WebBrower::Imp::Imp(WebBrower* owner_) : owner(owner_) {
  bridge = new WebBrowerBridge(this);
  connect(&table, &JsCallTable::namesChanged, this, [this] { updateShim(); });
}

WebBrower::Imp::~Imp() { destroyControl(); }

// Builds profile, page and view from the settings kept in Imp, and loads about:blank last, when
// scripts and connections are in place. It overwrites the three pointers, so reloadControl runs
// destroyControl first.
void WebBrower::Imp::createControl() {
  // No storage name: an off-the-record profile, nothing on disk.
  profile = new QWebEngineProfile(this);
  page = new BrowserPage(this, profile);
  view = new QWebEngineView(owner);
  view->setObjectName("KWebBrower");
  view->setFocusPolicy(Qt::StrongFocus);
  view->setContextMenuPolicy(contextMenuEnabled ? Qt::DefaultContextMenu : Qt::NoContextMenu);
  view->setPage(page);
  view->resize(owner->size());
  view->show();
  keyFilter.watch(view);

  // The channel exists only in the ApplicationWorld, apart from the page's own script, which runs
  // in the MainWorld together with the shim. Both injected scripts run at document creation,
  // before the page's scripts, and not in frames.
  auto* channel = new QWebChannel(page);
  channel->registerObject(kBridgeObjectName, bridge);
  page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
  QWebEngineScript bridgeScript;
  bridgeScript.setName(kBridgeScriptName);
  bridgeScript.setSourceCode(externalBridgeScript());
  bridgeScript.setWorldId(QWebEngineScript::ApplicationWorld);
  bridgeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bridgeScript.setRunsOnSubFrames(false);
  page->scripts().insert(bridgeScript);
  updateShim();

  connect(page, &QWebEnginePage::loadStarted, this, [this] { busy = true; });
  connect(page, &QWebEnginePage::urlChanged, owner, &WebBrower::onNavigateComplete2);
  // The refusal flag is read and cleared before the owner is told, so it excuses one failed load
  // only. A failure reports requestedUrl because url may still be the page shown before.
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    busy = false;
    const bool refused = refusedPending;
    refusedPending = false;
    if (ok) {
      owner->onDocumentComplete(page->url());
      return;
    }
    if (!refused) owner->onNavigateError(page->requestedUrl(), 0);
  });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
            if (status == QWebEnginePage::NormalTerminationStatus) return;
            bo_log(bo::common::LM_ERROR, "WebBrower: the page's process ended (%d, %d)\n",
                   static_cast<int>(status), code);
            busy = false;
            owner->onNavigateError(page->url(), -1);
          });
  page->load(QUrl("about:blank"));
}

// May run twice: the pointers are nulled, so the call from ~Imp after the one in ~WebBrower
// deletes nothing. A null page or view also tells methods such as navigate and updateShim that
// there is no control.
void WebBrower::Imp::destroyControl() {
  // The page goes before its profile (the engine insists), the view with it.
  delete page;
  page = nullptr;
  delete view;
  view = nullptr;
  delete profile;
  profile = nullptr;
  busy = false;
}

// The collection holds copies, so a changed name list means removing the old shim and inserting a
// new one. The shim runs when a document is created; a name registered later appears only in the
// next document, so register names before navigate.
void WebBrower::Imp::updateShim() {
  if (!page) return;
  QWebEngineScriptCollection& scripts = page->scripts();
  for (const QWebEngineScript& old : scripts.findScripts(kShimScriptName)) scripts.remove(old);
  QWebEngineScript shim;
  shim.setName(kShimScriptName);
  shim.setSourceCode(externalShimScript(table.names()));
  shim.setWorldId(QWebEngineScript::MainWorld);
  shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
  shim.setRunsOnSubFrames(false);
  scripts.insert(shim);
}

// The owner hears of each request first, even one refused here. Frames may go anywhere. In the
// main frame only a clicked link to another origin leaves: with an https home, a link to another
// path on that host stays, while an http link to the same host goes to the desktop's browser. With
// no home origin, no link leaves.
bool WebBrower::Imp::beforeNavigate(const QUrl& url, QWebEnginePage::NavigationType type,
                                    bool isMainFrame) {
  owner->onBeforeNavigate2(url, isMainFrame);
  if (!isMainFrame) return true;
  const bool leaves = !homeOrigin.isEmpty() && type == QWebEnginePage::NavigationTypeLinkClicked &&
                      !sameOrigin(url, homeOrigin);
  // Assigned on each main-frame request, not just set, so that a refusal does not hide the failure
  // of a later, accepted load.
  refusedPending = leaves;
  if (!leaves) return true;
  openInDesktopBrowser(url);
  return false;
}

// Returning true makes the engine accept the certificate. That takes an error the engine lets be
// overridden and a chain, passed on as DER bytes, that verifies for this host against ca_file. A
// chain that does not verify is logged with the reason.
bool WebBrower::Imp::certificateError(const QWebEngineCertificateError& error) {
  const QUrl url = error.url();
  if (!error.isOverridable()) return false;
  std::vector<std::string> chain;
  for (const QSslCertificate& cert : error.certificateChain()) {
    const QByteArray der = cert.toDer();
    chain.emplace_back(der.constData(), static_cast<std::size_t>(der.size()));
  }
  std::string why;
  const std::string caFile = bo::config::setting(bo::config::settings::ca_file);
  if (chainVerifiesAgainstCaFile(chain, caFile, url.host().toStdString(), &why)) return true;
  bo_log(bo::common::LM_WARNING, "WebBrower: the certificate of %s is refused (%d): %s\n",
         originText(url).c_str(), static_cast<int>(error.error()), why.c_str());
  return false;
}

QString WebBrower::Imp::call(const QString& documentUrl, const QString& name,
                             const QVariantList& args) {
  const std::string label = name.toStdString();
  // Both the document that called and the page the view shows now must be
  // of the home origin.
  const QUrl document(documentUrl);
  // The document address comes with the call, the shown one from the engine. They can differ when
  // the page has moved on while the call was under way. A missing page gives an empty URL, which
  // matches no origin.
  const QUrl shown = page ? page->url() : QUrl();
  if (!sameOrigin(document, homeOrigin) || !sameOrigin(shown, homeOrigin)) {
    bo_log(bo::common::LM_WARNING,
           "WebBrower: window.external.%s from %s is refused (home origin %s)\n", label.c_str(),
           originText(document).c_str(),
           homeOrigin.isEmpty() ? "unset" : originText(homeOrigin).c_str());
    return QStringLiteral("E_ACCESSDENIED");
  }
  const int id = table.idOfName(name);
  const JsCallResult result = id == JsCallTable::kUnknownId ? JsCallResult::MemberNotFound
                                                            : table.invoke(id, args, nullptr);
  bo_log(bo::common::LM_INFO, "WebBrower: window.external.%s with %d argument(s): %s\n",
         label.c_str(), static_cast<int>(args.size()), jsCallResultName(result));
  return QString::fromLatin1(jsCallResultName(result));
}

// --- the widget ---

WebBrower::WebBrower(QWidget* parent) : QWidget(parent), m_imp(std::make_shared<Imp>(this)) {
  m_imp->createControl();
}

WebBrower::~WebBrower() {
  // The view is a child of this widget, so it is deleted here, while the widget is still whole,
  // and not left to the base destructor.
  m_imp->destroyControl();
  m_imp.reset();
}

void WebBrower::navigate(const QString& url) {
  if (m_imp->page) m_imp->page->load(QUrl(url));
}

bool WebBrower::registerJsCall(const QString& name, QObject* owner) {
  return m_imp->table.registerJsCall(name, owner);
}

void WebBrower::disconnectJs(QObject* recever) { m_imp->table.disconnectJs(recever); }

// Drops path and query and keeps scheme, host and port. An invalid or hostless address leaves the
// origin empty, and then script calls are refused and clicked links stay in the view.
void WebBrower::setHomeOrigin(const QUrl& url) {
  QUrl origin;
  if (url.isValid() && !url.host().isEmpty()) {
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
  }
  m_imp->homeOrigin = origin;
}

QUrl WebBrower::homeOrigin() const { return m_imp->homeOrigin; }

void WebBrower::setSilent() { m_imp->silent = true; }

void WebBrower::disableContextMenu() {
  m_imp->contextMenuEnabled = false;
  if (m_imp->view) m_imp->view->setContextMenuPolicy(Qt::NoContextMenu);
}

bool WebBrower::isBusy() const { return m_imp->busy; }

void WebBrower::refresh() {
  if (m_imp->page) m_imp->page->triggerAction(QWebEnginePage::Reload);
}

void WebBrower::focusDocument() {
  if (!m_imp->view) return;
  m_imp->view->setFocus();
  m_imp->page->runJavaScript(QStringLiteral("window.focus();"));
}

void WebBrower::execCommand(const QString& command) {
  if (!m_imp->page || command.isEmpty()) return;
  // JSON does the quoting, so quotes or backslashes in command cannot end the string; the array is
  // there because QJsonDocument holds an array or an object. For bold the script is
  // document.execCommand(["bold"][0], false, false);
  const QByteArray quoted = QJsonDocument(QJsonArray{command}).toJson(QJsonDocument::Compact);
  m_imp->page->runJavaScript(
      QString("document.execCommand(%1[0], false, false);").arg(QString::fromUtf8(quoted)));
}

// Builds the call as text: show(a,b) with the values 1 and x becomes (show).apply(window,
// [1,"x"]); The values are quoted as JSON, but the name goes in as script, so it must be the
// program's own text. Inside the function, this is window, even for a name like a.b.
void WebBrower::callJs(const QString& function, const QVariantList& args,
                       std::function<void(const QVariant&)> done) {
  if (!m_imp->page) return;
  // A name written with its parameter list is called by the name alone; no
  // arguments means one empty text.
  const QString name = function.section('(', 0, 0).trimmed();
  if (name.isEmpty()) return;
  QVariantList values = args;
  if (values.isEmpty()) values << QString();
  if (values.size() > 8) values = values.mid(0, 8);
  QByteArray list =
      QJsonDocument(QJsonArray::fromVariantList(values)).toJson(QJsonDocument::Compact);
  const QString script = QString("(%1).apply(window, %2);").arg(name, QString::fromUtf8(list));
  if (done) {
    m_imp->page->runJavaScript(script, [done](const QVariant& result) { done(result); });
  } else {
    m_imp->page->runJavaScript(script);
  }
}

void WebBrower::loadLoginCookies() {
  if (!m_imp->profile) return;
  QWebEngineCookieStore* store = m_imp->profile->cookieStore();
  // The old cookies go before the file is opened, so a missing or oversized file leaves the
  // browser without login cookies instead of with outdated ones.
  for (const QNetworkCookie& old : m_imp->loginCookies) store->deleteCookie(old);
  m_imp->loginCookies.clear();

  std::ifstream in(bo::user::login_cookie_file_path(), std::ios::binary);
  if (!in) return;
  // One byte over the limit is asked for, to tell a file of exactly 65536 bytes, which is
  // accepted, from a larger one, which fills all 65537 and is dropped.
  std::string text(static_cast<std::size_t>(kCookieFileMaxBytes) + 1, '\0');
  in.read(text.data(), kCookieFileMaxBytes + 1);
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > static_cast<std::size_t>(kCookieFileMaxBytes)) {
    bo_log(bo::common::LM_WARNING, "WebBrower: the login cookie file is too large to be ours\n");
    return;
  }
  for (const Login_Cookie& entry : read_login_cookie_lines(text)) {
    QNetworkCookie cookie(QByteArray::fromStdString(entry.name),
                          QByteArray::fromStdString(entry.value));
    const QString domain = QString::fromStdString(entry.domain);
    cookie.setDomain(domain);
    cookie.setPath(QString::fromStdString(entry.path));
    cookie.setSecure(entry.secure);
    cookie.setHttpOnly(entry.http_only);
    if (entry.expires > 0) cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(entry.expires));
    // The store takes the address a cookie comes from, so a fitting one is made: a secure cookie
    // for .aro.example gets the scheme https and the host aro.example, because a host cannot start
    // with the dot.
    QUrl origin;
    origin.setScheme(entry.secure ? "https" : "http");
    origin.setHost(domain.startsWith('.') ? domain.mid(1) : domain);
    store->setCookie(cookie, origin);
    m_imp->loginCookies << cookie;
  }
}

// The new profile starts without cookies, so a caller that needs the login calls loadLoginCookies
// again before navigate. Registered names, home origin, silence and the menu setting carry over.
void WebBrower::reloadControl() {
  m_imp->destroyControl();
  m_imp->createControl();
}

QWebEngineView* WebBrower::view() const { return m_imp->view; }

QWebEnginePage* WebBrower::page() const { return m_imp->page; }

// This method, onDocumentComplete and onNavigateError emit their signals themselves, so an
// override that does not call the base version silences the signal.
void WebBrower::onBeforeNavigate2(const QUrl& url, bool) { emit signal_before_navigate(url); }

void WebBrower::onNavigateComplete2(const QUrl&) {}

void WebBrower::onDocumentComplete(const QUrl& url) { emit signal_document_complete(url); }

void WebBrower::onNavigateError(const QUrl&, int statusCode) {
  emit signal_navigate_error(statusCode);
}

void WebBrower::mousePressEvent(QMouseEvent* event) {
  if (!hasFocus()) setFocus();
  QWidget::mousePressEvent(event);
}

void WebBrower::keyPressEvent(QKeyEvent* event) {
  if (!hasFocus()) setFocus();
  QWidget::keyPressEvent(event);
}

void WebBrower::resizeEvent(QResizeEvent* event) {
  // No layout manages the view, so it has to follow the widget's size here.
  if (m_imp->view) {
    m_imp->view->resize(event->size());
    m_imp->view->move(0, 0);
  }
  QWidget::resizeEvent(event);
}

void WebBrower::closeEvent(QCloseEvent*) {}

#include "web_brower.moc"
