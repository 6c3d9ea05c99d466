#pragma once
// Stand-in for the effect-material data centre's thread owner until it is
// built: it owns no thread yet.

#include <QObject>

class ThreadManager : public QObject {
  Q_OBJECT
 public:
  explicit ThreadManager(QObject* parent = nullptr) : QObject(parent) {}

  void start() {}
  void wait_data_center() {}
};
