/*
 * Classifies PE files by the flags and sizes of their last section, and confirms a family with a
 * pattern check from mExpressEngine before reporting a name and a type. DeepScanPE picks one rule
 * group from the last section: Characteristics equal to kCodeExecReadWrite, or equal virtual and
 * raw sizes, or else sizes that differ, split by their flags. When the chosen group finds nothing,
 * the catch-all group in AnyFileRules runs.
 */
#include "engine/DeepScan.h"

#include "engine/PeFormat.h"
#include "engine/mExpressEngine.h"
#include "engine/mPE.h"
#include "services/TextCase.h"
#include "signatures/mInternalDatabase.h"

namespace mEngine {
namespace {

using engine::ScanTarget;

namespace x = mExpressEngine;
using mPE::PeHeaders;
using mPE::SectionHeader;

struct Rule {
  const char* name;
  const char* type;
};

// Writes both outputs and returns true, so a rule can report its match in a single return
// statement.
bool Set(const Rule& rule, std::string* name, std::string* type) {
  *name = rule.name;
  *type = rule.type;
  return true;
}

// (a) Code sections that are executable, readable and writable.
bool CodeSectionRules(const ScanTarget& file, const PeHeaders& h, const SectionHeader& last, std::string* name,
                      std::string* type) {
  // With more than two sections, index 1 is neither the first section nor the last one.
  if (h.Sections.size() > 2) {
    const std::string n2 = services::AsciiLower(mPE::ReducedSectionName(h.Sections[1].Name));
    std::string n3 = services::AsciiLower(mPE::ReducedSectionName(last.Name));
    // The first character of the last name is dropped before the search, so a last section "xdata"
    // matches a second section "data". An empty remainder is found in any string, so the size test
    // alone then decides.
    if (!n3.empty()) n3.erase(0, 1);
    if (n2.find(n3) != std::string::npos && last.VirtualSize == last.SizeOfRawData) {
      return Set({"Sality.AA", "Infected"}, name, type);
    }
  }
  if (x::IsSality(file)) return Set({"Sality", "Infected"}, name, type);
  return false;
}

// (c) Sizes that differ, by the section's flags.
bool ResizedSectionRules(const ScanTarget& file, const PeHeaders& h, const SectionHeader& last, std::string* name,
                         std::string* type) {
  const uint32_t vs = last.VirtualSize, rs = last.SizeOfRawData;
  // The flags are compared for equality, so a section with one extra bit goes to default and on to
  // the catch-all rules.
  switch (last.Characteristics) {
    case mPE::kDataSharedRead:
      if (x::IsKSpoold(file)) return Set({"KSpoold", "Infected"}, name, type);
      break;
    case mPE::kDataReadWrite:
      if (x::IsSpygen(file)) return Set({"Spygen", "Worm"}, name, type);
      if (x::IsVundo(file)) return Set({"Vundo", "Worm"}, name, type);
      // The cheap size tests come first, so the pattern check runs only when they pass.
      if (vs == 0x1000 && rs == 0x600 && x::IsKerbrose(file)) return Set({"Kerbrose", "Trojan"}, name, type);
      if (vs == 0x1000 && rs == 0x600 && h.File.TimeDateStamp == 0x2A425E19 && x::IsJPSGen(file)) {
        return Set({"JPS.Gen", "Worm"}, name, type);
      }
      break;
    // A last section with no flags at all.
    case 0:
      if (x::IsPolyDropper(file)) return Set({"VBX.PolyDropper", "Virus"}, name, type);
      break;
    case mPE::kCodeDataExecReadWrite:
      // These three rules test only header words and run no byte-pattern check.
      if (h.Dos.WordAt(0x20) == 0x2020 && h.CheckSum == 0) return Set({"Virut.Z", "Infected"}, name, type);
      if (h.Dos.WordAt(0x1C) == 0xDC39 && h.Dos.WordAt(0x1E) == 0x1FCC) {
        return Set({"Virut.Gen", "Infected"}, name, type);
      }
      if (h.File.TimeDateStamp == 0xA0A0A0A0) return Set({"Virut.X", "Infected"}, name, type);
      break;
    case mPE::kDataRead:
      if (x::IsTwoFish(file)) return Set({"TwoFish", "Worm"}, name, type);
      if (rs == 0 && x::IsMagania(file)) return Set({"Magania", "Worm"}, name, type);
      break;
    default:
      break;
  }
  return false;
}

// (d) Any PE file that no earlier line matched.
bool AnyFileRules(const ScanTarget& file, const SectionHeader& last, std::string* name, std::string* type) {
  if (x::IsAlmanaheB(file)) return Set({"Almanahe.B", "Infected"}, name, type);
  if (x::IsVirutD(file)) return Set({"Virut.D", "Infected"}, name, type);
  if (x::IsMabezat(file)) return Set({"Mabezat", "Infected"}, name, type);
  if (x::IsKrunchy(file)) return Set({"Krunchy", "Worm"}, name, type);
  // Runs after every family check, so a name with an odd byte is reported as suspected only when
  // no family matched.
  if (HasOddSectionName(last.Name)) return Set({"Heuristic.PE(A)", "Suspected"}, name, type);
  return false;
}

}  // namespace

bool DeepScanPE(const ScanTarget& file, const mInternalDatabase::Tables& tables, std::string* name,
                std::string* type) {
  // Headers that fail to parse, or that list no sections, end the scan before any rule runs.
  const auto h = mPE::ReadHeaders(file.bytes());
  if (!h || h->Sections.empty()) return false;
  const SectionHeader& last = h->Sections.back();
  if (last.Characteristics == mPE::kCodeExecReadWrite) {
    if (CodeSectionRules(file, *h, last, name, type)) return true;
  } else if (last.VirtualSize == last.SizeOfRawData) {
    if (x::IsRunOnce(file, tables.RunOnceMark)) return Set({"RunOnce", "Infected"}, name, type);
  } else if (ResizedSectionRules(file, *h, last, name, type)) {
    return true;
  }
  return AnyFileRules(file, last, name, type);
}

// The whole Characteristics word must match, so any flag added or missing gives false.
bool HasStrippedImageFlags(const fs::ByteSource& file) {
  const auto h = mPE::ReadFileHeaders(file);
  return h && h->File.Characteristics == mPE::kStrippedImageFlags;
}

bool HasOddSectionName(const std::string& name) {
  // Only the first kSectionNameSize bytes count. A tab (9) or a byte 0x80 among them makes the
  // name odd, and anything after them is ignored.
  for (size_t i = 0; i < name.size() && i < mPE::kSectionNameSize; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (!(c == 0 || c == 18 || (c >= 32 && c <= 126))) return true;
  }
  return false;
}

}  // namespace mEngine
