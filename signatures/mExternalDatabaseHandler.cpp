/*
 * Reads and writes the user signature files and the trusted list, and decides how a file would be
 * added as a threat. Signature files are streamed: ForEachDatabaseRecord reads 1 MiB chunks,
 * TakeLines hands each complete CR LF line to TakeLine, and the unfinished tail waits for the next
 * chunk. Writes go through AppendLines, which cuts the file back to its old size when a write or
 * sync fails, and RewriteLines, which deletes the file for empty text and otherwise replaces it
 * whole. CheckThreatFile picks the target file and the checksum kind from the file's first bytes
 * and size, then looks the checksum up in the loaded tables.
 */
#include "signatures/mExternalDatabaseHandler.h"

#include <algorithm>

#include "fs/ByteSource.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "platform/FileSystem.h"
#include "platform/StateRoot.h"

namespace mExternalDatabaseHandler {
namespace {

using mInternalDatabase::SignatureRow;

// A POSIX mode: read and write for the owner only, used whenever a file is created here.
constexpr uint32_t kFileMode = 0600;

// The limits of the detection pipeline: MD5 rows serve non-executables of
// at most this many bytes; the sampled checksum exists above kSampledFloor.
constexpr int64_t kMd5Ceiling = 127999;
// A file that is not "MZ" and has 10000 to 127999 bytes meets both limits; CheckThreatFile tries
// the MD5 branch first, so such a file goes to MD5.xvd.
constexpr int64_t kSampledFloor = 10000;

// CleanThreatName drops each of these; "|" among them keeps a name from adding fields to its
// record.
constexpr std::string_view kRefusedNameCharacters = " \"&'*,?`|";

// The fields of every line (split at CR LF only).
std::vector<std::vector<std::string>> Records(const std::string& bytes) {
  std::vector<std::vector<std::string>> records;
  size_t start = 0;
  // A trailing CR LF ends the loop with no empty record; an empty line in the middle gives one
  // empty field, which ParseTrustedText drops. A lone LF does not split.
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    records.push_back(mInternalDatabase::SplitRecord(std::string_view(bytes).substr(start, end - start)));
    start = end + 2;
  }
  return records;
}

// Appends `line` (whole lines) to the file at `path`, creating it; a failed
// write leaves the file as it was.
services::Status AppendLines(const std::string& path, const std::string& line) {
  platform::EnsurePrivateFolder(platform::ProgramDataFolder());
  platform::File file = platform::File::OpenForAppend(path, kFileMode);
  if (!file.IsOpen()) return platform::LastError("cannot open " + path);
  // The size before the write is where Truncate cuts back to, so an append of several lines is
  // undone as a whole.
  const int64_t before = file.Size();
  if (!file.WriteAll(line.data(), line.size()) || !file.Sync()) {
    // The error is read before Truncate runs, so the truncation cannot replace it.
    const services::Status failed = platform::LastError("cannot write " + path);
    file.Truncate(before);  // no half-written record stays behind
    return failed;
  }
  return services::Status::Ok();
}

// Replaces the file at `path` by `text`; empty text deletes it.
services::Status RewriteLines(const std::string& path, const std::string& text) {
  if (text.empty()) {
    // A file that is already gone counts as deleted, so rewriting an absent file to nothing
    // succeeds.
    if (platform::RemoveFile(path) || !platform::StatPath(path, false).exists) return services::Status::Ok();
    return platform::LastError("cannot delete " + path);
  }
  platform::EnsurePrivateFolder(platform::ProgramDataFolder());
  return platform::ReplaceFileContents(path, text, kFileMode);
}

}  // namespace

std::string WriteFailureMessage(const std::string& path, const services::Status& failure) {
  return "Couldn't update the database file " + path + "!\r\n" + failure.message() + "\r\nThe file was left unchanged.";
}

std::string DatabasePath(Database which) {
  return platform::ProgramDataFolder() + (which == Database::MD5 ? "MD5.xvd" : "KT9.xvd");
}

