#pragma once
// The ffmpeg tool as the pack builder's encoder: sounds to MP3, card
// animations to H.264 clips with their sound, sticker loops to GIF, and
// pictures through a filter chain as the engine would run it.

#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>

namespace effectpack {

class Ffmpeg_Tool {
 public:
  Ffmpeg_Tool(QString program, QString scratch_dir);

  bool encode_audio(const std::string& wav, const QString& out, int kbps);
  // frame(i) for i in 0..frames-1, each width x height, with wav as sound.
  bool encode_clip(const std::function<QImage(int)>& frame, int frames, int fps, int width,
                   int height, const std::string& wav, const QString& out);
  // A looping GIF that keeps the frames' transparency.
  bool encode_gif(const std::vector<QImage>& frames, int fps, const QString& out);
  // picture through chain, run in folder (so the chain names its files
  // there without a path).
  bool filter_picture(const QImage& picture, const QString& chain, const QString& folder,
                      QImage& out);

  const QString& problem() const { return problem_; }

 private:
  bool run(const QStringList& args, const QString& folder = QString());
  QString scratch(const QString& name) const;

  QString program_;
  QString scratch_dir_;
  QString problem_;
};

}  // namespace effectpack
