#include "tools/effectpack/ffmpeg_tool.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace effectpack {
namespace {

constexpr int kRunTimeoutMs = 120000;

const QStringList& common_args() {
  static const QStringList args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  return args;
}

// Output without time stamps or encoder names, so that builds compare.
const QStringList& plain_output() {
  static const QStringList args = {"-map_metadata", "-1",        "-fflags",  "+bitexact",
                                   "-flags:v",      "+bitexact", "-flags:a", "+bitexact"};
  return args;
}

bool write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

Ffmpeg_Tool::Ffmpeg_Tool(QString program, QString scratch_dir)
    : program_(std::move(program)), scratch_dir_(std::move(scratch_dir)) {
  QDir().mkpath(scratch_dir_);
}

QString Ffmpeg_Tool::scratch(const QString& name) const {
  return QDir(scratch_dir_).filePath(name);
}

bool Ffmpeg_Tool::run(const QStringList& args, const QString& folder) {
  QProcess process;
  if (!folder.isEmpty()) process.setWorkingDirectory(folder);
  process.start(program_, common_args() + args);
  if (!process.waitForFinished(kRunTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    problem_ = QStringLiteral("ffmpeg %1: %2")
                   .arg(args.join(' '), QString::fromLocal8Bit(process.readAllStandardError()));
    return false;
  }
  return true;
}

bool Ffmpeg_Tool::encode_audio(const std::string& wav, const QString& out, int kbps) {
  const QString in = scratch(QStringLiteral("sound.wav"));
  if (!write_bytes(in, QByteArray::fromStdString(wav))) {
    problem_ = QStringLiteral("cannot write ") + in;
    return false;
  }
  return run(QStringList{"-i", in, "-c:a", "libmp3lame", "-b:a", QString::number(kbps) + "k"} +
             plain_output() + QStringList{out});
}

bool Ffmpeg_Tool::encode_clip(const std::function<QImage(int)>& frame, int frames, int fps,
                              int width, int height, const std::string& wav, const QString& out) {
  const QString sound = scratch(QStringLiteral("clip.wav"));
  if (!write_bytes(sound, QByteArray::fromStdString(wav))) {
    problem_ = QStringLiteral("cannot write ") + sound;
    return false;
  }
  QProcess process;
  const QStringList args = common_args() +
                           QStringList{"-f",        "rawvideo",
                                       "-pix_fmt",  "bgra",
                                       "-s",        QStringLiteral("%1x%2").arg(width).arg(height),
                                       "-r",        QString::number(fps),
                                       "-i",        "pipe:0",
                                       "-i",        sound,
                                       "-map",      "0:v",
                                       "-map",      "1:a",
                                       "-c:v",      "libx264",
                                       "-preset",   "veryfast",
                                       "-crf",      "26",
                                       "-pix_fmt",  "yuv420p",
                                       "-threads",  "2",
                                       "-c:a",      "aac",
                                       "-b:a",      "96k",
                                       "-shortest", "-movflags",
                                       "+faststart"} +
                           plain_output() + QStringList{out};
  process.start(program_, args);
  if (!process.waitForStarted()) {
    problem_ = QStringLiteral("cannot start ") + program_;
    return false;
  }
  for (int i = 0; i < frames; ++i) {
    const QImage picture = frame(i).convertToFormat(QImage::Format_ARGB32).scaled(width, height);
    for (int y = 0; y < height; ++y)
      process.write(reinterpret_cast<const char*>(picture.constScanLine(y)), width * 4);
    while (process.bytesToWrite() > 0)
      if (!process.waitForBytesWritten(kRunTimeoutMs)) break;
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(kRunTimeoutMs) || process.exitCode() != 0) {
    problem_ = QStringLiteral("ffmpeg clip %1: %2")
                   .arg(out, QString::fromLocal8Bit(process.readAllStandardError()));
    return false;
  }
  return true;
}

bool Ffmpeg_Tool::encode_gif(const std::vector<QImage>& frames, int fps, const QString& out) {
  QDir folder(scratch(QStringLiteral("gif")));
  folder.removeRecursively();
  QDir().mkpath(folder.path());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const QString name = folder.filePath(QStringLiteral("f%1.png").arg(i, 3, 10, QChar('0')));
    if (!frames[i].save(name)) {
      problem_ = QStringLiteral("cannot write ") + name;
      return false;
    }
  }
  return run(QStringList{"-framerate", QString::number(fps), "-i", folder.filePath("f%03d.png"),
                         "-filter_complex",
                         "split[a][b];[a]palettegen=reserve_transparent=1:stats_mode=full[p];"
                         "[b][p]paletteuse=dither=none:alpha_threshold=128",
                         "-loop", "0"} +
             plain_output() + QStringList{out});
}

bool Ffmpeg_Tool::filter_picture(const QImage& picture, const QString& chain, const QString& folder,
                                 QImage& out) {
  const QString in = scratch(QStringLiteral("filter_in.png"));
  const QString result = scratch(QStringLiteral("filter_out.png"));
  if (!picture.save(in)) {
    problem_ = QStringLiteral("cannot write ") + in;
    return false;
  }
  if (!run(QStringList{"-i", in, "-vf", chain, "-frames:v", "1", result}, folder)) return false;
  if (!out.load(result)) {
    problem_ = QStringLiteral("cannot read ") + result;
    return false;
  }
  return true;
}

}  // namespace effectpack
