// The quarantine store: a file's content with its two halves swapped, behind
// a short header, in a container of the quarantine folder.
//
// Container layout (no length fields, padding or checksum):
//   ThreatCode 0x00 ThreatType 0x00 "DD/MM/YYYY, HH:MM" 0x00 SourceOrigin
//   0x00 0x00, then the file's bytes h+1 .. N-1, then its bytes 0 .. h,
//   where N is the file's size and h = floor(N / 2). Header texts are UTF-8.
// Container names: "YYMMDDHHMMSS" + a number 0..254 + ".qlm".
//
// Nothing is ever lost: a container is written under a temporary name in a
// private subfolder, flushed, and given its name only if no container has it
// (else another number is drawn); only then is the source deleted. A restore
// writes the whole destination under a temporary name beside it and deletes
// the container only after the destination is complete.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "services/Clock.h"
#include "services/Random.h"
#include "services/Status.h"

namespace mQuarantine {

struct QuarantineEntry {
  std::string ThreatCode;
  std::string ThreatType;
  std::string DateTime;
  std::string SourceOrigin;
  std::string QuarantinePath;
};

// The header must end within this many bytes to be read back.
inline constexpr size_t kHeaderWindow = 1024;

// The quarantine folder, ending with "/".
std::string QuarantineFolder();

// Creates the folder (owner-only) when missing and sets it hidden and system.
bool EnsureQuarantineFolder();

// "YYMMDDHHMMSS" + number + ".qlm" for a local time.
std::string ContainerName(const std::tm& local, int number);

// The header bytes for these texts at this local time.
std::string ContainerHeader(const std::string& threatCode, const std::string& threatType, const std::tm& local,
                            const std::string& sourcePath);

struct Outcome {
  services::Status status;
  std::string path;  // the container made, or the file restored
};

// Moves the file into a new container. A file of 10 bytes or less (or one
// that cannot be read) is left alone. A source that cannot be deleted after
// its container was made is a failure that still names the container.
Outcome QuarantineFile(const std::string& threatCode, const std::string& threatType, const std::string& filePath,
                       services::Clock& clock = services::SystemClock(), services::RandomSource& random = services::DefaultRandom());

// The header of a container; nothing when its first 1024 bytes hold no
// double NUL or it cannot be read.
std::optional<QuarantineEntry> ReadQuarantineHeader(const std::string& containerPath);

// The containers of the folder, in the file system's order.
std::vector<QuarantineEntry> ListQuarantine(const std::string& folder = QuarantineFolder());

// Puts the content back: at its source path (empty targetFolder) or into
// targetFolder under the source's file name. The source's folder is created
// when missing either way.
Outcome RestoreQuarantine(const std::string& containerPath, const std::string& targetFolder);

// The folder part of a path with a trailing "/", or empty without one.
std::string GetParentFolder(const std::string& path);

}  // namespace mQuarantine
