// The quarantine store: a file's content with its two halves swapped, behind
// a short header, in a container of the quarantine folder.
//
// Container layout (no length fields, padding or checksum):
//   ThreatCode 0x00 ThreatType 0x00 "DD/MM/YYYY, HH:MM" 0x00 SourceOrigin
//   0x00 0x00, then the file's bytes h+1 .. N-1, then its bytes 0 .. h,
//   where N is the file's size and h = floor(N / 2). Header texts are UTF-8.
//   The header, with its two closing NULs, must fit in the first 1024 bytes.
// Container names: "YYMMDDHHMMSS" + a number 0..254 + ".qlm".
// The file's mode, owner and modification time travel beside the bytes, in
// extended attributes of the container (kModeAttribute and the two after
// it); a container without them restores as mode 0600.
//
// Nothing is ever lost: a container is written under a temporary name in a
// private subfolder, flushed, read back and checked, and given its name only
// if no container has it (else another number is drawn); only then is the
// source deleted, and only if it is still the file that was copied. A restore
// writes the whole destination under a temporary name beside it and deletes
// the container only after the destination is complete. Sources and
// destinations are reached one folder at a time without following symbolic
// links.
#pragma once

#include <cstdint>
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

// Extended attributes of a container: the file's permission bits (octal),
// its owner ("uid:gid") and its modification time ("seconds.nanoseconds").
inline constexpr const char* kModeAttribute = "user.quelmav.mode";
inline constexpr const char* kOwnerAttribute = "user.quelmav.owner";
inline constexpr const char* kTimeAttribute = "user.quelmav.mtime";

// The threat texts of a file the user quarantines by hand.
inline constexpr const char* kByHandThreatCode = "Suspicious by USER";
inline constexpr const char* kByHandThreatType = "Suspected";

// The mode of a restored file whose container keeps no mode.
inline constexpr uint32_t kDefaultRestoreMode = 0600;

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
  // The container made, or the file restored; for a restore refused because
  // the destination exists (status Exists), that destination.
  std::string path;
};

// Moves the file into a new container, keeping its full path (a relative
// path is taken from the working folder) as the source. On any failure the
// file stays where it was and no container is left. Refused: a file of 10
// bytes or less or one that cannot be read, a path through a symbolic link,
// a header that would not fit in the first 1024 bytes (a path of about
// 1,000 bytes), a threat name or type holding a NUL or an empty type, a
// container that does not read back as written, and a file that changed
// (size, modification time or identity) while it was copied.
Outcome QuarantineFile(const std::string& threatCode, const std::string& threatType, const std::string& filePath,
                       services::Clock& clock = services::SystemClock(), services::RandomSource& random = services::DefaultRandom());

// The header of a container; nothing when its first 1024 bytes hold no
// double NUL or it cannot be read.
std::optional<QuarantineEntry> ReadQuarantineHeader(const std::string& containerPath);

// The containers of the folder, in the file system's order.
std::vector<QuarantineEntry> ListQuarantine(const std::string& folder = QuarantineFolder());

// Puts the content back: at its source path (empty targetFolder) or into
// targetFolder under the source's file name, with the mode, owner (when run
// as an administrator) and modification time kept in the container. The
// source's folder is created when missing either way; no folder on the way
// may be a symbolic link. An existing destination is replaced only with
// `replaceExisting`; otherwise the result is Exists and names it. On
// success the container is deleted; on failure it stays.
Outcome RestoreQuarantine(const std::string& containerPath, const std::string& targetFolder,
                          bool replaceExisting = false);

// Deletes a container for good.
services::Status DeleteQuarantine(const std::string& containerPath);

// The folder part of a path with a trailing "/", or empty without one.
std::string GetParentFolder(const std::string& path);

}  // namespace mQuarantine
