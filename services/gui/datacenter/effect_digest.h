#pragma once
// Digest checks of downloaded material files and logos: the file's MD5 as
// upper-case hex against the configuration file's digest turned to upper
// case (only "a" to "z" change).

#include <string>

// True when a file exists at path and its digest equals md5.
bool fileMd5Matches(const std::wstring& path, const std::wstring& md5);

// fileMd5Matches; when it fails, the file at path is removed (only when it
// lies under root) and the removal is logged.
bool checkFileMd5(const std::wstring& path, const std::wstring& md5, const std::wstring& root);
