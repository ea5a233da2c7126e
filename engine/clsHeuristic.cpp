/*
 * Chooses a script rule by the path's ending: CMD, INI and BAT files are named by the earliest
 * listed keyword present, shortcuts need a leading "L" and wscript.exe, and VBScript needs one
 * keyword from each of three groups in one encoding. Icons are matched by fingerprint against the
 * icon rows.
 */
#include "engine/clsHeuristic.h"

#include <string_view>
#include <vector>

#include "engine/IconFingerprint.h"
#include "engine/StreamSearch.h"
#include "services/TextCase.h"
#include "signatures/mInternalDatabase.h"

namespace {

using namespace std::string_view_literals;

// Keyword order matters: the first listed keyword found gives the number in the detection name.
struct KeywordList {
  const char* extension;
  const char* prefix;
  std::vector<std::string_view> keywords;  // in lower case, by position
};

const KeywordList kLists[] = {
    {".cmd", "Heuristic.CMD(", {"del /f /q *"sv, "erase"sv}},
    {".ini", "Heuristic.INI(", {"persistmoniker=file:"sv}},
    {".bat", "Heuristic.BAT(", {"currentversion\\run"sv, "taskkill /f /im "sv, "@deltree/y "sv}},
};

const std::vector<std::string_view> kScriptObjects = {"wscript.scriptfullname"sv, "scripting.filesystemobject"sv,
                                                      "wscript.shell"sv};
const std::vector<std::string_view> kFileOperations = {".getfile"sv, ".move"sv, ".delete"sv, ".createtextfile"sv,
                                                       ".copy"sv};
const std::vector<std::string_view> kPersistenceTargets = {"autorun.inf"sv, "currentversion\\run"sv,
                                                           "winlogon\\userinit"sv};

// The first keyword, in position order, that occurs in the file.
bool ListRule(const engine::ScanTarget& file, const KeywordList& list, std::string* name) {
  // The result has one flag per keyword, in list order; the callback reads only the first flag,
  // which alone settles the result.
  const auto found = engine::FindInWholeFile(file.bytes(), list.keywords, true,
                                              [](const std::vector<bool>& f) { return f[0]; });
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i]) {
      *name = list.prefix + std::to_string(i + 1) + ")";
      return true;
    }
  }
  return false;
}

// A keyword as a UTF-16 little-endian file reads one byte a character.
std::string Wide(std::string_view keyword) {
  // This works only for ASCII keywords: "ab" becomes a, 0, b, 0.
  std::string wide;
  for (char c : keyword) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

// One object, one file operation and one persistence target, all in the
// wide form (A) or all as written (B).
bool VbsRule(const engine::ScanTarget& file, std::string* name) {
  const std::vector<const std::vector<std::string_view>*> groups = {&kScriptObjects, &kFileOperations,
                                                                    &kPersistenceTargets};
  std::vector<std::string> wide;
  std::vector<std::string_view> patterns;
  std::vector<size_t> groupOf;
  // This vector is filled completely before patterns takes views into it; growing it afterwards
  // could move the strings those views point at.
  for (size_t g = 0; g < groups.size(); ++g) {
    for (auto k : *groups[g]) wide.push_back(Wide(k));
  }
  size_t w = 0;
  for (size_t form = 0; form < 2; ++form) {
    for (size_t g = 0; g < groups.size(); ++g) {
      for (auto k : *groups[g]) {
        patterns.push_back(form == 0 ? std::string_view(wide[w++]) : k);
        // Pattern i belongs to group form*3+g: the 11 keywords come first wide (groups 0..2), then
        // as written (3..5), so "wscript.shell" as written is group 3.
        groupOf.push_back(form * groups.size() + g);
      }
    }
  }
  // Each form is satisfied when all three of its groups have a keyword.
  auto formFound = [&](const std::vector<bool>& found, size_t form) {
    for (size_t g = 0; g < groups.size(); ++g) {
      bool any = false;
      for (size_t i = 0; i < found.size(); ++i) any = any || (found[i] && groupOf[i] == form * groups.size() + g);
      if (!any) return false;
    }
    return true;
  };
  // The callback tests only form A; form B is judged on whatever flags the search returns.
  const auto found = engine::FindInWholeFile(file.bytes(), patterns, true,
                                              [&](const std::vector<bool>& f) { return formFound(f, 0); });
  if (formFound(found, 0)) {
    *name = "Heuristic.VBS(A)";
    return true;
  }
  if (formFound(found, 1)) {
    *name = "Heuristic.VBS(B)";
    return true;
  }
  return false;
}

}  // namespace

bool clsHeuristic::IsHeuristicSCRIPT(const engine::ScanTarget& file, std::string* name) {
  // A file of size zero or less matches nothing.
  if (file.bytes().Size() <= 0) return false;
  const std::string& path = file.path();
  // Paths shorter than four characters are compared whole; "X.BAT" ends in ".bat".
  const std::string ending = services::AsciiLower(path.size() >= 4 ? path.substr(path.size() - 4) : path);
  for (const KeywordList& list : kLists) {
    // A listed ending decides alone: that file gets no other rule.
    if (ending == list.extension) return ListRule(file, list, name);
  }
  if (ending == ".lnk") {
    // A shortcut must start with "L" and hold "wscript.exe" somewhere.
    if (!file.bytes().StartsWith("L")) return false;
    if (!engine::FindInWholeFile(file.bytes(), {"wscript.exe"sv}, true)[0]) return false;
    *name = "Heuristic.LNK";
    return true;
  }
  if (ending == ".vbs") return VbsRule(file, name);
  return false;
}

bool clsHeuristic::IsSuspectedICON(const engine::ScanTarget& file, const mInternalDatabase::Tables& tables,
                                   std::string* name) {
  const std::string fingerprint = engine::IconFingerprint(file.bytes());
  // An empty fingerprint is never looked up, so it cannot match an empty checksum row.
  if (fingerprint.empty()) return false;
  for (const auto& row : tables.IconSignatures) {
    if (row.IconChecksum == fingerprint) {
      *name = "Heuristic.RES(" + row.IconSerial + ")";
      return true;
    }
  }
  return false;
}
