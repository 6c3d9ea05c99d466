#pragma once
// What an effect panel says while it has no effects: that they are
// loading, or, once the data centre tried the type and found nothing, that
// they could not be loaded and why — the basic service's word for the
// effect pack that failed, when there are no effects at all.

#include <string>

#include <QString>

// "正在加载特效，请稍候…" or "特效无法加载：<why>" for the type.
QString effectsLoadingLine(int type);

// The reason in the user's words for a word of the basic service
// ("digest", "too_large", ...; common/effects/effect_pack_failure.h).
QString effectPackFailureText(const std::wstring& word);
