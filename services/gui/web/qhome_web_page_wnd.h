#pragma once
// The main frame's home page: the product's page ("home_page_url") in a
// WebBrower, covered by a loading animation until it has loaded and
// replaced by an error panel with a retry button when loading fails. The
// page's script runs the program's "aro://" link commands with
// window.external.execute("aro", link).
//
// The browser (and with it the engine's processes) is made when the page is
// first shown; until then the page shows its loading animation and loads
// nothing. UI thread only.

#include <string>

#include <QVariant>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class WebBrower;

class QHomeWebPageWnd : public QWidget {
  Q_OBJECT
 public:
  enum PageState { PageLoading = 0, PageShown = 1, PageError = 2 };

  explicit QHomeWebPageWnd(QWidget* parent);
  ~QHomeWebPageWnd() override;

  int pageState() const { return m_pageState; }
  // The stacked page now shown: 0 loading, 1 browser, 2 error panel.
  int currentIndex() const;
  // Null until the page was first shown.
  WebBrower* browser() const { return m_browser; }
  QPushButton* retryButton() const { return m_retryButton; }

 signals:
  // A link command from the page's script, for MainFrame::execLinkCommand.
  void notifyLinkCommand(const std::string& link);

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void slot_js_call_qt(QString t_command, QString param_str);
  void on_before_navigate(QVariant url);
  void on_document_complete(QVariant url);
  void on_navigate_error(QVariant StatusCode);
  void slot_error_released();

 private:
  void createBrowser();
  void showState(PageState state);
  bool isHomeUrl(const QVariant& url) const;

  QHBoxLayout* m_layout;
  QStackedWidget* m_stacked;
  WebBrower* m_browser = nullptr;
  // Holds the browser's place in the stack until the browser is made.
  QWidget* m_browserPlace;
  QWidget* m_errorPanel;
  QWidget* m_errorBox;
  QLabel* m_errorLabel;
  QPushButton* m_retryButton;
  QLabel* m_loadingLabel;
  int m_pageState = PageLoading;
  QString m_homeUrl;
};
