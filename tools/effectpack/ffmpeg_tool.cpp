/*
 * Drives ffmpeg as a child process to encode sounds, clips and GIF loops and to run a filter chain
 * on one picture. Input goes through files in the scratch folder, except for clip frames, which
 * Pipe_Child streams into ffmpeg's standard input. The other jobs go through run, which waits for
 * the process to end. Public calls that fail return false and leave the reason in problem_.
 * Scratch names are fixed, so two jobs must not use the same folder at once.
 */
#include "tools/effectpack/ffmpeg_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>

extern char** environ;

namespace effectpack {
namespace {

constexpr int kRunTimeoutMs = 120000;

const QStringList& common_args() {
  // -y is needed because the fixed scratch names are written again and again, and -nostdin stops
  // ffmpeg from taking standard input as key presses.
  static const QStringList args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  return args;
}

// Output without time stamps or encoder names, so that builds compare.
const QStringList& plain_output() {
  static const QStringList args = {"-map_metadata", "-1",        "-fflags",  "+bitexact",
                                   "-flags:v",      "+bitexact", "-flags:a", "+bitexact"};
  return args;
}

// A child whose standard input is a pipe this process writes into, and
// whose error output goes to a file.
class Pipe_Child {
 public:
  Pipe_Child() = default;
  Pipe_Child(const Pipe_Child&) = delete;
  Pipe_Child& operator=(const Pipe_Child&) = delete;
  ~Pipe_Child() { finish(); }

  bool start(const QString& program, const QStringList& args, const QString& errors) {
    int ends[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open and never see it end. The copy on descriptor 0 does not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    std::vector<std::string> words{program.toStdString()};
    for (const QString& a : args) words.push_back(a.toStdString());
    std::vector<char*> argv;
    // argv points into words, so words must be complete first; a growing vector could move its
    // strings.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string error_path = errors.toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (failed != 0) {
      ::close(ends[1]);
      pid_ = -1;
      return false;
    }
    input_ = ends[1];
    return true;
  }

  // Blocks while the pipe is full, which holds the sender to ffmpeg's pace. One call may take only
  // part of the bytes, so the loop sends the rest.
  bool write(const char* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(input_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Closes the input and waits for the child: its exit code, or -1.
  int finish() {
    // Closing must come before waiting, since the child reads until its input ends and both sides
    // would hang. A second call finds pid_ at -1 and does nothing more, so the destructor may
    // follow an explicit finish.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ < 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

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
  // waitForFinished is also false when ffmpeg did not start or ran out of time.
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
  // ffmpeg applies options to the next file named, so out has to come last.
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
  // Raw video has no header, so layout, size and rate stand before its -i and must match the bytes
  // sent below. The second -pix_fmt is for the output; yuv420p with libx264 needs an even width
  // and height.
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
  // Frames go through a plain pipe with blocking writes: QProcess's wait for
  // a full pipe to drain aborted now and then (stack smashing inside Qt)
  // on a busy machine.
  const QString errors = scratch(QStringLiteral("clip.err"));
  Pipe_Child child;
  if (!child.start(program_, args, errors)) {
    problem_ = QStringLiteral("cannot start ") + program_;
    return false;
  }
  bool fed = true;
  for (int i = 0; i < frames && fed; ++i) {
    // On a little-endian machine Format_ARGB32 lies in memory as the bgra named above. scaled
    // stretches to the exact size, so a row is width * 4 bytes, 1280 for a width of 320.
    const QImage picture = frame(i).convertToFormat(QImage::Format_ARGB32).scaled(width, height);
    for (int y = 0; y < height && fed; ++y)
      fed = child.write(reinterpret_cast<const char*>(picture.constScanLine(y)), width * 4);
  }
  // finish stands first so that it runs even if feeding failed, and the error file is complete
  // before it is read.
  if (child.finish() != 0 || !fed) {
    QFile text(errors);
    text.open(QIODevice::ReadOnly);
    problem_ =
        QStringLiteral("ffmpeg clip %1: %2").arg(out, QString::fromLocal8Bit(text.readAll()));
    return false;
  }
  return true;
}

bool Ffmpeg_Tool::encode_gif(const std::vector<QImage>& frames, int fps, const QString& out) {
  QDir folder(scratch(QStringLiteral("gif")));
  // Frames left from a longer earlier loop would otherwise be read on after the new ones.
  folder.removeRecursively();
  QDir().mkpath(folder.path());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const QString name = folder.filePath(QStringLiteral("f%1.png").arg(i, 3, 10, QChar('0')));
    if (!frames[i].save(name)) {
      problem_ = QStringLiteral("cannot write ") + name;
      return false;
    }
  }
  // One copy of the frames builds a common palette with an entry kept for transparency, and the
  // other is mapped to it. GIF pixels are either opaque or clear, hence the alpha threshold.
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
  // Running inside folder lets chain name files there without a path. The scratch paths are
  // resolved from there too, so they have to be absolute when a folder is given.
  if (!run(QStringList{"-i", in, "-vf", chain, "-frames:v", "1", result}, folder)) return false;
  if (!out.load(result)) {
    problem_ = QStringLiteral("cannot read ") + result;
    return false;
  }
  return true;
}

}  // namespace effectpack
