/*
 * Measures what a journey's program produced and makes the media it is fed. Media files go through
 * ffprobe and ffmpeg, run by run_tool, and their output becomes stream facts, pixels or sound
 * samples. Sound takes one path for both of its measures: samples_of decodes a stretch, spectrum
 * turns it into power per frequency, and the caller looks for a peak or a share. Database rows are
 * read through Qt's SQLite driver. What cannot be run, read or made ends in a Journey_Error, so a
 * test gets either a result or a reason.
 */
#include "tests/journeys/driver/media_checks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <set>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "tests/journeys/driver/program.h"
#include "tests/support/test_env.h"

namespace aro::journey {
namespace {

constexpr int kToolWaitMs = 60000;
// Half this rate, 8000 Hz, is the upper end of what the frequency measures can see.
constexpr int kToneRate = 16000;

// Runs a tool and returns its standard output; throws with its messages.
QByteArray run_tool(const QString& tool, const QStringList& args) {
  QProcess process;
  process.start(tool, args);
  // False also when the tool could not be started at all, so a missing ffmpeg ends here too, with
  // an empty message after the command.
  if (!process.waitForFinished(kToolWaitMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    process.kill();
    // Collects the killed process before the QProcess is destroyed.
    process.waitForFinished(5000);
    throw Journey_Error((tool + " " + args.join(' ') + ": " +
                         QString::fromUtf8(process.readAllStandardError()).left(2000))
                            .toStdString());
  }
  return process.readAllStandardOutput();
}

QString path_text(const fs::path& p) { return QString::fromStdString(p.string()); }

// For the numbers ffprobe writes as JSON strings, such as "48000". A missing field, or one that is
// a JSON number, reads as an empty string and gives the fallback.
double number_or(const QJsonValue& v, double fallback) {
  bool ok = false;
  const double d = v.toString().toDouble(&ok);
  return ok ? d : fallback;
}

// The sound of a stretch, one channel at kToneRate.
std::vector<double> samples_of(const fs::path& file, double from_s, double length_s) {
  const QByteArray raw = run_tool(
      "ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-ss", QString::number(from_s),
                 "-t", QString::number(length_s), "-i", path_text(file), "-vn", "-ac", "1", "-ar",
                 QString::number(kToneRate), "-f", "s16le", "-"});
  std::vector<double> samples(static_cast<std::size_t>(raw.size()) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Taken as unsigned first, since a negative char would spread its sign over the high byte. The
    // bytes 00 80 make 0x8000, which is -32768 as int16_t and so -1.0.
    const auto lo = static_cast<std::uint8_t>(raw[static_cast<int>(2 * i)]);
    const auto hi = static_cast<std::uint8_t>(raw[static_cast<int>(2 * i + 1)]);
    samples[i] = static_cast<std::int16_t>(lo | (hi << 8)) / 32768.0;
  }
  // 256 samples are 16 ms at kToneRate. Only the length is tested: a silent track that is long
  // enough passes.
  if (samples.size() < 256) throw Journey_Error("no sound in " + file.string());
  return samples;
}

// The power of each frequency bin (Hann window, radix-2 FFT).
std::vector<double> spectrum(const std::vector<double>& samples, double* bin_hz) {
  // The FFT needs a power of two: the first one not below the sample count, at most 131072. One
  // second is 16000 samples, so n is 16384 and a bin is about 0.98 Hz wide; beyond 8.192 s the
  // sound is not looked at.
  std::size_t n = 1;
  while (n < samples.size() && n < (1u << 17)) n <<= 1;
  std::vector<std::complex<double>> a(n);
  const std::size_t used = std::min(n, samples.size());
  for (std::size_t i = 0; i < used; ++i) {
    // The window spans the samples used, not n, so the sound fades to zero before the zeros that
    // fill up the rest.
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (used - 1));
    a[i] = samples[i] * w;
  }
  // Puts the input in bit-reversed order, as the passes below expect. j counts along with i with
  // its bits mirrored: for n = 8, 1 changes places with 4 and 3 with 6. The test i < j keeps a
  // pair from being swapped back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each pass joins neighbouring transforms of len / 2 into ones of len, until a single one spans
  // all n.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
  // For real samples the upper half mirrors the lower, so only the lower is kept.
  std::vector<double> power(n / 2);
  for (std::size_t i = 0; i < power.size(); ++i) power[i] = std::norm(a[i]);
  *bin_hz = static_cast<double>(kToneRate) / static_cast<double>(n);
  return power;
}

}  // namespace