namespace {

using RecordSink = std::function<void(std::string_view, std::string_view, std::string_view)>;

// One line: its first three "|" fields, when it has them.
void TakeLine(std::string_view line, const RecordSink& take) {
  // Example: "abc|Virus|Trojan.X|extra" gives "abc", "Virus" and "Trojan.X"; "abc|Virus" has one
  // "|" and is passed over; "abc|Virus|" gives an empty name.
  const size_t a = line.find('|');
  if (a == std::string_view::npos) return;
  const size_t b = line.find('|', a + 1);
  if (b == std::string_view::npos) return;
  const size_t c = line.find('|', b + 1);
  take(line.substr(0, a), line.substr(a + 1, b - a - 1),
       line.substr(b + 1, c == std::string_view::npos ? std::string_view::npos : c - b - 1));
}

// The lines (split at CR LF only) of `bytes` that are complete; returns
// where the unfinished rest begins.
size_t TakeLines(std::string_view bytes, bool last, const RecordSink& take) {
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    // Without `last`, a line with no CR LF yet may still be growing: its start is returned so the
    // caller keeps it for the next chunk.
    if (end == std::string_view::npos && !last) return start;
    TakeLine(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), take);
    // With `last`, the tail without a break counts as a record too.
    if (end == std::string_view::npos) return bytes.size();
    start = end + 2;
  }
  return std::min(start, bytes.size());
}

}  // namespace

std::vector<SignatureRow> ParseDatabaseText(const std::string& bytes) {
  std::vector<SignatureRow> rows;
  // `last` is true: the whole text is there, so the unterminated last line is a record.
  TakeLines(bytes, true, [&](std::string_view c, std::string_view t, std::string_view n) {
    rows.push_back({std::string(c), std::string(t), std::string(n)});
  });
  return rows;
}

int64_t DatabaseFileSize(Database which) { return platform::StatPath(DatabasePath(which), true).size; }

void ForEachDatabaseRecord(Database which, const RecordSink& take) {
  const platform::File file = platform::File::OpenForRead(DatabasePath(which));
  if (!file.IsOpen()) return;
  constexpr size_t kChunk = 1 << 20;
  // A line longer than this is no record (a record is a checksum, a type
  // and a name): it is passed over up to its end without being kept.
  constexpr size_t kLongestRecord = 64 * 1024;
  // pending holds the unfinished tail of earlier chunks followed by the new one; skipping is set
  // while an overlong line is being passed over; offset is where the next read starts.
  std::string pending;
  bool skipping = false;
  int64_t offset = 0;
  while (true) {
    // A hole of a sparse file holds no line break: the line being passed
    // over goes on through it, unread.
    if (skipping) offset = std::max(offset, file.NextData(offset));
    // The new bytes are read straight into pending behind the kept tail.
    const size_t kept = pending.size();
    pending.resize(kept + kChunk);
    const int64_t got = file.ReadAt(offset, pending.data() + kept, kChunk);
    // A failed or empty read adds no bytes, so the tail read so far is still there for the final
    // TakeLines.
    pending.resize(kept + static_cast<size_t>(std::max<int64_t>(got, 0)));
    // End of file or a read error ends the loop.
    if (got <= 0) break;
    offset += got;
    if (skipping) {
      // The search starts one byte back so a "\r" kept from the previous chunk pairs with a "\n"
      // at the start of this one.
      const size_t end = pending.find("\r\n", kept == 0 ? 0 : kept - 1);
      if (end == std::string::npos) {
        pending.erase(0, pending.size() - 1);  // a "\r" may begin the break
        continue;
      }
      // The rest of the overlong line and its break are dropped; what follows is read as usual.
      pending.erase(0, end + 2);
      skipping = false;
    }
    // Complete lines go to `take`; only the unfinished tail stays.
    pending.erase(0, TakeLines(pending, false, take));
    // Example: a 70000-byte line with no break leaves a tail of more than 65536 bytes once its
    // chunk is read, so it is dropped and skipping begins.
    if (pending.size() > kLongestRecord) {
      skipping = true;
      // Only the last byte is kept, as it may be the "\r" of the break.
      pending.erase(0, pending.size() - 1);
    }
  }
  // A line still being passed over at end of file is dropped; otherwise the tail without a break
  // is the last record.
  if (!skipping) TakeLines(pending, true, take);
}

std::vector<SignatureRow> ReadDatabaseRows(Database which) {
  std::vector<SignatureRow> rows;
  ForEachDatabaseRecord(which, [&](std::string_view c, std::string_view t, std::string_view n) {
    // The views point into the chunk buffer, so they are copied into strings before the next chunk
    // replaces it.
    rows.push_back({std::string(c), std::string(t), std::string(n)});
  });
  return rows;
}

