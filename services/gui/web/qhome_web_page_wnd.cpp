/*
 * Shows the home page as one of three stacked pages: a loading animation, the browser, or an error
 * panel with a retry button. The constructor builds the stack without a browser; the first show
 * event creates one, prepares it and starts the load. From then on the browser's signals choose
 * the visible page through showState. After a failure the error panel stays until the home address
 * is navigated to again. Link commands from the page's script leave through notifyLinkCommand.
 */
#include "services/gui/web/qhome_web_page_wnd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QMovie>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"
#include "services/gui/web/web_brower.h"
#include "services/gui/widgets/skin_paths.h"

QHomeWebPageWnd::QHomeWebPageWnd(QWidget* parent)
    : QWidget(parent),
      m_homeUrl(QString::fromStdString(bo::config::setting(bo::config::settings::home_page_url))) {
  if (objectName().isEmpty()) setObjectName("HomeWebPageWnd");
  setWindowTitle("Form");
  resize(477, 276);
  m_layout = new QHBoxLayout(this);
  m_layout->setObjectName("horizontalLayout");
  m_layout->setSpacing(0);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_stacked = new QStackedWidget(this);
  m_stacked->setObjectName("stacked");
  auto* page = new QWidget();
  page->setObjectName("page");
  m_stacked->addWidget(page);
  auto* page2 = new QWidget();
  page2->setObjectName("page_2");
  m_stacked->addWidget(page2);
  m_layout->addWidget(m_stacked);

  m_pageState = PageLoading;

  m_loadingLabel = new QLabel(this);
  m_loadingLabel->resize(200, 200);
  auto* movie = new QMovie(skinFile("skin/general/loading.gif"), QByteArray(), m_loadingLabel);
  m_loadingLabel->setMovie(movie);
  movie->start();
  m_loadingLabel->setObjectName("home_page_loading");
  m_loadingLabel->setAlignment(Qt::AlignCenter);

  m_browserPlace = new QWidget(this);

  m_errorPanel = new QWidget(this);
  m_errorPanel->setObjectName("verticalLayoutWidget");
  auto* vertical = new QVBoxLayout(m_errorPanel);
  vertical->setObjectName("verticalLayout");
  vertical->setContentsMargins(0, 0, 0, 0);
  vertical->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* horizontal = new QHBoxLayout();
  horizontal->setObjectName("horizontalLayout_2");
  horizontal->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_errorBox = new QWidget(m_errorPanel);
  m_errorBox->setMinimumSize(475, 489);
  horizontal->addWidget(m_errorBox);
  horizontal->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  vertical->addLayout(horizontal);
  vertical->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  m_errorLabel = new QLabel(m_errorBox);
  m_errorLabel->setMinimumSize(475, 489);
  m_errorLabel->setObjectName("home_page_error");
  m_retryButton = new QPushButton(m_errorBox);
  // The button is centred at the foot of the 475 by 489 box: 413 + 76 = 489, and 120 + 235 leaves
  // 120 to its right.
  m_retryButton->setGeometry(120, 413, 235, 76);
  m_retryButton->setObjectName("home_page_errorbtn");
  connect(m_retryButton, &QPushButton::released, this, &QHomeWebPageWnd::slot_error_released);

  // These inserts push page and page_2 back to indexes 3 and 4, so that 0, 1 and 2 match the
  // PageState values. The stack keeps its current widget while others go in before it, so index 0
  // has to be selected afterwards.
  m_stacked->insertWidget(0, m_loadingLabel);
  m_stacked->insertWidget(1, m_browserPlace);
  m_stacked->insertWidget(2, m_errorPanel);
  m_stacked->setCurrentIndex(0);
}

QHomeWebPageWnd::~QHomeWebPageWnd() = default;

int QHomeWebPageWnd::currentIndex() const { return m_stacked->currentIndex(); }

void QHomeWebPageWnd::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_browser) createBrowser();
}

void QHomeWebPageWnd::createBrowser() {
  m_browser = new WebBrower(this);
  // Origin, cookies and the script call are set up before navigate, so that the first home
  // document already loads with them.
  m_browser->setHomeOrigin(QUrl(m_homeUrl));
  m_browser->loadLoginCookies();
  m_browser->registerJsCall("execute", this);
  // Taking the placeholder out moves the error panel to index 1; inserting the browser there moves
  // it back to 2, where PageError expects it.
  m_stacked->removeWidget(m_browserPlace);
  m_browserPlace->deleteLater();
  m_browserPlace = nullptr;
  m_stacked->insertWidget(1, m_browser);
  connect(m_browser, &WebBrower::signal_before_navigate, this,
          &QHomeWebPageWnd::on_before_navigate);
  connect(m_browser, &WebBrower::signal_document_complete, this,
          &QHomeWebPageWnd::on_document_complete);
  connect(m_browser, &WebBrower::signal_navigate_error, this, &QHomeWebPageWnd::on_navigate_error);
  m_browser->navigate(m_homeUrl);
  showState(PageLoading);
}

void QHomeWebPageWnd::showState(PageState state) {
  m_pageState = state;
  m_stacked->setCurrentIndex(state);
}

// Compares the whole address, so other loads, such as the browser's initial about:blank, do not
// change the page state.
bool QHomeWebPageWnd::isHomeUrl(const QVariant& url) const {
  return url.toUrl() == QUrl(m_homeUrl);
}

// registerJsCall is given only the object, so the browser depends on this slot's name and its two
// QString parameters.
void QHomeWebPageWnd::slot_js_call_qt(QString t_command, QString param_str) {
  if (t_command != QLatin1String("aro")) return;
  emit notifyLinkCommand(param_str.toUtf8().toStdString());
}

void QHomeWebPageWnd::on_before_navigate(QVariant url) {
  if (isHomeUrl(url)) showState(PageLoading);
}

void QHomeWebPageWnd::on_document_complete(QVariant url) {
  // A completion that follows an error does not hide the error panel; the state must first have
  // gone back to PageLoading.
  if (isHomeUrl(url) && m_pageState != PageError) showState(PageShown);
}

void QHomeWebPageWnd::on_navigate_error(QVariant StatusCode) {
  bo_log(bo::common::LM_INFO, "QHomeWebPageWnd: the home page failed to load (%d)\n",
         StatusCode.toInt());
  showState(PageError);
}

void QHomeWebPageWnd::slot_error_released() {
  if (!m_browser) {
    createBrowser();
    return;
  }
  m_browser->loadLoginCookies();
  m_browser->navigate(m_homeUrl);
  showState(PageLoading);
}
