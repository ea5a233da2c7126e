/*
 * Builds the signature tables and publishes them as one shared snapshot. Embedded data is parsed
 * by Records into rows, and the user files are streamed into the two SignatureTable indexes after
 * it, so an embedded checksum wins over a user one. LoadDatabases, TrustDigests and
 * UnloadDatabases run under g_loadMutex and swap g_tables with atomic_store; Databases reads it
 * with atomic_load, so a reader holds a complete snapshot or none. SignatureTable keeps its rows
 * in one text with end offsets and an open-addressing index whose slot count is a power of two, at
 * least twice the number of indexed keys.
 */
#include "signatures/mInternalDatabase.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "signatures/EmbeddedData.h"
#include "signatures/mExternalDatabaseHandler.h"

namespace mInternalDatabase {
namespace {

// Serializes the functions that replace g_tables, so two loads never build at once and a trust
// update starts from the latest snapshot.
std::mutex g_loadMutex;
std::shared_ptr<const Tables> g_tables;
// Set under the lock after g_tables is stored; read without the lock by DatabaseLoaded.
std::atomic<bool> g_loaded{false};

// The records of an embedded data file: its lines, without empty lines and
// "#" comments, each split into at least `fields` fields.
std::vector<std::vector<std::string>> Records(std::string_view data, size_t fields) {
  std::vector<std::vector<std::string>> out;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(start, end - start);
    // Lines may end in LF or CR LF; the CR is stripped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    auto f = SplitRecord(line);
    // Records with too few fields are dropped; extra fields are kept for the caller to ignore.
    if (f.size() >= fields) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

void SignatureTable::Append(std::string_view checksum, std::string_view type, std::string_view name) {
  // The row's end offset is also the next row's start, so starts_ holds size() + 1 entries.
  text_.append(checksum).append(1, '|').append(type).append(1, '|').append(name);
  starts_.push_back(text_.size());
  const size_t row = size() - 1;
  // The load stays at most one half, so a probe always meets a free slot; the first Append grows
  // the index from 0 to 16 slots. Example: with 8 keys in 16 slots, a 9th gives (8 + 1) * 2 = 18 >
  // 16 and the index doubles to 32.
  if ((indexed_ + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  // A duplicate checksum is still stored as a row, counted by size() and listed, but the index
  // keeps pointing at the earlier row.
  for (size_t at = std::hash<std::string_view>{}(checksum) & mask;; at = (at + 1) & mask) {
    if (slots_[at] == 0) {
      // Storing row + 1 lets 0 mean free; the value stored is also the 1-based position
      // FindChecksum returns.
      slots_[at] = static_cast<uint32_t>(row + 1);
      ++indexed_;
      return;
    }
    if (ChecksumOf(slots_[at] - 1) == checksum) return;  // an earlier row keeps the key
  }
}

void SignatureTable::Reserve(size_t textBytes, size_t rows) {
  text_.reserve(text_.size() + textBytes);
  starts_.reserve(starts_.size() + rows);
  // Example: with no keys and 100 rows, at least 200 slots are needed, so want goes 16, 32, up to
  // 256; the index only ever grows here.
  size_t want = 16;
  while (want < (indexed_ + rows) * 2) want *= 2;
  if (want > slots_.size()) Rehash(want);
}

void SignatureTable::Grow() { Rehash(std::max<size_t>(16, slots_.size() * 2)); }

void SignatureTable::Rehash(size_t slots) {
  // The old entries are distinct keys, so each is placed in the first free slot without comparing
  // checksums.
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(slots, 0);
  const size_t mask = slots_.size() - 1;
  for (uint32_t entry : old) {
    if (entry == 0) continue;
    size_t at = std::hash<std::string_view>{}(ChecksumOf(entry - 1)) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = entry;
  }
}

std::string_view SignatureTable::Field(size_t row, int field) const {
  std::string_view rest(text_.data() + starts_[row], static_cast<size_t>(starts_[row + 1] - starts_[row]));
  // Each step skips one field and its "|"; fields 0 and 1 end at the next "|", while field 2 takes
  // the rest of the row.
  for (int i = 0; i < field; ++i) rest.remove_prefix(rest.find('|') + 1);
  return rest.substr(0, field < 2 ? rest.find('|') : std::string_view::npos);
}

SignatureRow SignatureTable::Row(size_t position) const {
  // Positions are 1-based; stored row numbers are 0-based.
  const size_t row = position - 1;
  return {std::string(Field(row, 0)), std::string(Field(row, 1)), std::string(Field(row, 2))};
}

std::optional<size_t> SignatureTable::FindChecksum(std::string_view key) const {
  // An empty index has no mask to apply: nothing has been appended.
  if (slots_.empty()) return std::nullopt;
  const size_t mask = slots_.size() - 1;
  // The probe stops at the first free slot, which exists because the load stays at most one half.
  for (size_t at = std::hash<std::string_view>{}(key) & mask; slots_[at] != 0; at = (at + 1) & mask) {
    if (ChecksumOf(slots_[at] - 1) == key) return slots_[at];
  }
  return std::nullopt;
}

std::vector<std::string> SplitRecord(std::string_view record) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t cut = record.find('|', start);
    // Example: "a||b" gives "a", "" and "b"; an empty record gives one empty field.
    fields.emplace_back(record.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) return fields;
    start = cut + 1;
  }
}

namespace {

// The tables of the embedded data alone.
std::shared_ptr<Tables> EmbeddedTables() {
  namespace e = signatures;
  auto t = std::make_shared<Tables>();
  for (auto& r : Records(e::CrcSignatureData(), 3)) t->CRCSignatures.Append(r[0], r[1], r[2]);
  for (auto& r : Records(e::Md5SignatureData(), 3)) t->MD5Signatures.Append(r[0], r[1], r[2]);
  for (auto& r : Records(e::IconSignatureData(), 2)) t->IconSignatures.push_back({r[0], r[1]});
  for (auto& r : Records(e::StringSignatureData(), 4)) t->StringSignatures.push_back({r[0], r[1], r[2], r[3]});
  for (auto& r : Records(e::EngineNameData(), 2)) t->EngineDetectionNames.push_back({r[0], r[1]});
  for (auto& r : Records(e::ExecutableTypeData(), 2)) t->ExecutableTypes.push_back({r[0], r[1]});
  for (auto& r : Records(e::RegistryRuleData(), 3)) t->RegistryRules.push_back({r[0], r[1], r[2]});
  const auto marks = Records(e::RunOnceMarkData(), 1);
  // Only the first field of the first record is kept.
  if (!marks.empty()) t->RunOnceMark = marks.front()[0];
  return t;
}

}  // namespace

std::shared_ptr<const Tables> BuildTables(const std::vector<SignatureRow>& userMd5Rows,
                                          const std::vector<SignatureRow>& userKt9Rows,
                                          const std::vector<std::string>& trustedMd5) {
  auto t = EmbeddedTables();
  // User rows come after the embedded ones, so an embedded row keeps any checksum both share.
  for (const auto& r : userMd5Rows) t->MD5Signatures.Append(r);
  for (const auto& r : userKt9Rows) t->CRCSignatures.Append(r);
  t->TrustedMD5.insert(trustedMd5.begin(), trustedMd5.end());
  return t;
}

void LoadDatabases() {
  std::lock_guard lock(g_loadMutex);
  // A second call does nothing until UnloadDatabases clears the flag.
  if (g_loaded) return;
  // The user files go straight into the tables as they are read, in one
  // pass each: never held whole, whatever their size.
  auto t = EmbeddedTables();
  using mExternalDatabaseHandler::Database;
  for (const auto& [which, table] : {std::pair{Database::MD5, &t->MD5Signatures}, std::pair{Database::KT9, &t->CRCSignatures}}) {
    // An MD5 record takes at least 40 bytes of its file, a KT9 one 16: room
    // for that many rows at most. Beyond 1 GiB (most likely not records at
    // all) the table grows as records come.
    const auto bytes = static_cast<size_t>(
        std::clamp<int64_t>(mExternalDatabaseHandler::DatabaseFileSize(which), 0, int64_t{1} << 30));
    // Example: a 4000000-byte MD5.xvd reserves room for 100000 rows; that needs at least 200000
    // slots, so the index goes to 262144 and does not grow while the file loads.
    table->Reserve(bytes, which == Database::MD5 ? bytes / 40 : bytes / 16);
    mExternalDatabaseHandler::ForEachDatabaseRecord(
        which, [table = table](std::string_view checksum, std::string_view type, std::string_view name) {
          table->Append(checksum, type, name);
        });
  }
  for (auto& row : mExternalDatabaseHandler::ReadTrustedRows()) t->TrustedMD5.insert(std::move(row.Checksum));
  // The tables are published only when complete, and the flag is set afterwards, so a caller that
  // sees the flag set finds them stored.
  std::atomic_store(&g_tables, std::shared_ptr<const Tables>(std::move(t)));
  g_loaded = true;
}

bool DatabaseLoaded() { return g_loaded; }

std::shared_ptr<const Tables> Databases() {
  auto t = std::atomic_load(&g_tables);
  if (t) return t;
  // Before loading and after unloading, every caller gets the same empty Tables instead of null.
  static const auto empty = std::make_shared<const Tables>();
  return empty;
}

void TrustDigests(const std::vector<std::string>& digests) {
  std::lock_guard lock(g_loadMutex);
  // All the tables, checksum text included, are copied, so snapshots held by running scans stay
  // unchanged.
  auto next = std::make_shared<Tables>(*Databases());
  next->TrustedMD5.insert(digests.begin(), digests.end());
  std::atomic_store(&g_tables, std::shared_ptr<const Tables>(std::move(next)));
}

void UnloadDatabases() {
  std::lock_guard lock(g_loadMutex);
  // Holders of the old snapshot keep it until they release it.
  std::atomic_store(&g_tables, std::shared_ptr<const Tables>());
  g_loaded = false;
}

std::vector<NamedDetection> DetectionListRows(const Tables& tables) {
  auto shown = [](const std::string& name) {
    for (const char* prefix : {"VBX.", "VCX.", "BDX.", "W32."}) {
      // Each listed prefix has four characters, so substr(4) drops exactly the prefix;
      // rfind(prefix, 0) == 0 tests the start only. Example: "W32.Foo" is shown as "Foo".
      if (name.rfind(prefix, 0) == 0) return name.substr(4);
    }
    return name;
  };
  std::vector<NamedDetection> rows;
  for (const auto* table : {&tables.CRCSignatures, &tables.MD5Signatures}) {
    // Positions run from 1 to size(), duplicate rows included.
    for (size_t i = 1; i <= table->size(); ++i) {
      SignatureRow r = table->Row(i);
      rows.push_back({shown(r.ThreatName), std::move(r.ThreatType)});
    }
  }
  for (const auto& r : tables.EngineDetectionNames) rows.push_back({shown(r.ThreatName), r.ThreatType});
  return rows;
}

}  // namespace mInternalDatabase
