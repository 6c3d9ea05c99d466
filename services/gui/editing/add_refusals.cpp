/*
 * Collects the files an addition refused or cut short and turns them into one message. Refusals
 * arrive through byKind() or byEngine(), shortened clips through shortened(); they are kept in two
 * lists, and only refusals enter count(). sortOut() begins an addition by clearing whatever an
 * earlier one left. tell() ends it: hasReasons() decides between the per-file notice from text()
 * and the timed prompt, and both lists are emptied.
 */
#include "services/gui/editing/add_refusals.h"

#include <QFileInfo>
#include <QStringList>

#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "services/gui/editing/video_container_base.h"
#include "services/gui/widgets/time_texts.h"
#include "services/gui/widgets/warning_wnd.h"

const QString kNotAPicture = QStringLiteral("不是bmp、png、jpg格式的图片");
const QString kNotAVideo = QStringLiteral("不是支持的视频格式");
const QString kNotAVideoOrPicture = QStringLiteral("不是支持的视频或图片格式");

namespace {

constexpr int kShownFiles = 4;
constexpr int kShownNameChars = 24;

// A name of more than 24 characters keeps its first 23 and gets an ellipsis, so the result is
// again 24 long; the cut may lose the suffix.
QString shownName(const QString& file) {
  const QString name = QFileInfo(file).fileName();
  return name.size() <= kShownNameChars ? name : name.left(kShownNameChars - 1) + QChar(0x2026);
}

bool soundFile(const QString& file) {
  static const QStringList kSound = {
      QStringLiteral("mp3"),  QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("aac"),
      QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("wma")};
  return kSound.contains(QFileInfo(file).suffix().toLower());
}

void logRefusal(const QString& file, const char* why) {
  bo_log(bo::common::LM_INFO, "AddRefusals: %s is not added: %s\n", file.toUtf8().constData(), why);
}

const char* reasonWord(AddRefusal reason) {
  switch (reason) {
    case AddRefusal::None: return "a kind this screen does not take";
    case AddRefusal::NotMedia: return "not a media file";
    case AddRefusal::Damaged: return "damaged";
    case AddRefusal::NoPicture: return "sound only";
    case AddRefusal::TooSmall: return "picture too small";
    case AddRefusal::TooLarge: return "picture too large";
  }
  return "";
}

}  // namespace

bool offeredAsVideo(const QString& path) { return isVideoFile(path) || soundFile(path); }

QStringList AddRefusals::sortOut(const QStringList& paths, bool (*takes)(const QString&)) {
  clear();
  QStringList taken;
  for (const QString& path : paths) {
    if (takes(path))
      taken << path;
    else
      byKind(path);
  }
  return taken;
}

void AddRefusals::byKind(const QString& file) {
  const AddRefusal reason = soundFile(file) ? AddRefusal::NoPicture : AddRefusal::None;
  logRefusal(file, reasonWord(reason));
  m_files.append({file, reason});
}

void AddRefusals::byEngine(const QString& file, int reason) {
  // Codes 1 to 5 map straight to the enum. Anything else, such as 0 or 6, is kept as None, so
  // text() words it with kindText and it does not make hasReasons() true; only the log tells it
  // from a wrong kind.
  const bool known = reason >= static_cast<int>(AddRefusal::NotMedia) &&
                     reason <= static_cast<int>(AddRefusal::TooLarge);
  const AddRefusal why = known ? static_cast<AddRefusal>(reason) : AddRefusal::None;
  logRefusal(file, known ? reasonWord(why) : "refused by the engine");
  m_files.append({file, why});
}

void AddRefusals::shortened(const QString& file, qint64 readable_us, qint64 listed_us,
                            ShortPart part) {
  m_short.append({file, readable_us, listed_us, part});
}

void AddRefusals::shortened(const QString& file, const bo::common::Json_Document& clip) {
  const int part = clip.item_int(L"short_part");
  // Only 1 and 2 name a single stream, whose own length is in "short_duration". Any other value
  // falls through to "duration", with the part left at File.
  if (part == static_cast<int>(ShortPart::Pictures) || part == static_cast<int>(ShortPart::Sound)) {
    shortened(file, clip.item_int64(L"short_duration"), clip.item_int64(L"listed_duration"),
              static_cast<ShortPart>(part));
    return;
  }
  shortened(file, clip.item_int64(L"duration"), clip.item_int64(L"listed_duration"));
}

