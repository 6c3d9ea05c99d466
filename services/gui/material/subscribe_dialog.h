#pragma once
// The card that invites the user to subscribe to a material's author: the
// author's picture and name, "订阅" (subscribe) and "进入频道" (the
// author's channel). It opens at once with the material's logo and the
// name; the author's first-site card and avatar are fetched on a thread of
// the dialog's own and shown when they arrive. The pictures are decoded off
// the UI thread (picture_load.h). The thread is ended and
// joined when the dialog goes (its transfer cancelled, never waited out).

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QDialog>

class PictureLoad;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The class keeps the name the rest of the program knows it by.
class subscribedilaog : public QDialog {
  Q_OBJECT
 public:
  explicit subscribedilaog(QWidget* parent = nullptr);
  ~subscribedilaog() override;

  // Fills the card for the author's account name; logo_path is the
  // material's logo, shown until (or instead of) the avatar.
  void show_author(const std::wstring& user_name, const std::wstring& logo_path);

  const std::string& channelLink() const { return m_link; }
  // True once the first-site answer (and avatar) were handled.
  bool authorLoaded() const { return m_loaded; }
  QLabel* pictureLabel() const { return labelImg; }
  QLabel* userLabel() const { return label_user; }
  QPushButton* subscribeButton() const { return btnOK; }
  QPushButton* channelButton() const { return btnCancel; }

  // What the thread found: the channel link and the downloaded avatar file
  // (empty when there is none).
  struct Author {
    std::string link;
    std::wstring avatar_file;
  };

 signals:
  void signal_notifyOKCancel(int code);
  // The author's card was handled (tests and the log wait for it).
  void authorShown();

 public slots:
  void slot_click();
  void slot_Cancel();

 private slots:
  // The fetching thread's result, on the UI thread.
  void deliverAuthor();

 private:
  void showAuthor(const Author& author);
  // Shows the picture at file once it is decoded (fill: a small one drawn
  // to the tile's size), then calls then with whether it showed; a file
  // that is no picture leaves the tile as it is.
  void loadPicture(const std::wstring& file, bool fill, std::function<void(bool shown)> then);

  // The form.
  QVBoxLayout* verticalLayout;
  QWidget* widget_2;
  QHBoxLayout* horizontalLayout_2;
  QLabel* labelImg;
  QLabel* label_user;
  QWidget* widget_3;
  QHBoxLayout* horizontalLayout_3;
  QLabel* label;
  QWidget* widget;
  QHBoxLayout* horizontalLayout;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  std::string m_link;
  std::wstring m_userName;
  std::wstring m_logoPath;
  bool m_loaded = false;
  PictureLoad* m_pictureLoad = nullptr;  // a child; null when none runs
  struct Fetch;
  std::shared_ptr<Fetch> m_fetch;
  std::thread m_thread;
};

// Opens an address from outside (a server's answer) in the desktop's
// browser only when it is an http or https address; false otherwise.
bool openWebLink(const std::string& url);
