#pragma once
// What the boundaries of an editing strip get: the transition (fade id, -1
// none) at the start of each clip or picture, in strip order, and the
// boundary the person marked (-1 none). The strips tell the effect area,
// whose transitions tab shows it.

#include <QList>

struct BoundaryTransitions {
  QList<int> fadeIds;
  int marked = -1;
  bool operator==(const BoundaryTransitions& other) const {
    return fadeIds == other.fadeIds && marked == other.marked;
  }
};