QString AddRefusals::reasonText(AddRefusal reason) {
  switch (reason) {
    case AddRefusal::TooSmall: return QStringLiteral("图片太小，无法使用");
    case AddRefusal::TooLarge: return QStringLiteral("图片太大，无法打开");
    case AddRefusal::NoPicture: return QStringLiteral("只有声音，没有画面");
    case AddRefusal::NotMedia: return QStringLiteral("不是视频或图片文件");
    case AddRefusal::Damaged: return QStringLiteral("文件已损坏，无法读取");
    case AddRefusal::None: break;
  }
  return QString();
}

bool AddRefusals::hasReasons() const {
  // A shortened file needs the notice, because the prompt carries only the count of refused files,
  // which may be 0 here.
  if (!m_short.isEmpty()) return true;
  for (const Refused& r : m_files)
    if (r.reason != AddRefusal::None) return true;
  return false;
}

QString AddRefusals::text(const QString& kindText) const {
  QStringList lines;
  // A heading, then one line a file for the first few and how many more.
  const auto section = [&lines](const QString& heading, const QStringList& fileLines) {
    if (fileLines.isEmpty()) return;
    // mid() takes what there is when fewer files are listed. Six files give the heading with 6,
    // four lines and a last line for the remaining 2.
    lines << heading.arg(fileLines.size()) << fileLines.mid(0, kShownFiles);
    if (fileLines.size() > kShownFiles)
      lines << QStringLiteral("……还有%1个文件").arg(fileLines.size() - kShownFiles);
  };
  QStringList refused;
  for (const Refused& r : m_files) {
    const QString why = r.reason == AddRefusal::None ? kindText : reasonText(r.reason);
    refused << QStringLiteral("%1：%2").arg(shownName(r.file), why);
  }
  section(QStringLiteral("%1个文件添加失败："), refused);
  QStringList shortened;
  for (const Shortened& s : m_short) {
    // A picture lists no length: part of it is missing.
    if (s.listed_us <= 0) {
      shortened << QStringLiteral("%1：图片缺了一部分").arg(shownName(s.file));
      continue;
    }
    // Lengths that read alike in whole seconds are told in tenths.
    QString readable = formatDurationMicroseconds(s.readable_us);
    QString listed = formatDurationMicroseconds(s.listed_us);
    // If 5200000 and 5400000 us read alike, 52 % 10 and 54 % 10 add ".2" and ".4".
    if (readable == listed && s.readable_us < s.listed_us) {
      readable += QStringLiteral(".%1").arg(s.readable_us / 100000 % 10);
      listed += QStringLiteral(".%1").arg(s.listed_us / 100000 % 10);
    }
    const QString what = s.part == ShortPart::Pictures ? QStringLiteral("画面")
                         : s.part == ShortPart::Sound  ? QStringLiteral("声音")
                                                       : QString();
    // All four texts go into one arg() call, so a "%3" inside a file name is not taken for a
    // placeholder. For ShortPart::File `what` is empty and the line speaks of the file as a whole.
    shortened << QStringLiteral("%1：%2只能用到%3（应有%4）")
                     .arg(shownName(s.file), what, readable, listed);
  }
  section(QStringLiteral("%1个文件已损坏，只添加了可以读取的部分："), shortened);
  return lines.join('\n');
}

void AddRefusals::tell(QWidget* parent, int kindPrompt, const QString& kindText) {
  if (isEmpty()) return;
  const bool reasons = hasReasons();
  // Text and count are taken before clear() empties the lists. Clearing precedes showing, so a
  // tell() that ran while the notice is open would find nothing to repeat.
  const QString notice = text(kindText);
  const int count = this->count();
  clear();
  if (reasons)
    WarningWnd::showNotice(parent, notice);
  else
    WarningWnd::showTimerPrompt(parent, kindPrompt, count);
}
