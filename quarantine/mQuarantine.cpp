/*
 * Moves a file into the quarantine folder as a container and later restores or deletes it,
 * following the layout and guarantees described in the header. QuarantineFile checks the texts,
 * writes the header and the swapped halves into a temporary file under ".incoming/", reads it
 * back, names it by renaming without replacing, and only then deletes the source.
 * RestoreQuarantine parses the header, reverses the swap into a temporary file beside the
 * destination, applies the kept metadata and renames it into place before deleting the container.
 * CopyRange does every byte copy and lets the message pump run between chunks, so long copies keep
 * windows responsive.
 */
#include "quarantine/mQuarantine.h"

#include <charconv>
#include <cstdio>

#include "fs/mFileFolder.h"
#include "fs/mUnicode.h"
#include "platform/Attributes.h"
#include "platform/FileSystem.h"
#include "platform/Folder.h"
#include "platform/StateRoot.h"
#include "platform/SystemInfo.h"
#include "services/MessagePump.h"

namespace mQuarantine {
namespace {

// The check is size < 11, so an 11-byte file is the smallest one taken.
constexpr int64_t kSmallestFile = 11;  // files of 10 bytes or less stay
constexpr size_t kChunk = 1 << 20;
constexpr int kNameDraws = 1000;
constexpr const char* kIncoming = ".incoming/";

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Copies n bytes from `in` at `offset` to the end of `out`, in chunks,
// letting windows process their events after each.
bool CopyRange(const platform::File& in, int64_t offset, int64_t n, platform::File& out) {
  // The buffer is sized once, at most one chunk; for n of zero it is empty and the loop below
  // never runs.
  std::string buffer(static_cast<size_t>(std::min<int64_t>(n, kChunk)), '\0');
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(n, kChunk));
    // A short read counts as failure, so a source that shrank during the copy aborts the write
    // rather than padding it.
    if (in.ReadAt(offset, buffer.data(), want) != static_cast<int64_t>(want)) return false;
    if (!out.WriteAll(buffer.data(), want)) return false;
    offset += static_cast<int64_t>(want);
    n -= static_cast<int64_t>(want);
    services::PumpMessages(1);
  }
  return true;
}

// A name no one else uses, for a file being written.
std::string TemporaryName(services::RandomSource& random) {
  char buf[32];
  // The draw is scaled to 32 bits and printed as eight hex digits, for example ".part-0000abcd".
  std::snprintf(buf, sizeof buf, ".part-%08x", static_cast<unsigned>(random.NextUniform() * 4294967295.0));
  return buf;
}

Outcome Fail(services::Status why) { return {std::move(why), ""}; }

