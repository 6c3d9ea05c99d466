#pragma once
// Takes the place of the desktop's browser and file manager for the given
// URL schemes while it lives, and notes what the code asked to open.

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <string>
#include <vector>

namespace shell_test {

class Url_Recorder : public QObject {
  Q_OBJECT
 public:
  explicit Url_Recorder(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {
    for (const auto& s : schemes_)
      QDesktopServices::setUrlHandler(QString::fromStdString(s), this, "open");
  }
  ~Url_Recorder() override {
    for (const auto& s : schemes_) QDesktopServices::unsetUrlHandler(QString::fromStdString(s));
  }

  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<QUrl>& urls() const { return urls_; }
  void clear() {
    opened_.clear();
    urls_.clear();
  }

  Q_INVOKABLE void open(const QUrl& url) {
    urls_.push_back(url);
    opened_.push_back(url.toString().toStdString());
  }

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> opened_;
  std::vector<QUrl> urls_;
};

}  // namespace shell_test
