#pragma once
// The look every widget of the material centre shares: a frameless
// customised window, an opaque white background filled automatically, and
// mouse tracking.

class QWidget;

namespace material {
void applyMaterialLook(QWidget* widget);
}  // namespace material