services::Status AppendDatabaseRecord(Database which, const std::string& recordLine) {
  // The break is added here; a line break inside recordLine would start a further record.
  return AppendLines(DatabasePath(which), recordLine + "\r\n");
}


services::Status RewriteDatabaseFile(Database which, const std::vector<SignatureRow>& rows) {
  std::string text;
  // Fields are written as they stand; only CleanThreatName keeps "|" out of a name.
  for (const auto& r : rows) text += RecordLine(r.Checksum, r.ThreatType, r.ThreatName) + "\r\n";
  return RewriteLines(DatabasePath(which), text);
}

std::string TrustedPath() { return platform::ProgramDataFolder() + "Trusted.xvd"; }

std::vector<TrustedRow> ParseTrustedText(const std::string& bytes) {
  std::vector<TrustedRow> rows;
  // Fields past the second are ignored.
  for (auto& f : Records(bytes)) {
    if (f.size() >= 2) rows.push_back({std::move(f[0]), std::move(f[1])});
  }
  return rows;
}

std::vector<TrustedRow> ReadTrustedRows() {
  const std::string path = TrustedPath();
  if (!mUnicode::FileExists(path)) return {};
  return ParseTrustedText(mUnicode::ReadFileHead(path, 0));
}

std::string TrustedLine(const TrustedRow& row) {
  std::string note = row.Note;
  for (char& c : note) {
    if (c == '|' || c == '\r' || c == '\n') c = ' ';
  }
  return row.Checksum + "|" + note;
}

services::Status AppendTrustedRows(const std::vector<TrustedRow>& rows) {
  // No rows: nothing is written and the file is not created.
  if (rows.empty()) return services::Status::Ok();
  std::string text;
  for (const auto& r : rows) text += TrustedLine(r) + "\r\n";
  return AppendLines(TrustedPath(), text);
}

services::Status RewriteTrustedFile(const std::vector<TrustedRow>& rows) {
  std::string text;
  for (const auto& r : rows) text += TrustedLine(r) + "\r\n";
  return RewriteLines(TrustedPath(), text);
}

ThreatFileCheck CheckThreatFile(const std::string& path, const mInternalDatabase::Tables& tables) {
  using Result = ThreatFileCheck::Result;
  ThreatFileCheck check;
  const fs::ByteSource file = fs::ByteSource::OpenFile(path);
  const mInternalDatabase::SignatureTable* table = nullptr;
  // Example: a text file of 5000 bytes goes to MD5; an "MZ" file of 5000 bytes is NotAccepted; any
  // file of 200000 bytes goes to KT9.
  if (!file.StartsWith("MZ") && file.Size() <= kMd5Ceiling) {
    check.target = Database::MD5;
    check.checksum = mLibrary::FileMD5Of(file);
    table = &tables.MD5Signatures;
  } else if (file.Size() > kSampledFloor) {
    check.target = Database::KT9;
    check.checksum = mLibrary::SampledChecksumOf(file);
    table = &tables.CRCSignatures;
  } else {
    return check;  // NotAccepted
  }
  // An empty checksum could not be computed and is not looked up.
  if (check.checksum.empty()) {
    check.result = Result::NoChecksum;
  } else if (const auto row = table->FindChecksum(check.checksum)) {
    check.result = Result::AlreadyKnown;
    check.knownAs = table->Row(*row).ThreatName;
  } else {
    check.result = Result::Accepted;
  }
  return check;
}

std::string KnownFileMessage(const std::string& threatName) {
  return "Couldn't add this file as Virus!\r\nQuelm Antivirus has already known this file as " + threatName;
}

bool IsRefusedNameCharacter(char c) { return kRefusedNameCharacters.find(c) != std::string_view::npos; }

std::string CleanThreatName(const std::string& name) {
  std::string clean;
  for (char c : name) {
    if (!IsRefusedNameCharacter(c)) clean += c;
  }
  return clean;
}

std::string RecordLine(const std::string& checksum, const std::string& type, const std::string& name) {
  return checksum + "|" + type + "|" + name;
}

}  // namespace mExternalDatabaseHandler