// "DD/MM/YYYY, HH:MM".
std::string DateTimeText(const std::tm& t) {
  char when[64];
  std::snprintf(when, sizeof when, "%02d/%02d/%04d, %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min);
  return when;
}

// The header at the start of a container's first bytes: its fields, and its
// length before the two closing NULs; nothing without a double NUL.
std::optional<QuarantineEntry> ParseHeader(const std::string& window, const std::string& containerPath,
                                           size_t* length) {
  // The first double NUL ends the header, which is why CheckHeader refuses an empty threat type:
  // "code\0\0date..." would end the header after the code.
  const size_t end = window.find(std::string(2, '\0'));
  if (end == std::string::npos) return std::nullopt;
  std::string fields[4];
  size_t field = 0;
  // At most four fields are filled, and text after a fourth NUL is dropped; a missing field stays
  // empty.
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
  // On a failed read the window is cleared, so ParseHeader finds no double NUL and the container
  // counts as unreadable.
  if (f.ReadAt(0, window.data(), window.size()) < 0) window.clear();
  return window;
}

// Why these texts cannot make a header that reads back as written.
services::Status CheckHeader(const std::string& threatCode, const std::string& threatType,
                             const std::string& header) {
  using services::Status;
  if (threatCode.find('\0') != std::string::npos) return Status::InvalidInput("the threat name holds a NUL character");
  if (threatType.find('\0') != std::string::npos) return Status::InvalidInput("the threat type holds a NUL character");
  if (threatType.empty()) return Status::InvalidInput("the threat type is empty");
  // The whole header, its two closing NULs included, must fit in the window; a header of exactly
  // 1024 bytes has its NULs at 1022 and 1023 and still parses.
  if (header.size() > kHeaderWindow) {
    return Status::InvalidInput("the file's path is too long for the quarantine: the container's header would take " +
                                std::to_string(header.size()) + " bytes, and it must fit in " +
                                std::to_string(kHeaderWindow));
  }
  return Status::Ok();
}

// Reads the written container back: the same header fields, and a content
// part of exactly n bytes.
services::Status VerifyContainer(const std::string& path, const QuarantineEntry& expected, int64_t n) {
  const platform::File f = platform::File::OpenForRead(path);
  if (!f.IsOpen()) return platform::LastError("cannot read the container back");
  size_t length = 0;
  const auto read = ParseHeader(HeaderWindow(f), path, &length);
  // Every field except QuarantinePath is compared, so a header that splits differently on reading,
  // for example through a NUL in the path, is caught here.
  if (!read || read->ThreatCode != expected.ThreatCode || read->ThreatType != expected.ThreatType ||
      read->DateTime != expected.DateTime || read->SourceOrigin != expected.SourceOrigin) {
    return services::Status::Corrupt("the container's header does not read back as written");
  }
  // The content must be exactly n bytes. For example, a 40-byte header before the double NUL and a
  // 100-byte file give a 142-byte container: 142 - 40 - 2 = 100.
  if (f.Size() - static_cast<int64_t>(length) - 2 != n) {
    return services::Status::Corrupt("the container's content does not read back at its full length");
  }
  return services::Status::Ok();
}

// The source's mode, owner and time, kept beside the container's bytes. A
// file system without extended attributes keeps none; the file then comes
// back with the default mode.
void KeepMetadata(platform::File& container, const platform::FileIdentity& source) {
  char mode[16];
  // Mode 0644 is stored as "0644"; failures to set any of the attributes are passed over, so a
  // restore falls back to its defaults.
  std::snprintf(mode, sizeof mode, "%04o", source.mode);
  container.SetExtendedAttribute(kModeAttribute, mode);
  container.SetExtendedAttribute(kOwnerAttribute, std::to_string(source.owner) + ":" + std::to_string(source.group));
  char time[48];
  std::snprintf(time, sizeof time, "%lld.%09lld", static_cast<long long>(source.mtimeSeconds),
                static_cast<long long>(source.mtimeNanoseconds));
  container.SetExtendedAttribute(kTimeAttribute, time);
}

// A whole unsigned number in `text` from `base`; nothing for anything else.
template <typename T>
std::optional<T> Number(std::string_view text, int base = 10) {
  T value{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The text must be non-empty and parsed to its last character: "0644" in base 8 gives 420,
  // "12ab" gives nothing. For a signed T, from_chars also accepts a leading minus.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Gives the restored file the kept mode (or the default), the kept owner
// (administrators only) and the kept time, as far as its file system allows:
// a file that keeps none of them stays as created, owner-only.
void ApplyMetadata(const platform::File& container, platform::File& restored) {
  uint32_t mode = kDefaultRestoreMode;
  if (const auto text = container.ExtendedAttribute(kModeAttribute)) {
    // A stored mode above 07777 or one that does not parse leaves the default mode in place.
    if (const auto m = Number<uint32_t>(*text, 8); m && *m <= 07777) mode = *m;
  }
  bool setOwner = false;
  uint32_t owner = 0, group = 0;
  // The owner is applied only when running as an administrator, and only when both halves of
  // "uid:gid" parse, for example "1000:1000".
  if (const auto text = container.ExtendedAttribute(kOwnerAttribute); text && platform::IsAdministrator()) {
    const size_t colon = text->find(':');
    const auto u = Number<uint32_t>(std::string_view(*text).substr(0, colon));
    // Without a colon, the uid half is the whole text but the gid is missing, so the owner is not
    // set.
    const auto g =
        colon == std::string::npos ? std::nullopt : Number<uint32_t>(std::string_view(*text).substr(colon + 1));
    if (u && g) {
      setOwner = true;
      owner = *u;
      group = *g;
    }
  }
  // The restored file's own current time is the fallback, so SetModeOwnerTime always receives a
  // valid time.
  const platform::FileIdentity now = restored.Identify();
  int64_t seconds = now.mtimeSeconds, nanoseconds = now.mtimeNanoseconds;
  if (const auto text = container.ExtendedAttribute(kTimeAttribute)) {
    const size_t dot = text->find('.');
    const auto s = Number<int64_t>(std::string_view(*text).substr(0, dot));
    const auto ns = dot == std::string::npos ? std::nullopt : Number<int64_t>(std::string_view(*text).substr(dot + 1));
    // Nanoseconds must stay below one billion; otherwise the kept time is ignored.
    if (s && ns && *ns < 1000000000) {
      seconds = *s;
      nanoseconds = *ns;
    }
  }
  restored.SetModeOwnerTime(mode, setOwner, owner, group, seconds, nanoseconds);
}

// Deletes the source, but only if it is still the file that was copied.
services::Status RemoveSource(const platform::Folder& folder, const std::string& name, const std::string& path,
                              const platform::File& source, const platform::FileIdentity& copied) {
  // Attributes are reset before the identity check so that the delete follows the check directly.
  mUnicode::SetAttributes(path, static_cast<int32_t>(platform::kAttrNormal));
  // Checked last, so that nothing runs between the check and the delete.
  const auto there = folder.Identify(name);
  // Both checks are needed: the open handle shows whether the copied file itself changed (size or
  // time), and the name lookup shows whether the name now points to a different file.
  if (!source.Identify().Unchanged(copied) || !there || !there->Unchanged(copied)) {
    return services::Status::Busy(path +
                                  " changed while it was being copied into the quarantine, so it stays where it was");
  }
  if (!folder.Remove(name)) return platform::LastError(path + " cannot be deleted, so it stays where it was");
  // The folder is flushed so that the removal is durable; the container was already made durable
  // by SyncFolder before this runs.
  folder.Sync();
  return services::Status::Ok();
}

// Writes the container under a temporary name in `incoming` and checks it.
services::Status WriteContainer(const std::string& temp, const std::string& header, const QuarantineEntry& expected,
                                const platform::File& source, const platform::FileIdentity& identity) {
  // With h = n / 2, an 11-byte file has h = 5: bytes 6..10 (five bytes) are written first, then
  // bytes 0..5 (six bytes).
  const int64_t n = identity.size, h = n / 2;
  platform::File out = platform::File::CreateNew(temp, 0600);
  if (!out.IsOpen()) return platform::LastError("cannot create a container");
  // The metadata is attached before any content, to the file opened with owner-only mode.
  KeepMetadata(out, identity);
  if (!out.WriteAll(header.data(), header.size()) || !CopyRange(source, h + 1, n - h - 1, out) ||
      !CopyRange(source, 0, h + 1, out) || !out.Sync()) {
    return platform::LastError("cannot write the container");
  }
  return VerifyContainer(temp, expected, n);
}

}  // namespace

std::string QuarantineFolder() { return platform::QuarantineFolder(); }

bool EnsureQuarantineFolder() {
  const std::string folder = QuarantineFolder();
  if (!platform::EnsurePrivateFolder(folder)) return false;
  // The trailing "/" is cut off because the attribute call takes the folder's own path.
  platform::SetDosAttributes(folder.substr(0, folder.size() - 1), platform::kAttrHidden | platform::kAttrSystem);
  return true;
}

std::string ContainerName(const std::tm& t, int number) {
  char buf[96];
  // The number is printed unpadded, so numbers 7 and 12 give names ending in "7.qlm" and "12.qlm";
  // every date field is two digits, so names stay distinct.
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d%d.qlm", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec, number);
  return buf;
}

std::string ContainerHeader(const std::string& threatCode, const std::string& threatType, const std::tm& t,
                            const std::string& sourcePath) {
  return threatCode + '\0' + threatType + '\0' + DateTimeText(t) + '\0' + sourcePath + std::string(2, '\0');
}

Outcome QuarantineFile(const std::string& threatCode, const std::string& threatType, const std::string& filePath,
                       services::Clock& clock, services::RandomSource& random) {
  const std::string folderPath = mFileFolder::GetFolderPart(filePath);
  const std::string name = mFileFolder::GetFileNamePart(filePath);
  // A path ending in a separator, or in "." or "..", has no file to take.
  if (name.empty() || name == "." || name == "..") {
    return Fail(services::Status::InvalidInput(filePath + " names no file"));
  }
  services::Status why;
  const platform::Folder folder = platform::Folder::Open(folderPath.empty() ? "." : folderPath, false, 0, &why);
  if (!folder.IsOpen()) return Fail(std::move(why));
  // The source folder is opened without creating it, and a link at the final name is refused
  // before the file is opened.
  if (folder.Stat(name).isSymlink) {
    return Fail(services::Status::AccessDenied(filePath + " is a symbolic link; links are not followed here"));
  }
  const platform::File source = folder.OpenForRead(name);
  if (!source.IsOpen()) return Fail(platform::LastError("cannot read " + filePath));
  const platform::FileIdentity identity = source.Identify();
  // The identity taken here is what RemoveSource compares against before deleting.
  if (identity.size < kSmallestFile) return Fail(services::Status::InvalidInput("the file has 10 bytes or less"));
  // The full path the system gives the folder: absolute, whatever the
  // working folder was, and the one a restore will find again.
  const std::string folderReal = folder.Path();
  if (folderReal.empty()) return Fail(services::Status::IoError("cannot tell the full path of " + filePath));
  const std::string sourcePath = folderReal + name;

  // The time is read once for the header; the name's time is read again on each draw below, so the
  // two can differ by a few seconds.
  const std::tm when = LocalTime(clock.Now());
  const std::string header = ContainerHeader(threatCode, threatType, when, sourcePath);
  // All header checks happen before anything is created, so a refusal leaves no trace in the
  // quarantine.
  if (services::Status s = CheckHeader(threatCode, threatType, header); !s.ok()) return Fail(std::move(s));
  if (!EnsureQuarantineFolder()) return Fail(platform::LastError("the quarantine folder cannot be made"));
  const std::string quarantine = QuarantineFolder();
  const std::string incoming = quarantine + kIncoming;
  // The private ".incoming/" subfolder keeps half-written containers out of the folder that
  // ListQuarantine reads.
  if (!platform::EnsurePrivateFolder(incoming)) {
    return Fail(platform::LastError("the quarantine folder cannot be written"));
  }
  const QuarantineEntry expected{threatCode, threatType, DateTimeText(when), sourcePath, ""};
  const std::string temp = incoming + TemporaryName(services::DefaultRandom());
  // A failed or unverified write removes its temporary file, so no partial container is left.
  if (services::Status s = WriteContainer(temp, header, expected, source, identity); !s.ok()) {
    platform::RemoveFile(temp);
    return Fail(std::move(s));
  }
  // Name it; a name already taken means another draw, never a replacement.
  std::string container;
  // Up to 1000 draws are made. A rename that fails because the name exists draws again; any other
  // failure stops at once.
  for (int draw = 0; draw < kNameDraws && container.empty(); ++draw) {
    const int number = static_cast<int>(random.NextUniform() * 255.0);
    const std::string candidate = quarantine + ContainerName(LocalTime(clock.Now()), number);
    bool exists = false;
    if (platform::RenameNoReplace(temp, candidate, &exists)) {
      container = candidate;
    } else if (!exists) {
      break;
    }
  }
  if (container.empty()) {
    services::Status failed = platform::LastError("cannot name the container");
    platform::RemoveFile(temp);
    return Fail(std::move(failed));
  }
  // The container's new name is flushed before the source is deleted, so a crash between the two
  // steps cannot lose both copies.
  platform::SyncFolder(quarantine);
  // A source that cannot be deleted keeps its place, and its container goes
  // again: the file is never in both places, and never half moved.
  services::Status removed = RemoveSource(folder, name, sourcePath, source, identity);
  if (!removed.ok()) {
    // The container is removed and the folder flushed again, so the file stays only at its source.
    platform::RemoveFile(container);
    platform::SyncFolder(quarantine);
    return Fail(std::move(removed));
  }
  return {services::Status::Ok(), container};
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
    // Every plain file with a parseable header is listed whatever its extension; the ".incoming"
    // subfolder is a directory and is skipped.
    if (!e.isDirectory && mUnicode::FileExists(base + e.name)) {
      if (auto entry = ReadQuarantineHeader(base + e.name)) entries.push_back(std::move(*entry));
    }
    return true;
  });
  return entries;
}