int Media_Info::count(const std::string& type) const {
  return static_cast<int>(std::count_if(streams.begin(), streams.end(),
                                        [&](const Stream& s) { return s.type == type; }));
}

// The reference points into streams and lasts no longer than this Media_Info.
const Stream& Media_Info::first(const std::string& type) const {
  for (const Stream& s : streams) {
    if (s.type == type) return s;
  }
  throw Journey_Error("the file has no " + type + " stream");
}

Media_Info probe(const fs::path& file) {
  const QByteArray out = run_tool("ffprobe", {"-v", "error", "-print_format", "json",
                                              "-show_streams", "-show_format", path_text(file)});
  const QJsonObject root = QJsonDocument::fromJson(out).object();
  Media_Info info;
  for (const QJsonValue& v : root["streams"].toArray()) {
    const QJsonObject o = v.toObject();
    Stream s;
    s.type = o["codec_type"].toString().toStdString();
    s.codec = o["codec_name"].toString().toStdString();
    s.width = o["width"].toInt();
    s.height = o["height"].toInt();
    s.sample_rate = static_cast<int>(number_or(o["sample_rate"], 0));
    s.channels = o["channels"].toInt();
    // -1 stands for a duration ffprobe did not give, which keeps it apart from a real zero.
    s.duration_s = number_or(o["duration"], -1);
    info.streams.push_back(s);
  }
  info.duration_s = number_or(root["format"].toObject()["duration"], -1);
  return info;
}

Colour Picture::at(int x, int y) const { return mean(x, y, 1, 1); }

Colour Picture::mean(int x, int y, int w, int h) const {
  // Only the part inside the picture counts: with a width of 100, x = 90 and w = 20 average the
  // ten columns 90 to 99. A rectangle wholly outside gives the default Colour.
  const int x0 = std::clamp(x, 0, width), x1 = std::clamp(x + w, 0, width);
  const int y0 = std::clamp(y, 0, height), y1 = std::clamp(y + h, 0, height);
  Colour c;
  const double n = static_cast<double>(x1 - x0) * (y1 - y0);
  if (n <= 0) return c;
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) {
      const std::size_t i = (static_cast<std::size_t>(yy) * width + xx) * 3;
      c.r += rgb[i];
      c.g += rgb[i + 1];
      c.b += rgb[i + 2];
    }
  }
  c.r /= n;
  c.g /= n;
  c.b /= n;
  return c;
}

// Stops as soon as cap different colours are found, so a result equal to cap means that many or
// more.
int Picture::colours(int x, int y, int w, int h, int cap) const {
  std::set<std::uint32_t> seen;
  for (int yy = std::max(y, 0); yy < std::min(y + h, height); ++yy) {
    for (int xx = std::max(x, 0); xx < std::min(x + w, width); ++xx) {
      const std::size_t i = (static_cast<std::size_t>(yy) * width + xx) * 3;
      seen.insert(static_cast<std::uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
      if (static_cast<int>(seen.size()) >= cap) return cap;
    }
  }
  return static_cast<int>(seen.size());
}

Picture read_picture(const fs::path& file) {
  QImage image;
  if (!image.load(path_text(file))) throw Journey_Error("cannot read the picture " + file.string());
  image = image.convertToFormat(QImage::Format_RGB888);
  Picture p;
  p.width = image.width();
  p.height = image.height();
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y) {
    // Copied row by row because QImage pads its rows to four bytes: a row 5 pixels wide has 15
    // bytes of colour in 16.
    std::copy_n(image.constScanLine(y), p.width * 3,
                p.rgb.begin() + static_cast<std::ptrdiff_t>(y) * p.width * 3);
  }
  return p;
}

// Has ffmpeg write a single frame as a PNG and reads that back. When no picture comes out,
// read_picture throws.
Picture frame_at(const fs::path& file, double seconds) {
  static std::atomic<int> counter{0};
  const fs::path out =
      aro::test::make_temp_subdir("frame") / ("frame" + std::to_string(++counter) + ".png");
  run_tool("ffmpeg",
           {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-ss", QString::number(seconds),
            "-i", path_text(file), "-frames:v", "1", path_text(out)});
  return read_picture(out);
}

