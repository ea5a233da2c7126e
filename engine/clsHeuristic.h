// The script and icon heuristics. A match names the detection in `name`
// ("Heuristic.BAT(2)", "Heuristic.VBS(A)", "Heuristic.LNK", "Heuristic.RES(017)").
#pragma once

#include <string>

#include "engine/ScanTarget.h"
#include "signatures/mInternalDatabase.h"

class clsHeuristic {
 public:
  // Command scripts, batch, INI, shortcut and VBScript files (chosen by the
  // path's last four characters) checked for the commands and objects that
  // malicious scripts of that kind use. Streams the file.
  static bool IsHeuristicSCRIPT(const engine::ScanTarget& file, std::string* name);

  // The fingerprint of the executable's first icon found in the icon table.
  static bool IsSuspectedICON(const engine::ScanTarget& file, const mInternalDatabase::Tables& tables,
                              std::string* name);
};
