#include "services/gui/effectarea/effects_unavailable.h"

#include "common/effects/effect_pack_failure.h"
#include "common/text/text_convert.h"
#include "services/gui/core/host_link.h"
#include "services/gui/datacenter/data_center_mgr.h"

namespace {

namespace failure = bo::effects::pack_failure;

// Milliseconds since 1970 in decimal; 0 for anything else.
int64_t decimal_ms(const std::wstring& text) {
  bool ok = false;
  const qint64 ms = QString::fromStdWString(text).toLongLong(&ok);
  return ok && ms > 0 ? ms : 0;
}

// A time within the next days as a person reads it: "今天 21:30",
// "明天 09:14", or the date. A minute begun counts whole: nothing is
// fetched before the time said.
QString whenText(int64_t at_ms, const QDateTime& now) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(at_ms + 59999).toLocalTime();
  const QString time = at.toString(QStringLiteral("HH:mm"));
  const QDate today = now.toLocalTime().date();
  if (at.date() == today) return QStringLiteral("今天 %1").arg(time);
  if (at.date() == today.addDays(1)) return QStringLiteral("明天 %1").arg(time);
  return QStringLiteral("%1月%2日 %3").arg(at.date().month()).arg(at.date().day()).arg(time);
}

}  // namespace

QString effectPackFailureText(const std::wstring& word) {
  const std::string w = bo::common::to_utf8_string(word);
  if (w == failure::digest) return QStringLiteral("特效包校验失败");
  if (w == failure::too_large) return QStringLiteral("特效包超过大小限制");
  if (w == failure::incomplete) return QStringLiteral("特效包缺少特效目录");
  if (w == failure::damaged) return QStringLiteral("特效包已损坏");
  if (w == failure::disk_full) return QStringLiteral("磁盘空间不足");
  if (w == failure::storage) return QStringLiteral("特效包无法保存");
  if (w == failure::network) return QStringLiteral("特效包下载失败");
  return QStringLiteral("没有可用的特效包");
}

QString effectPackHeldText(const std::wstring& word, const std::wstring& retry_at_ms,
                           const QDateTime& now) {
  const std::string w = bo::common::to_utf8_string(word);
  if (w == failure::start_bound)
    return QStringLiteral("特效无法获取：本次启动的下载量已用完\n下次启动时将再次尝试");
  if (w != failure::day_bound) return QString();
  const int64_t at = decimal_ms(retry_at_ms);
  // Past its end the basic service fetches again: the effects are coming.
  if (at <= now.toMSecsSinceEpoch()) return QString();
  return QStringLiteral("特效无法获取：一天内的下载量已用完\n将于%1再次尝试")
      .arg(whenText(at, now));
}

int64_t effectPackHoldEndMs() {
  using bo::common::to_utf8_string;
  if (to_utf8_string(host_link::get_config(bo::effects::k_pack_failure_key)) != failure::day_bound)
    return 0;
  return decimal_ms(host_link::get_config(bo::effects::k_pack_retry_key));
}

QString effectsLoadingLine(int type) {
  const DataCenterMgr& center = DataCenterMgr::instance();
  const bool failed = center.loadFailed(type);
  // Before the first pack nothing loads: a bound that holds it off is
  // said, not a wait for what will not come. Once types loaded, the panels
  // speak of what is on the disk.
  if (failed ? center.nothingLoaded() : !center.started()) {
    const std::wstring word = host_link::get_config(bo::effects::k_pack_failure_key);
    const QString held = effectPackHeldText(
        word, host_link::get_config(bo::effects::k_pack_retry_key), QDateTime::currentDateTime());
    if (!held.isEmpty()) return held;
    if (failed) return QStringLiteral("特效无法加载：%1").arg(effectPackFailureText(word));
  }
  if (!failed) return QStringLiteral("正在加载特效，请稍候…");
  // Some types loaded: this one's own catalogue is at fault, not the pack.
  return QStringLiteral("特效无法加载：特效目录无法读取");
}
