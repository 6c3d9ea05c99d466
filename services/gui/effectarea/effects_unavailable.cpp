#include "services/gui/effectarea/effects_unavailable.h"

#include "common/effects/effect_pack_failure.h"
#include "common/text/text_convert.h"
#include "services/gui/core/host_link.h"
#include "services/gui/datacenter/data_center_mgr.h"

QString effectPackFailureText(const std::wstring& word) {
  namespace failure = bo::effects::pack_failure;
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

QString effectsLoadingLine(int type) {
  const DataCenterMgr& center = DataCenterMgr::instance();
  if (!center.loadFailed(type)) return QStringLiteral("正在加载特效，请稍候…");
  // Some types loaded: this one's own catalogue is at fault, not the pack.
  const QString why =
      center.nothingLoaded()
          ? effectPackFailureText(host_link::get_config(bo::effects::k_pack_failure_key))
          : QStringLiteral("特效目录无法读取");
  return QStringLiteral("特效无法加载：%1").arg(why);
}
