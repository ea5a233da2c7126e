#include "quarantine/mQuarantine.h"

#include <cstdio>

#include "fs/mFileFolder.h"
#include "fs/mUnicode.h"
#include "platform/Attributes.h"
#include "platform/FileSystem.h"
#include "platform/StateRoot.h"

namespace mQuarantine {
namespace {

constexpr int64_t kSmallestFile = 11;  // files of 10 bytes or less stay
constexpr size_t kChunk = 1 << 20;
constexpr int kNameDraws = 1000;
constexpr const char* kIncoming = ".incoming/";

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Copies n bytes from `in` at `offset` to the end of `out`, in chunks.
bool CopyRange(const platform::File& in, int64_t offset, int64_t n, platform::File& out) {
  std::string buffer(static_cast<size_t>(std::min<int64_t>(n, kChunk)), '\0');
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(n, kChunk));
    if (in.ReadAt(offset, buffer.data(), want) != static_cast<int64_t>(want)) return false;
    if (!out.WriteAll(buffer.data(), want)) return false;
    offset += static_cast<int64_t>(want);
    n -= static_cast<int64_t>(want);
  }
  return true;
}

// A new file under a name no one else uses, in `folder`.
std::string TemporaryName(const std::string& folder, services::RandomSource& random) {
  char buf[32];
  std::snprintf(buf, sizeof buf, ".part-%08x", static_cast<unsigned>(random.NextUniform() * 4294967295.0));
  return folder + buf;
}

Outcome Fail(services::Status why) { return {std::move(why), ""}; }

// The header at the start of a container's first bytes: its fields, and its
// length before the two closing NULs; nothing without a double NUL.
std::optional<QuarantineEntry> ParseHeader(const std::string& window, const std::string& containerPath,
                                           size_t* length) {
  const size_t end = window.find(std::string(2, '\0'));
  if (end == std::string::npos) return std::nullopt;
  std::string fields[4];
  size_t field = 0;
  for (size_t i = 0; i < end && field < 4; ++i) {
    if (window[i] == '\0') {
      ++field;
    } else {
      fields[field] += window[i];
    }
  }
  *length = end;
  return QuarantineEntry{fields[0], fields[1], fields[2], fields[3], containerPath};
}

// The first bytes of an open container (NULs beyond its end).
std::string HeaderWindow(const platform::File& f) {
  std::string window(kHeaderWindow, '\0');
  if (f.ReadAt(0, window.data(), window.size()) < 0) window.clear();
  return window;
}

}  // namespace

std::string QuarantineFolder() { return platform::QuarantineFolder(); }

bool EnsureQuarantineFolder() {
  const std::string folder = QuarantineFolder();
  if (!platform::EnsurePrivateFolder(folder)) return false;
  platform::SetDosAttributes(folder.substr(0, folder.size() - 1), platform::kAttrHidden | platform::kAttrSystem);
  return true;
}

std::string ContainerName(const std::tm& t, int number) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d%d.qlm", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec, number);
  return buf;
}

