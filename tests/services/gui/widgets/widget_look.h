#pragma once
// The look every widget test runs with: the Fusion style (geometry that does
// not depend on the desktop), the CJK font the setup installs, and the skin
// pictures the build staged (build/bin).

#include <QString>

// The pinned font's family.
extern const char* const kPinnedFont;

// Applied once per test executable by a global test environment.
void applyWidgetLook();
