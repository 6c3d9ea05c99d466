// Draws the skin's pictures at build time, written under the given folder
// (build/bin): PNG files, and GIF animations assembled from drawn frames by
// the ffmpeg tool. It runs on Qt's offscreen platform, so no display is
// needed; the words on the pictures use the machine's Chinese font (set-up
// installs one).
//   aro_skin_painter <output folder> <ffmpeg>

#include <cstdio>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "services/gui/skin/painter/skin_pictures.h"

namespace {

QImage drawFrame(const skin::Picture& picture, int frame) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  picture.draw(painter, frame);
  return image;
}

bool fail(const QString& what) {
  std::fprintf(stderr, "aro_skin_painter: %s\n", what.toLocal8Bit().constData());
  return false;
}

// An animation: the frames as PNG files, then one GIF with its own palette
// that keeps the transparent pixels.
bool writeGif(const skin::Picture& picture, const QString& path, const QString& ffmpeg) {
  QTemporaryDir frames;
  if (!frames.isValid()) return fail("no temporary folder");
  for (int i = 0; i < picture.frames; ++i) {
    const QString name = frames.filePath(QString::asprintf("f%03d.png", i));
    if (!drawFrame(picture, i).save(name, "PNG")) return fail("cannot write " + name);
  }
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start(ffmpeg, {"-v", "error", "-y", "-framerate", "12", "-i", frames.filePath("f%03d.png"),
                      "-filter_complex",
                      "[0:v]split[a][b];[a]palettegen=reserve_transparent=1[p];"
                      "[b][p]paletteuse=alpha_threshold=128",
                      "-loop", "0", "-f", "gif", path});
  if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
      tool.exitCode() != 0)
    return fail("ffmpeg could not write " + path);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: aro_skin_painter <output folder> <ffmpeg>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);
  const QString ffmpeg = QString::fromLocal8Bit(argv[2]);
  std::vector<skin::Picture> pictures;
  skin::addFramePictures(pictures);
  skin::addEditingPictures(pictures);
  skin::addWorksPictures(pictures);
  for (const skin::Picture& picture : pictures) {
    const QString path = root + '/' + QString::fromLatin1(picture.path);
    QDir().mkpath(QFileInfo(path).path());
    if (path.endsWith(QLatin1String(".gif"))) {
      if (!writeGif(picture, path, ffmpeg)) return 1;
      continue;
    }
    if (!drawFrame(picture, 0).save(path, "PNG")) {
      fail("cannot write " + path);
      return 1;
    }
  }
  return 0;
}
