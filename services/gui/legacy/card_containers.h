#pragma once
// Scrolling containers of the older upload pages' cards: an uploading list
// and a finished list, laid out in rows of 248-pixel cards. The container
// owns the cards it holds. QUploadOperationItem is the first site's old
// operation strip. UI thread only.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <QWidget>

class MaterialPage;
class QScrollArea;
class UploadVideoItem;
class QVestoVideoItem;
class QComboBox;
class QPushButton;

class QVideoItemsContainer : public QWidget {
  Q_OBJECT
 public:
  explicit QVideoItemsContainer(QWidget* parent = nullptr);
  ~QVideoItemsContainer() override;

  void prependUploading(UploadVideoItem* card);
  void prependFinished(UploadVideoItem* card);
  void appendFinished(UploadVideoItem* card);
  void moveToFinished(UploadVideoItem* card);
  void clear();
  UploadVideoItem* findUploadingByTaskId(int64_t id) const;
  // The same, giving the found first-site card the site video id when it
  // has none.
  UploadVideoItem* findUploadingByTaskId(int64_t id, const std::string& siteVideoId) const;
  QVestoVideoItem* findFinishedById(const std::string& id) const;
  std::vector<std::string> finishedIds() const;
  bool isEmpty() const { return m_finished.empty() && m_uploading.empty(); }
  int uploadingCount() const { return static_cast<int>(m_uploading.size()); }
  QWidget* innerWidget() const { return m_inner; }
  QScrollArea* scrollArea() const { return m_scrollArea; }
  const std::list<UploadVideoItem*>& uploading() const { return m_uploading; }
  const std::list<UploadVideoItem*>& finished() const { return m_finished; }

  virtual bool removeUploadingById(const std::string& id);
  // Also deletes the card's downloaded thumbnail, only when it lies in the
  // thumbnail folder of the upload pools.
  virtual bool removeFinishedById(const std::string& id);
  // filter: 0 all, 1 published, 2 failed.
  virtual void relayout(int filter);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Whether a finished card shows under the filter.
  virtual bool showsFinished(const UploadVideoItem* card, int filter) const;

  QScrollArea* m_scrollArea;
  QWidget* m_inner;
  std::list<UploadVideoItem*> m_finished;
  std::list<UploadVideoItem*> m_uploading;
};

class QVesToVideoContainer : public QVideoItemsContainer {
  Q_OBJECT
 public:
  using QVideoItemsContainer::QVideoItemsContainer;
};

class QPaLloVideoContainer : public QVideoItemsContainer {
  Q_OBJECT
 public:
  using QVideoItemsContainer::QVideoItemsContainer;
  bool findByText(const std::string&) const { return false; }
  bool removeFinishedByTaskId(int64_t id);

 protected:
  bool showsFinished(const UploadVideoItem* card, int filter) const override;
};

// Deletes path when it names a file inside folder (after resolving "..");
// false otherwise or when nothing was deleted.
bool removeFileInside(const std::string& folder, const std::string& path);

class QUploadOperationItem : public QWidget {
  Q_OBJECT
 public:
  explicit QUploadOperationItem(QWidget* parent = nullptr);
  MaterialPage* pageBar() const { return m_page; }

 public slots:
  void slotAddVideo();

 private:
  QComboBox* m_comboBox;
  QPushButton* m_btnRefresh;
  QPushButton* m_btnUpload;
  QPushButton* m_btnMgr;
  MaterialPage* m_page;
};

// The old container of the first-site operation strip; nothing creates it.
class QUploadVideoContainer : public QWidget {
  Q_OBJECT
 public:
  explicit QUploadVideoContainer(QWidget* parent = nullptr);
};