std::string ContainerHeader(const std::string& threatCode, const std::string& threatType, const std::tm& t,
                            const std::string& sourcePath) {
  char when[64];
  std::snprintf(when, sizeof when, "%02d/%02d/%04d, %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min);
  return threatCode + '\0' + threatType + '\0' + when + '\0' + sourcePath + std::string(2, '\0');
}

Outcome QuarantineFile(const std::string& threatCode, const std::string& threatType, const std::string& filePath,
                       services::Clock& clock, services::RandomSource& random) {
  platform::File source = platform::File::OpenForRead(filePath);
  if (!source.IsOpen()) return Fail(platform::LastError("cannot read " + filePath));
  const int64_t n = source.Size();
  if (n < kSmallestFile) return Fail(services::Status::InvalidInput("the file has 10 bytes or less"));
  mUnicode::SetAttributes(filePath, static_cast<int32_t>(platform::kAttrNormal));
  const int64_t h = n / 2;
  const std::string header = ContainerHeader(threatCode, threatType, LocalTime(clock.Now()), filePath);
  if (!EnsureQuarantineFolder()) return Fail(platform::LastError("the quarantine folder cannot be made"));
  const std::string folder = QuarantineFolder();
  const std::string incoming = folder + kIncoming;
  if (!platform::EnsurePrivateFolder(incoming)) return Fail(platform::LastError("the quarantine folder cannot be written"));

  const std::string temp = TemporaryName(incoming, services::DefaultRandom());
  {
    platform::File out = platform::File::CreateNew(temp, 0600);
    if (!out.IsOpen()) return Fail(platform::LastError("cannot create a container"));
    const bool written = out.WriteAll(header.data(), header.size()) && CopyRange(source, h + 1, n - h - 1, out) &&
                         CopyRange(source, 0, h + 1, out) && out.Sync();
    if (!written) {
      services::Status why = platform::LastError("cannot write the container");
      out = platform::File();
      platform::RemoveFile(temp);
      return Fail(std::move(why));
    }
  }
  // Name it; a name already taken means another draw, never a replacement.
  for (int draw = 0; draw < kNameDraws; ++draw) {
    const int number = static_cast<int>(random.NextUniform() * 255.0);
    const std::string container = folder + ContainerName(LocalTime(clock.Now()), number);
    bool exists = false;
    if (platform::RenameNoReplace(temp, container, &exists)) {
      platform::SyncFolder(folder);
      source = platform::File();
      if (!mUnicode::DeleteFileForced(filePath)) {
        return {platform::LastError("the file was copied into the quarantine but could not be deleted"), container};
      }
      return {services::Status::Ok(), container};
    }
    if (!exists) break;
  }
  platform::RemoveFile(temp);
  return Fail(platform::LastError("cannot name the container"));
}

std::optional<QuarantineEntry> ReadQuarantineHeader(const std::string& containerPath) {
  const platform::File f = platform::File::OpenForRead(containerPath);
  if (!f.IsOpen()) return std::nullopt;
  size_t length = 0;
  return ParseHeader(HeaderWindow(f), containerPath, &length);
}

std::vector<QuarantineEntry> ListQuarantine(const std::string& folder) {
  std::vector<QuarantineEntry> entries;
  const std::string base = mFileFolder::AddBackslash(folder);
  platform::ListFolder(base, [&](const platform::DirEntry& e) {
    if (!e.isDirectory && mUnicode::FileExists(base + e.name)) {
      if (auto entry = ReadQuarantineHeader(base + e.name)) entries.push_back(std::move(*entry));
    }
    return true;
  });
  return entries;
}

Outcome RestoreQuarantine(const std::string& containerPath, const std::string& targetFolder) {
  const platform::File in = platform::File::OpenForRead(containerPath);
  const int64_t s = in.IsOpen() ? in.Size() : 0;
  if (s <= 1) return Fail(services::Status::Corrupt("the container is empty or cannot be read"));
  const std::string window = HeaderWindow(in);
  size_t l = 0;
  const auto entry = ParseHeader(window, containerPath, &l);
  if (!entry) return Fail(services::Status::Corrupt("the container has no readable header"));
  if (window.substr(0, l).find_first_not_of(std::string(" \0", 2)) == std::string::npos) {
    return Fail(services::Status::Corrupt("the container's header is empty"));
  }
  const int64_t p = s - static_cast<int64_t>(l) - 2;
  if (p < 1) return Fail(services::Status::Corrupt("the container holds no content"));
  const int64_t h = p / 2;

  const std::string parent = GetParentFolder(entry->SourceOrigin);
  if (!parent.empty() && !mUnicode::FolderExists(parent)) platform::EnsureFolder(parent, 0755);
  const std::string destination =
      targetFolder.empty() ? entry->SourceOrigin
                           : mFileFolder::AddBackslash(targetFolder) + mFileFolder::GetFileNamePart(entry->SourceOrigin);
  const std::string destinationFolder = mFileFolder::GetFolderPart(destination);
  if (destination.empty() || destinationFolder.empty()) {
    return Fail(services::Status::InvalidInput("the container names no place to restore to"));
  }

  // The whole file is written beside its destination and renamed over it
  // only when complete: a failure leaves the destination and the container.
  services::RandomSource& random = services::DefaultRandom();
  const std::string temp = TemporaryName(destinationFolder, random);
  {
    platform::File out = platform::File::CreateNew(temp, 0644);
    if (!out.IsOpen()) return Fail(platform::LastError("cannot write into " + destinationFolder));
    const int64_t content = static_cast<int64_t>(l) + 2;
    const bool written = CopyRange(in, content + (p - h - 1), h + 1, out) && CopyRange(in, content, p - h - 1, out) &&
                         out.Sync();
    if (!written) {
      services::Status why = platform::LastError("cannot write " + destination);
      out = platform::File();
      platform::RemoveFile(temp);
      return Fail(std::move(why));
    }
  }
  if (!platform::RenamePath(temp, destination)) {
    services::Status why = platform::LastError("cannot write " + destination);
    platform::RemoveFile(temp);
    return Fail(std::move(why));
  }
  platform::SyncFolder(destinationFolder);
  mUnicode::DeleteFileForced(containerPath);
  return {services::Status::Ok(), destination};
}

std::string GetParentFolder(const std::string& path) {
  const auto cut = path.rfind(mFileFolder::kSeparator);
  if (cut == std::string::npos) return {};
  return path.substr(0, cut + 1);
}

}  // namespace mQuarantine
