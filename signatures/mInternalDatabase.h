// The signature tables: fixed knowledge built once per process from the
// embedded data, with the user signature files merged into the two checksum
// tables after the internal rows.
//
// Tables are read-only once loaded and may be read from any thread. Positions
// count from 1 in table order; the first matching row wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mInternalDatabase {

struct SignatureRow {
  std::string Checksum;
  std::string ThreatType;
  std::string ThreatName;
};

struct StringSignature {
  std::string ThreatName;
  std::string Pattern1;
  std::string Pattern2;
  std::string ThreatType;
};

struct IconSignature {
  std::string IconChecksum;
  std::string IconSerial;
};

struct RegistryRule {
  std::string RuleKind;
  std::string ValuePath;
  std::string RuleValue;
};

struct NamedDetection {
  std::string ThreatName;
  std::string ThreatType;
};

struct ExecutableType {
  std::string Extension;
  std::string Description;
};

// A checksum table with an index that keeps "first row wins". Rows are kept
// compactly (their three fields in one text, an offset each, and an index of
// row numbers), so millions of user rows cost little more than their bytes.
class SignatureTable {
 public:
  void Append(const SignatureRow& row) { Append(row.Checksum, row.ThreatType, row.ThreatName); }
  void Append(std::string_view checksum, std::string_view type, std::string_view name);
  size_t size() const { return starts_.size() - 1; }
  // Room for `textBytes` more bytes of fields and `rows` more rows, so a
  // large file is loaded without the copies that growing would make.
  void Reserve(size_t textBytes, size_t rows);
  // The row at a 1-based position (1..size()).
  SignatureRow Row(size_t position) const;
  // The first 1-based position whose Checksum equals `key` exactly.
  std::optional<size_t> FindChecksum(std::string_view key) const;

 private:
  std::string_view Field(size_t row, int field) const;
  std::string_view ChecksumOf(size_t row) const { return Field(row, 0); }
  void Grow();
  void Rehash(size_t slots);

  std::string text_;                    // "checksum|type|name" of each row, back to back
  std::vector<uint64_t> starts_{0};     // where each row begins, and the end
  std::vector<uint32_t> slots_;         // open addressing: 0 free, else row + 1
  size_t indexed_ = 0;                  // distinct checksums in slots_
};

struct Tables {
  SignatureTable CRCSignatures;
  SignatureTable MD5Signatures;
  std::vector<StringSignature> StringSignatures;
  std::vector<IconSignature> IconSignatures;
  std::vector<RegistryRule> RegistryRules;
  std::vector<NamedDetection> EngineDetectionNames;
  std::vector<ExecutableType> ExecutableTypes;
  // The address the RunOnce family carries near its end (23 ASCII bytes).
  std::string RunOnceMark;
  // MD5 digests of the files the user trusts (Trusted.xvd): never reported.
  std::unordered_set<std::string> TrustedMD5;
};

// Splits one record at every "|"; fields are kept as they stand.
std::vector<std::string> SplitRecord(std::string_view record);

// Builds the tables from the embedded data and the given user rows and
// trusted digests.
std::shared_ptr<const Tables> BuildTables(const std::vector<SignatureRow>& userMd5Rows,
                                          const std::vector<SignatureRow>& userKt9Rows,
                                          const std::vector<std::string>& trustedMd5 = {});

// Builds the tables once per process, reading MD5.xvd, KT9.xvd and
// Trusted.xvd.
void LoadDatabases();
bool DatabaseLoaded();

// The loaded tables (empty tables before LoadDatabases). The snapshot stays
// valid while held.
std::shared_ptr<const Tables> Databases();

// Adds MD5 digests to the trusted list of the loaded tables (a new snapshot;
// scans holding the old one finish with it). Files the user trusts while
// the program runs are passed over from the next scan on.
void TrustDigests(const std::vector<std::string>& digests);

// Forgets the loaded tables so the next LoadDatabases reads the user files
// again (tests, after changing the state root).
void UnloadDatabases();

// The detection list: every CRC row, every MD5 row, then the rule-made
// detections; "VBX.", "VCX.", "BDX." and "W32." are dropped from the front
// of names.
std::vector<NamedDetection> DetectionListRows(const Tables& tables);

}  // namespace mInternalDatabase
