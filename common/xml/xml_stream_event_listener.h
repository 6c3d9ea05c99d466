#pragma once
// Receiver of the parse events of an XML_Stream. Every node passed in
// belongs to the listener from then on.

namespace TARN {

class XML_Node;
class XML_CDATA;

class XML_Stream_Event_Listener {
 public:
  virtual ~XML_Stream_Event_Listener() = default;
  // The root element has started (its children follow as they end).
  virtual void on_root(XML_Node* root) = 0;
  // The root element has ended.
  virtual void on_end() = 0;
  // A child of the root has ended, with all its descendants.
  virtual void on_child(XML_Node* child) = 0;
  // Text that lies directly in the root or outside it.
  virtual void on_text(XML_CDATA* text) = 0;
};

}  // namespace TARN
