#include "signatures/mExternalDatabaseHandler.h"

#include "fs/mUnicode.h"
#include "platform/FileSystem.h"
#include "platform/StateRoot.h"

namespace mExternalDatabaseHandler {
namespace {

using mInternalDatabase::SignatureRow;

constexpr uint32_t kFileMode = 0600;

}  // namespace

std::string WriteFailureMessage(const std::string& path, const services::Status& failure) {
  return "Couldn't update the database file " + path + "!\r\n" + failure.message() + "\r\nThe file was left unchanged.";
}

std::string DatabasePath(Database which) {
  return platform::ProgramDataFolder() + (which == Database::MD5 ? "MD5.xvd" : "KT9.xvd");
}

std::vector<SignatureRow> ParseDatabaseText(const std::string& bytes) {
  std::vector<SignatureRow> rows;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const auto f = mInternalDatabase::SplitRecord(std::string_view(bytes).substr(start, end - start));
    if (f.size() >= 3) rows.push_back({f[0], f[1], f[2]});
    start = end + 2;
  }
  return rows;
}

std::vector<SignatureRow> ReadDatabaseRows(Database which) {
  const std::string path = DatabasePath(which);
  if (!mUnicode::FileExists(path)) return {};
  return ParseDatabaseText(mUnicode::ReadFileHead(path, 0));
}

services::Status AppendDatabaseRecord(Database which, const std::string& recordLine) {
  const std::string path = DatabasePath(which);
  platform::EnsurePrivateFolder(platform::ProgramDataFolder());
  platform::File file = platform::File::OpenForAppend(path, kFileMode);
  if (!file.IsOpen()) return platform::LastError("cannot open " + path);
  const int64_t before = file.Size();
  const std::string line = recordLine + "\r\n";
  if (!file.WriteAll(line.data(), line.size()) || !file.Sync()) {
    const services::Status failed = platform::LastError("cannot write " + path);
    file.Truncate(before);  // no half-written record stays behind
    return failed;
  }
  return services::Status::Ok();
}

services::Status RewriteDatabaseFile(Database which, const std::vector<SignatureRow>& rows) {
  const std::string path = DatabasePath(which);
  if (rows.empty()) {
    if (platform::RemoveFile(path) || !platform::StatPath(path, false).exists) return services::Status::Ok();
    return platform::LastError("cannot delete " + path);
  }
  std::string text;
  for (const auto& r : rows) text += r.Checksum + "|" + r.ThreatType + "|" + r.ThreatName + "\r\n";
  platform::EnsurePrivateFolder(platform::ProgramDataFolder());
  return platform::ReplaceFileContents(path, text, kFileMode);
}

}  // namespace mExternalDatabaseHandler
