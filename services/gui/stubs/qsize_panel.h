#pragma once
// Stand-in for the output-size panel of the effect area until it is built:
// it keeps what the engine's resolution table sets.

#include <vector>

// One row of the engine's size table.
struct SizeEntry {
  int module = 0;
  int ratio = 0;
  bool crop = false;
  int max_w = 0;
  int max_h = 0;
  int min_w = 0;
  int min_h = 0;
};

// The size panel of the effect panels: what the resolution table sets.
class QSizePanel {
 public:
  bool inCropMode() const { return m_cropMode; }
  void setCropMode(bool on) { m_cropMode = on; }
  void setDefaultSize(int w, int h) {
    m_width = w;
    m_height = h;
  }
  void setSizeTable(const std::vector<SizeEntry>& table) { m_table = table; }
  void setSourceRatio(bool on) { m_sourceRatio = on; }
  int defaultWidth() const { return m_width; }
  int defaultHeight() const { return m_height; }
  const std::vector<SizeEntry>& table() const { return m_table; }
  bool sourceRatio() const { return m_sourceRatio; }

 private:
  bool m_cropMode = false;
  int m_width = 0;
  int m_height = 0;
  std::vector<SizeEntry> m_table;
  bool m_sourceRatio = false;
};