Outcome RestoreQuarantine(const std::string& containerPath, const std::string& targetFolder, bool replaceExisting) {
  const platform::File in = platform::File::OpenForRead(containerPath);
  // An unopenable container is treated as size 0 and refused as empty.
  const int64_t s = in.IsOpen() ? in.Size() : 0;
  if (s <= 1) return Fail(services::Status::Corrupt("the container is empty or cannot be read"));
  const std::string window = HeaderWindow(in);
  size_t l = 0;
  const auto entry = ParseHeader(window, containerPath, &l);
  if (!entry) return Fail(services::Status::Corrupt("the container has no readable header"));
  // A header made only of spaces and NULs is refused, even though it parsed.
  if (window.substr(0, l).find_first_not_of(std::string(" \0", 2)) == std::string::npos) {
    return Fail(services::Status::Corrupt("the container's header is empty"));
  }
  // p is the content length, which equals the original file size N, so h here is the same h that
  // was used when writing.
  const int64_t p = s - static_cast<int64_t>(l) - 2;
  if (p < 1) return Fail(services::Status::Corrupt("the container holds no content"));
  const int64_t h = p / 2;

  const std::string& source = entry->SourceOrigin;
  // Without a target folder, the source must be absolute, starting with the separator; a relative
  // one would land relative to the working folder.
  if (targetFolder.empty() && (source.empty() || source[0] != mFileFolder::kSeparator)) {
    return Fail(services::Status::InvalidInput("the container's source path \"" + source +
                                               "\" is not a full path; restore it into a folder"));
  }
  const std::string parent = GetParentFolder(source);
  // The source's folder is created whenever it is absolute, even when restoring elsewhere. Failure
  // here is not checked; it surfaces when the destination folder is opened below.
  if (!parent.empty() && parent[0] == mFileFolder::kSeparator) platform::Folder::Open(parent, true, 0755);
  const std::string destination =
      targetFolder.empty() ? source : mFileFolder::AddBackslash(targetFolder) + mFileFolder::GetFileNamePart(source);
  const std::string name = mFileFolder::GetFileNamePart(destination);
  if (name.empty() || name == "." || name == "..") {
    return Fail(services::Status::InvalidInput("the container names no file to restore"));
  }
  services::Status why;
  const platform::Folder folder = platform::Folder::Open(mFileFolder::GetFolderPart(destination), false, 0, &why);
  if (!folder.IsOpen()) return Fail(std::move(why));
  const platform::FileStatus existing = folder.Stat(name);
  if (existing.isDirectory) return Fail(services::Status::InvalidInput(destination + " is a folder"));
  if (existing.exists && !replaceExisting) {
    // Exists carries the destination so the caller can ask before retrying with replaceExisting.
    return {services::Status::Exists(destination + " already exists"), destination};
  }

  // The whole file is written beside its destination and renamed over it
  // only when complete: a failure leaves the destination and the container.
  const std::string temp = TemporaryName(services::DefaultRandom());
  {
    platform::File out = folder.CreateNew(temp, kDefaultRestoreMode);
    if (!out.IsOpen()) return Fail(platform::LastError("cannot write into " + mFileFolder::GetFolderPart(destination)));
    const int64_t content = static_cast<int64_t>(l) + 2;
    // The container holds the original's tail then its head. For p = 11 and h = 5, the six bytes
    // at content+5 (original 0..5) are copied first, then the five bytes at content (original
    // 6..10).
    const bool written = CopyRange(in, content + (p - h - 1), h + 1, out) && CopyRange(in, content, p - h - 1, out);
    // The metadata is applied only after all content is written, so the kept time is not
    // overwritten by the writes.
    if (written) ApplyMetadata(in, out);
    if (!written || !out.Sync()) {
      services::Status failed = platform::LastError("cannot write " + destination);
      // The output is closed before its temporary file is removed.
      out = platform::File();
      folder.Remove(temp);
      return Fail(std::move(failed));
    }
  }
  bool exists = false;
  if (!folder.Rename(temp, name, replaceExisting, &exists)) {
    // A destination that appeared since the Stat check, without replaceExisting, gives Exists and
    // the destination, as the earlier check does.
    services::Status failed = exists ? services::Status::Exists(destination + " already exists")
                                     : platform::LastError("cannot write " + destination);
    folder.Remove(temp);
    return {std::move(failed), exists ? destination : ""};
  }
  folder.Sync();
  // The container is deleted only after the rename and flush; a failure to delete it is not
  // reported.
  mUnicode::DeleteFileForced(containerPath);
  return {services::Status::Ok(), destination};
}

services::Status DeleteQuarantine(const std::string& containerPath) {
  // The entry itself is removed, not any target it links to, after its attributes are reset.
  const bool removed = platform::RemoveEntryNoFollow(containerPath, /*resetAttributes=*/true);
  services::Status status = removed ? services::Status::Ok() : platform::LastError("cannot delete " + containerPath);
  services::PumpMessages(1);
  return status;
}

std::string GetParentFolder(const std::string& path) {
  // "/a/b.txt" gives "/a/"; "b.txt" gives an empty string.
  const auto cut = path.rfind(mFileFolder::kSeparator);
  if (cut == std::string::npos) return {};
  return path.substr(0, cut + 1);
}

}  // namespace mQuarantine
