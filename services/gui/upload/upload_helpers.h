#pragma once
// Small pieces the upload dialogs and the works pages share: the records a
// first-site dialog hands to its caller, and the helpers for file names and
// sizes.

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

// One row of the first-site add dialog.
struct AddUploadRow {
  QString path;       // as the caller gave it
  QString errorText;  // empty when the file may be uploaded
  QString sizeText;   // formatByteSize of the file's size
};

// One video the first-site upload service answered for.
struct UploadParamEntry {
  std::string id;  // the service's task id
  std::string title;
  std::string extra;  // left empty by the dialogs
  int number = 0;
  int code = 100;  // 100 when made, then the service's "errorcode"
  QString errorText;
};

// The second base of the first-site upload classes: the videos the service
// answered for.
class uploadAssistor {
 public:
  const std::vector<UploadParamEntry>& uploadResults() const { return m_results; }

 protected:
  std::vector<UploadParamEntry> m_results;
};

// One category as the upload screens hold it.
struct CategoryEntry {
  std::wstring id;
  std::wstring term;
  std::wstring label;
};

// True when the lower-cased suffix is one of the video suffixes the first
// site takes.
bool isUploadableVideoSuffix(const QString& suffix);

// "0", or the size with two decimals and its unit: "512.00B", "1.50K",
// "2.00M", "10.00G".
QString formatByteSize(uint64_t bytes);

// The text between the last "/" (or "\") and the last "." of path; empty
// when either is missing.
QString fileTitleFromPath(const QString& path);

// The error text of a code of the first site's add answer: 104, 105, 106,
// 113, 140 and 141 have one; every other code an empty text.
QString uploadErrorText(int code);
// Why an upload service refused an add: another program keeps the
// account's upload tasks.
QString folderInUseText();

// The results of an add answer (a command packet text): one entry per item
// of its "videos" list. False when the text is not a packet.
bool readAddReply(const std::string& reply, std::vector<UploadParamEntry>& results);
