#pragma once
// What an effect panel says while it has no effects: that they are
// loading; that they could not be fetched and when they are tried again,
// while the byte bounds of the basic service hold the first pack off; or,
// once the data centre tried the type and found nothing, that they could
// not be loaded and why — the basic service's word for the effect pack
// that failed, when there are no effects at all.

#include <cstdint>
#include <string>

#include <QDateTime>
#include <QString>

// "正在加载特效，请稍候…", "特效无法获取：…" or "特效无法加载：<why>" for
// the type.
QString effectsLoadingLine(int type);

// The reason in the user's words for a word of the basic service
// ("digest", "too_large", ...; common/effects/effect_pack_failure.h).
QString effectPackFailureText(const std::wstring& word);

// What the panels say while a bound holds the packs off, for the basic
// service's word and the time its hold ends (milliseconds since 1970 in
// decimal, for the day's bound) as of now: that the effects could not be
// fetched and when they are tried again. Empty when the word is no bound's
// or the hold is over.
QString effectPackHeldText(const std::wstring& word, const std::wstring& retry_at_ms,
                           const QDateTime& now);

// When the hold of the day's bound that the configuration names ends, in
// milliseconds since 1970; 0 when there is none.
int64_t effectPackHoldEndMs();
