// A fresh QUELMAV_HOME for one test: all state (registry store, program data,
// quarantine) lives in a temporary folder that is removed afterwards.
#pragma once

#include <string>

namespace quelm::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // The folder, ending with "/".
  const std::string& path() const { return path_; }
  // Writes a file below the folder (parents created) and returns its path.
  std::string WriteFile(const std::string& relative, const std::string& bytes) const;
  // Creates a folder below the folder and returns its path (no trailing "/").
  std::string MakeFolder(const std::string& relative) const;

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);

}  // namespace quelm::test