double dominant_frequency(const fs::path& file, double from_s, double length_s) {
  double bin_hz = 0;
  const std::vector<double> power = spectrum(samples_of(file, from_s, length_s), &bin_hz);
  // Bins below 20 Hz hold the offset, not a tone.
  const std::size_t low = static_cast<std::size_t>(20 / bin_hz) + 1;
  // Only a stronger bin replaces the best, so silence gives the lowest bin looked at. The answer
  // comes in steps of a bin: one second of 440 Hz peaks in bin 451 and reads as about 440.4.
  std::size_t best = low;
  for (std::size_t i = low; i < power.size(); ++i) {
    if (power[i] > power[best]) best = i;
  }
  return static_cast<double>(best) * bin_hz;
}

double band_share(const fs::path& file, double low_hz, double high_hz, double from_s,
                  double length_s) {
  double bin_hz = 0;
  const std::vector<double> power = spectrum(samples_of(file, from_s, length_s), &bin_hz);
  double band = 0, all = 0;
  // Starts past bin 0, the constant offset, which would otherwise weigh on the total. Both ends of
  // the band are included, and silence gives 0 rather than a division by zero.
  for (std::size_t i = 1; i < power.size(); ++i) {
    const double hz = static_cast<double>(i) * bin_hz;
    all += power[i];
    if (hz >= low_hz && hz <= high_hz) band += power[i];
  }
  return all > 0 ? band / all : 0;
}

std::vector<std::map<std::string, std::string>> query_rows(const fs::path& database,
                                                           const std::string& sql) {
  static std::atomic<int> counter{0};
  // Qt keeps connections by name, and adding one under a name in use would replace the other.
  const QString name = QString("journey-query-%1").arg(++counter);
  std::vector<std::map<std::string, std::string>> rows;
  QString error;
  {
    // The inner block ends the database and query objects before removeDatabase, which needs the
    // connection to be out of use. That is why an error is kept as text and thrown only
    // afterwards.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path_text(database));
    // Read-only, so a missing database is an error instead of being created empty.
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    if (!db.open()) {
      error = db.lastError().text();
    } else {
      QSqlQuery query(db);
      if (!query.exec(QString::fromStdString(sql))) {
        error = query.lastError().text();
      }
      while (error.isEmpty() && query.next()) {
        std::map<std::string, std::string> row;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
          // A NULL becomes an empty text, and of two columns with the same name the later one
          // stays.
          row[record.fieldName(i).toStdString()] = query.value(i).toString().toStdString();
        }
        rows.push_back(row);
      }
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  if (!error.isEmpty()) {
    throw Journey_Error(database.string() + ": " + sql + ": " + error.toStdString());
  }
  return rows;
}

// The medium has already been made, or not, when this is called: ok is the maker's result, and the
// path is handed out only when it is true.
fs::path Media_Maker::made(const std::string& name, bool ok) {
  if (!ok) throw Journey_Error("cannot make the medium " + name);
  return folder_ / name;
}

fs::path Media_Maker::image(const std::string& name, int width, int height) {
  return made(name, aro::test::make_image(folder_ / name, width, height));
}

fs::path Media_Maker::colour_image(const std::string& name, const std::string& colour, int width,
                                   int height) {
  return made(name, aro::test::make_colour_image(folder_ / name, width, height, colour));
}

fs::path Media_Maker::clip(const std::string& name, const aro::test::Clip_Spec& spec) {
  return made(name, aro::test::make_clip(folder_ / name, spec));
}

// The sound comes from ffmpeg's sine source, and the ending of name decides the file format. For
// 440 Hz and 2 s the source is sine=frequency=440.000000:sample_rate=44100:duration=2.000000.
fs::path Media_Maker::tone(const std::string& name, double frequency_hz, double seconds) {
  const fs::path out = folder_ / name;
  return made(name,
              aro::test::run_ffmpeg({"-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(frequency_hz) +
                                         ":sample_rate=44100:duration=" + std::to_string(seconds),
                                     out.string()}));
}

}  // namespace aro::journey
