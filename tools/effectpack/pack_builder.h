#pragma once
// Builds the starter effect pack's tree: for every effect type its
// catalogue file ("<type>.cfg"), its tile pictures and its material files,
// in the folders where the program's effect loader looks for them, with
// download addresses on the material server and the files' MD5 digests.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace effectpack {

class Ffmpeg_Tool;

struct Build_Options {
  QString tree;           // the folder that becomes "effects"
  QString font;           // the subtitles' font file
  QString font_licence;   // its licence text, shipped beside it
  QString ffmpeg;         // the ffmpeg tool
  QString scratch;        // for intermediate files
  QString material_base;  // the material server
};

class Pack_Builder {
 public:
  explicit Pack_Builder(Build_Options options);
  ~Pack_Builder();

  // False with problem() when anything could not be made.
  bool build();
  const QString& problem() const { return problem_; }

 private:
  bool build_themes();
  bool build_music();
  bool build_subtitles();
  bool build_stickers(const char* type, const char* root_key, bool animation, bool sound);
  bool build_borders();
  bool build_filters();
  bool build_transitions();

  // Writes a file of the tree; false (with problem) on failure.
  bool put_image(const QString& relative, const QImage& image);
  bool put_bytes(const QString& relative, const QByteArray& bytes);
  bool put_copy(const QString& relative, const QString& source);
  // The file object of a written file: name, url and md5.
  QJsonObject file_object(const QString& relative) const;
  bool write_catalogue(const char* type, const char* root_key, const QJsonArray& categories);
  QString path(const QString& relative) const;
  bool fail(const QString& why);

  Build_Options options_;
  std::unique_ptr<Ffmpeg_Tool> ffmpeg_;
  QString problem_;
};

// The uuid of an item: the same for the same type and key in every build.
QString item_uuid(const char* type, const char* key);

}  // namespace effectpack
