#pragma once
// Stand-in for the embellish screen's music panel until it is built. The
// real responseClicked(-1) removes the background music; this one only
// counts the calls, so the strips' behaviour can be followed.

#include <QObject>

class QMusicPanel : public QObject {
  Q_OBJECT
 public:
  explicit QMusicPanel(QObject* parent = nullptr) : QObject(parent) {}

  void responseClicked(int index) {
    m_lastIndex = index;
    ++m_calls;
  }
  int calls() const { return m_calls; }
  int lastIndex() const { return m_lastIndex; }

 private:
  int m_calls = 0;
  int m_lastIndex = 0;
};
