// effectpack: builds the starter effect pack at build time.
//
//   effectpack <output folder> <font file> <font licence> <ffmpeg tool>
//
// writes <output folder>/effects/ (the tree the program unpacks as its
// effects folder), effects.zip (the pack as the product's server offers
// it) and effects.strategy.json (the strategy entry that offers it: the
// version range, the pack's version, address and MD5).

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <cstdio>

#include "common/config/settings_catalogue.h"
#include "tools/effectpack/pack_builder.h"
#include "tools/effectpack/starter_pack.h"

namespace {

int fail(const QString& why) {
  std::fprintf(stderr, "effectpack: %s\n", why.toLocal8Bit().constData());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // An encoder that stops early must show up as its own error message.
  std::signal(SIGPIPE, SIG_IGN);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 5)
    return fail(QStringLiteral("usage: effectpack <output> <font> <font licence> <ffmpeg>"));
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const std::string base(bo::config::settings::product_base.default_value);

  effectpack::Build_Options options;
  options.tree = out.filePath(QStringLiteral("effects"));
  options.font = QString::fromLocal8Bit(argv[2]);
  options.font_licence = QString::fromLocal8Bit(argv[3]);
  options.ffmpeg = QString::fromLocal8Bit(argv[4]);
  options.scratch = out.filePath(QStringLiteral("scratch"));
  options.material_base = QString::fromStdString(base);
  effectpack::Pack_Builder builder(options);
  if (!builder.build()) return fail(builder.problem());
  QDir(options.scratch).removeRecursively();

  const QString archive = out.filePath(QStringLiteral("effects.zip"));
  std::string problem;
  if (!effectpack::write_pack(options.tree.toStdString(), archive.toStdString(), base, base,
                              problem))
    return fail(QString::fromStdString(problem));
  QFile pack(archive);
  QCryptographicHash md5(QCryptographicHash::Md5);
  if (!pack.open(QIODevice::ReadOnly) || !md5.addData(&pack))
    return fail(QStringLiteral("cannot read ") + archive);

  QJsonObject strategy;
  strategy["arominver"] = effectpack::kMinGuiVersion;
  strategy["aromaxver"] = effectpack::kMaxGuiVersion;
  strategy["effectver"] = effectpack::kPackVersion;
  strategy["url"] = QString::fromStdString(base) + QStringLiteral("/onlineconfig/effects.zip");
  strategy["filemd5"] = QString::fromLatin1(md5.result().toHex().toUpper());
  QFile file(out.filePath(QStringLiteral("effects.strategy.json")));
  const QByteArray text = QJsonDocument(QJsonObject{{"strategies", QJsonArray{strategy}}}).toJson();
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
    return fail(QStringLiteral("cannot write ") + file.fileName());
  std::printf("effectpack: %s (%lld bytes, MD5 %s)\n", archive.toLocal8Bit().constData(),
              static_cast<long long>(pack.size()), md5.result().toHex().toUpper().constData());
  return 0;
}
