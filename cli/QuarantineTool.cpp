/*
 * Dispatches the command word in args[0] to List, Add, Restore or Delete. args keeps the command
 * word, so args[1] is always the first operand. Restore and Delete first pass their container
 * through ResolveContainer, which accepts only a file directly inside the quarantine folder that
 * has a readable quarantine header. Every line written runs the outside text through Printable or
 * EchoedLine.
 */
#include "cli/QuarantineTool.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "cli/Printable.h"
#include "fs/mFileFolder.h"
#include "fs/mUnicode.h"
#include "quarantine/mQuarantine.h"
#include "services/Utf16.h"

namespace cli {
namespace {

constexpr const char* kUsage =
    "Usage: quelmav-quarantine COMMAND ...\n"
    "  quelmav-quarantine list [--json]                    the quarantined files\n"
    "  quelmav-quarantine add FILE                         quarantine a file by hand\n"
    "  quelmav-quarantine restore CONTAINER [--to FOLDER] [--replace]\n"
    "                                                      put a file back (at its place, or into FOLDER);\n"
    "                                                      an existing file is replaced only with --replace\n"
    "  quelmav-quarantine delete CONTAINER                 delete a quarantined file for good\n"
    "CONTAINER is a container's name (as list shows it) or its path.\n"
    "QUELMAV_HOME, when set, names the folder that holds all state.\n";

int Usage(std::ostream& err, const std::string& why) {
  // why can contain a user's argument, such as an unknown command, so it is echoed in shortened,
  // printable form.
  err << "quelmav-quarantine: " << EchoedLine(why) << "\n" << kUsage;
  return 2;
}

// The container's path, when it names a file of the quarantine folder.
bool ResolveContainer(const std::string& given, std::string* path, std::string* why) {
  // A bare name without a separator is joined to the folder. A path must have a folder part equal
  // to the quarantine folder as text, so a file in a subfolder, or one reached through a
  // differently spelled path, is refused.
  const std::string folder = mQuarantine::QuarantineFolder();
  *path = given.find(mFileFolder::kSeparator) == std::string::npos ? folder + given : given;
  if (mFileFolder::GetFolderPart(*path) != folder) {
    *why = given + " is not in the quarantine folder " + folder;
    return false;
  }
  // Existence is checked first, so the header is read only from a file that is there.
  if (!mUnicode::FileExists(*path) || !mQuarantine::ReadQuarantineHeader(*path)) {
    *why = given + " is not a quarantine container";
    return false;
  }
  return true;
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Accepts exactly "list" or "list --json".
  if (args.size() > 2 || (args.size() == 2 && args[1] != "--json")) return Usage(err, "list takes only --json");
  const bool json = args.size() == 2;
  for (const auto& e : mQuarantine::ListQuarantine()) {
    const std::string name = mFileFolder::GetFileNamePart(e.QuarantinePath);
    if (json) {
      nlohmann::ordered_json j = {{"container", name},     {"threat", e.ThreatCode}, {"type", e.ThreatType},
                                  {"date", e.DateTime},    {"source", e.SourceOrigin}};
      // The source's raw bytes when it is not UTF-8 (shown with U+FFFD).
      if (!services::IsValidUtf8(e.SourceOrigin)) j["source_bytes"] = Base64(e.SourceOrigin);
      // Invalid UTF-8 becomes U+FFFD instead of making dump throw; source_bytes still carries the
      // exact bytes.
      out << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    } else {
      // Each field is escaped separately, so a control character in a threat name or source path
      // cannot drive the terminal.
      out << Printable(name) << "  " << Printable(e.ThreatCode) << " [" << Printable(e.ThreatType) << "]  "
          << Printable(e.DateTime) << "  " << Printable(e.SourceOrigin) << "\n";
    }
  }
  return 0;
}

int Add(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) return Usage(err, "add takes one file");
  if (!mUnicode::FileExists(args[1])) {
    err << "quelmav-quarantine: " << EchoedLine(args[1]) << ": no such file\n";
    return 1;
  }
  // A hand-added file is recorded with the fixed by-hand threat code and type.
  const auto r = mQuarantine::QuarantineFile(mQuarantine::kByHandThreatCode, mQuarantine::kByHandThreatType, args[1]);
  if (!r.status.ok()) {
    err << "quelmav-quarantine: " << EchoedLine(args[1]) << " was not quarantined: " << Printable(r.status.message())
        << "\n";
    return 1;
  }
  out << "Quarantined " << Printable(args[1]) << " as " << mFileFolder::GetFileNamePart(r.path) << "\n";
  return 0;
}

int Restore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string target;
  bool replace = false, hasTarget = false;
  // Options start after the container. Each option is accepted once, and "--to" needs a following
  // folder. Example: "restore c --to /tmp --replace" is accepted; "--replace --replace" or a
  // trailing "--to" is a usage error.
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--replace" && !replace) {
      replace = true;
    } else if (args[i] == "--to" && !hasTarget && i + 1 < args.size()) {
      hasTarget = true;
      target = args[++i];
    } else {
      return Usage(err, "restore takes a container and optionally --to FOLDER and --replace");
    }
  }
  // With no container the loop never runs, so a bare "restore" is caught here.
  if (args.size() < 2) return Usage(err, "restore takes a container and optionally --to FOLDER and --replace");
  // The target folder is checked before the container is resolved.
  if (hasTarget && !mUnicode::FolderExists(target)) {
    err << "quelmav-quarantine: " << EchoedLine(target) << ": no such folder\n";
    return 1;
  }
  std::string path, why;
  if (!ResolveContainer(args[1], &path, &why)) {
    err << "quelmav-quarantine: " << Printable(why) << "\n";
    return 1;
  }
  const auto r = mQuarantine::RestoreQuarantine(path, target, replace);
  // An Exists status that carries a path names the file in the way and points to --replace. Every
  // other failure prints the status message.
  if (r.status.code() == services::Status::Code::Exists && !r.path.empty()) {
    err << "quelmav-quarantine: " << EchoedLine(args[1]) << " was not restored: " << Printable(r.path)
        << " already exists (--replace replaces it)\n";
    return 1;
  }
  if (!r.status.ok()) {
    err << "quelmav-quarantine: " << EchoedLine(args[1]) << " was not restored: " << Printable(r.status.message())
        << "\n";
    return 1;
  }
  out << "Restored " << Printable(r.path) << "\n";
  return 0;
}

int Delete(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Delete takes exactly one container.
  if (args.size() != 2) return Usage(err, "delete takes one container");
  std::string path, why;
  if (!ResolveContainer(args[1], &path, &why)) {
    err << "quelmav-quarantine: " << Printable(why) << "\n";
    return 1;
  }
  if (const services::Status s = mQuarantine::DeleteQuarantine(path); !s.ok()) {
    err << "quelmav-quarantine: " << EchoedLine(args[1]) << " could not be deleted: " << Printable(s.message())
        << "\n";
    return 1;
  }
  // Reports the container as given, not its resolved path.
  out << "Deleted " << Printable(args[1]) << "\n";
  return 0;
}

}  // namespace

int RunQuarantineTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // An empty args is a usage error, and help is recognized only as the first argument.
  if (args.empty()) return Usage(err, "a command is needed");
  if (args[0] == "-h" || args[0] == "--help") {
    out << kUsage;
    return 0;
  }
  if (args[0] == "list") return List(args, out, err);
  if (args[0] == "add") return Add(args, out, err);
  if (args[0] == "restore") return Restore(args, out, err);
  if (args[0] == "delete") return Delete(args, out, err);
  return Usage(err, "unknown command " + args[0]);
}

}  // namespace cli
