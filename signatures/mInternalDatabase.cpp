#include "signatures/mInternalDatabase.h"

#include <atomic>
#include <mutex>

#include "signatures/EmbeddedData.h"
#include "signatures/mExternalDatabaseHandler.h"

namespace mInternalDatabase {
namespace {

std::mutex g_loadMutex;
std::shared_ptr<const Tables> g_tables;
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
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    auto f = SplitRecord(line);
    if (f.size() >= fields) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

void SignatureTable::Append(SignatureRow row) {
  first_.emplace(row.Checksum, rows_.size() + 1);  // keeps an earlier position
  rows_.push_back(std::move(row));
}

std::optional<size_t> SignatureTable::FindChecksum(const std::string& key) const {
  const auto it = first_.find(key);
  if (it == first_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SplitRecord(std::string_view record) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t cut = record.find('|', start);
    fields.emplace_back(record.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) return fields;
    start = cut + 1;
  }
}

std::shared_ptr<const Tables> BuildTables(const std::vector<SignatureRow>& userMd5Rows,
                                          const std::vector<SignatureRow>& userKt9Rows,
                                          const std::vector<std::string>& trustedMd5) {
  namespace e = signatures;
  auto t = std::make_shared<Tables>();
  for (auto& r : Records(e::CrcSignatureData(), 3)) t->CRCSignatures.Append({r[0], r[1], r[2]});
  for (auto& r : Records(e::Md5SignatureData(), 3)) t->MD5Signatures.Append({r[0], r[1], r[2]});
  for (const auto& r : userMd5Rows) t->MD5Signatures.Append(r);
  for (const auto& r : userKt9Rows) t->CRCSignatures.Append(r);
  for (auto& r : Records(e::IconSignatureData(), 2)) t->IconSignatures.push_back({r[0], r[1]});
  for (auto& r : Records(e::StringSignatureData(), 4)) t->StringSignatures.push_back({r[0], r[1], r[2], r[3]});
  for (auto& r : Records(e::EngineNameData(), 2)) t->EngineDetectionNames.push_back({r[0], r[1]});
  for (auto& r : Records(e::ExecutableTypeData(), 2)) t->ExecutableTypes.push_back({r[0], r[1]});
  for (auto& r : Records(e::RegistryRuleData(), 3)) t->RegistryRules.push_back({r[0], r[1], r[2]});
  const auto marks = Records(e::RunOnceMarkData(), 1);
  if (!marks.empty()) t->RunOnceMark = marks.front()[0];
  t->TrustedMD5.insert(trustedMd5.begin(), trustedMd5.end());
  return t;
}

void LoadDatabases() {
  std::lock_guard lock(g_loadMutex);
  if (g_loaded) return;
  const auto md5 = mExternalDatabaseHandler::ReadDatabaseRows(mExternalDatabaseHandler::Database::MD5);
  const auto kt9 = mExternalDatabaseHandler::ReadDatabaseRows(mExternalDatabaseHandler::Database::KT9);
  std::vector<std::string> trusted;
  for (auto& row : mExternalDatabaseHandler::ReadTrustedRows()) trusted.push_back(std::move(row.Checksum));
  std::atomic_store(&g_tables, BuildTables(md5, kt9, trusted));
  g_loaded = true;
}

bool DatabaseLoaded() { return g_loaded; }

std::shared_ptr<const Tables> Databases() {
  auto t = std::atomic_load(&g_tables);
  if (t) return t;
  static const auto empty = std::make_shared<const Tables>();
  return empty;
}

void TrustDigests(const std::vector<std::string>& digests) {
  std::lock_guard lock(g_loadMutex);
  auto next = std::make_shared<Tables>(*Databases());
  next->TrustedMD5.insert(digests.begin(), digests.end());
  std::atomic_store(&g_tables, std::shared_ptr<const Tables>(std::move(next)));
}

void UnloadDatabases() {
  std::lock_guard lock(g_loadMutex);
  std::atomic_store(&g_tables, std::shared_ptr<const Tables>());
  g_loaded = false;
}

std::vector<NamedDetection> DetectionListRows(const Tables& tables) {
  auto shown = [](const std::string& name) {
    for (const char* prefix : {"VBX.", "VCX.", "BDX.", "W32."}) {
      if (name.rfind(prefix, 0) == 0) return name.substr(4);
    }
    return name;
  };
  std::vector<NamedDetection> rows;
  for (const auto* table : {&tables.CRCSignatures, &tables.MD5Signatures}) {
    for (const auto& r : table->rows()) rows.push_back({shown(r.ThreatName), r.ThreatType});
  }
  for (const auto& r : tables.EngineDetectionNames) rows.push_back({shown(r.ThreatName), r.ThreatType});
  return rows;
}

}  // namespace mInternalDatabase
