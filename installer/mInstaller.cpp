/*
 * Performs the install, upgrade and uninstall operations and builds the files and texts they
 * write. InstallProgram and UninstallProgram first refuse a package-owned installation or a
 * non-administrator. They then change the registry, copy programs through CopyFileChunked and add
 * or remove the desktop integration, collecting notices in an Outcome. Uninstall ends with a
 * removal copy, whose "/f" run calls FinishUninstall to delete the installed programs. Paths and
 * entry texts are recomputed on each call, so removal compares files against the same content that
 * install wrote.
 */
#include "installer/mInstaller.h"

#include <algorithm>
#include <iterator>

#include "fs/mFileFolder.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "installer/InstallerIcons.h"
#include "platform/FileSystem.h"
#include "platform/Links.h"
#include "platform/StateRoot.h"
#include "platform/SystemInfo.h"
#include "process/mProcessLib.h"
#include "registry/mRegistry.h"
#include "services/MessagePump.h"
#include "settings/Settings.h"

namespace mInstaller {
namespace {

constexpr const char* kAdministratorText =
    "\r\n\r\nYour current account doesn't has administrator rights.\r\nPlease change your account to administrator!";
constexpr const char* kRemovalCopyName = "Uninstall";

bool Exists(const std::string& path) { return platform::StatPath(path, /*followLinks=*/false).exists; }

std::string Companion(const std::string& folder, const char* name) { return mFileFolder::AddBackslash(folder) + name; }

// Writes `bytes` to `path` (mode 0644), creating its folders (0755).
void WriteDataFile(const std::string& path, const std::string& bytes) {
  // The parent folder is created first so that ReplaceFileContents has somewhere to write.
  platform::EnsureFolder(mFileFolder::GetFolderPart(path), 0755);
  platform::ReplaceFileContents(path, bytes, 0644);
}

// Removes `path` only when it holds exactly what install writes there, so a
// file that someone else put in its place, or changed, stays.
void RemoveDataFile(const std::string& path, const std::string& bytes) {
  const platform::FileStatus st = platform::StatPath(path, /*followLinks=*/false);
  // A path that is not a regular file, or whose size differs, is left without reading its content.
  if (!st.isRegular || st.size != static_cast<int64_t>(bytes.size())) return;
  if (mUnicode::ReadFileHead(path, 0) == bytes) platform::RemoveFile(path);
}

void WriteAutostartEntry() {
  platform::EnsureFolder(platform::AutostartFolder(), 0755);
  // The entry text embeds GuardCommand, so it depends on InstallFolder at the time of the call.
  WriteDataFile(AutostartEntryPath(), AutostartEntryText());
}

// The menu entry, the icon and the command links. A link is made only where
// the command folder has no entry of that name yet.
void AddDesktopIntegration() {
  WriteDataFile(DesktopEntryPath(), DesktopEntryText());
  for (const IconFile& icon : IconFiles()) WriteDataFile(platform::IconThemeFolder() + icon.relativePath, icon.bytes);
  platform::EnsureFolder(platform::CommandFolder(), 0755);
  const std::string folder = InstallFolder();
  std::vector<std::string> programs = {kInstalledExeName};
  // The installed program comes first, then the four companions. RemoveDesktopIntegration and
  // FinishUninstall build the same list, so each of them covers the same names.
  programs.insert(programs.end(), std::begin(kCompanionPrograms), std::end(kCompanionPrograms));
  for (const std::string& name : programs) {
    const std::string target = Companion(folder, name.c_str());
    // A companion that was not copied beside the program gets no link.
    if (!mUnicode::FileExists(target)) continue;
    const std::string link = platform::CommandFolder() + name;
    // A link that already points at this target is left as it is, so repeated installs do not
    // recreate it.
    if (platform::SymbolicLinkTarget(link) == target) continue;
    platform::CreateSymbolicLink(target, link);
  }
}

// The links are removed only while they still point into the install folder.
void RemoveDesktopIntegration() {
  RemoveDataFile(DesktopEntryPath(), DesktopEntryText());
  for (const IconFile& icon : IconFiles()) RemoveDataFile(platform::IconThemeFolder() + icon.relativePath, icon.bytes);
  std::vector<std::string> programs = {kInstalledExeName};
  programs.insert(programs.end(), std::begin(kCompanionPrograms), std::end(kCompanionPrograms));
  for (const std::string& name : programs) {
    const std::string link = platform::CommandFolder() + name;
    // The target is compared with the current install path, so a link pointing anywhere else
    // stays.
    if (platform::SymbolicLinkTarget(link) == Companion(InstallFolder(), name.c_str())) platform::RemoveFile(link);
  }
}

void WriteStartupFlag() { mRegistry::WriteDWORD(settings::kSettingsHive, settings::SettingsKey, kStartupFlagName, 1); }

void WriteRunEntry() {
  // Stored with its terminating zero, as REG_SZ data is: a text stored
  // without one reads back padded with spaces.
  mRegistry::WriteString(mRegistry::HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, InstalledExe() + " /g" + '\0');
  WriteAutostartEntry();
}

// The package manager owns a packaged installation: only it changes one.
std::optional<Notice> OwnedByPackage(bool removing) {
  // An empty result lets the caller go on; only a package marker stops the operation.
  if (!InstalledByPackage()) return std::nullopt;
  const std::string how = removing ? "Remove it with the package manager (for example: sudo apt remove quelmav)."
                                   : "Upgrade it with the package manager (for example: sudo apt install "
                                     "--only-upgrade quelmav).";
  return Notice{"Quelm Antivirus was installed by the system's package manager.\r\n" + how, "Confirmation",
                services::MessageIcon::Information};
}

std::optional<Notice> NotAdministrator(const char* failed) {
  // A notice is always returned; the optional type only lets it pass through Add.
  return Notice{std::string(failed) + kAdministratorText, "Confirmation", services::MessageIcon::Information};
}

Notice Blocked(const char* what) {
  return Notice{std::string("Quelm Antivirus failed ") + what + " itself!\r\nAccess was blocked.", "Confirmation",
                services::MessageIcon::Critical};
}

void Add(std::vector<Notice>& notices, std::optional<Notice> notice) {
  // Empty optionals are skipped, so notices keep the order of the steps that produced them.
  if (notice) notices.push_back(std::move(*notice));
}

}  // namespace

const char* InstallModeText(InstallMode mode) {
  switch (mode) {
    case InstallMode::Install: return "Install";
    case InstallMode::Upgrade: return "Upgrade";
    case InstallMode::Remove: return "Remove";
  }
  // Reached only for a value outside the three enumerators, as after a cast.
  return "";
}

std::string InstallFolder() {
  return mFileFolder::AddBackslash(mFileFolder::GetSpecialFolder(mFileFolder::CSIDL_PROGRAM_FILES)) +
         kInstallFolderName;
}

std::string InstalledExe() { return Companion(InstallFolder(), kInstalledExeName); }

bool InstalledByPackage() { return mUnicode::FileExists(platform::PackageMarkerFile()); }

bool IsInstalled() {
  if (InstalledByPackage()) return true;
  if (!mUnicode::FileExists(InstalledExe())) return false;
  // A copied program is not enough: the settings key written at install must also be present.
  return mRegistry::KeyExists(settings::kSettingsHive, settings::SettingsKey);
}

InstallContext CurrentContext(const std::string& ownChecksum) {
  return InstallContext{platform::OwnExecutablePath(), ownChecksum, platform::IsAdministrator()};
}

std::optional<Notice> CopyFileChunked(const std::string& source, const std::string& destination,
                                      const std::string& ownChecksum) {
  if (!mUnicode::FileExists(source)) {
    return Notice{"Cannot read the source file!\r\nThe source path is inaccessible", "Error",
                  services::MessageIcon::Critical};
  }
  const Notice blocked{"Cannot overwrite the destination file!\r\nAccess was blocked.", "Error",
                       services::MessageIcon::Critical};
  if (Exists(destination)) {
    // Deleting the source itself would lose the only copy.
    if (platform::File::OpenForRead(destination).Identify().SameFile(platform::File::OpenForRead(source).Identify())) {
      return blocked;
    }
    // Processes running the destination are ended and the file is deleted; after one message pump
    // the path is checked again, and a path that survives gives the blocked notice.
    mProcessLib::KillProcessesByPath(destination, /*force=*/true, ownChecksum);
    mUnicode::DeleteFileForced(destination);
    services::PumpMessages(1);
    if (Exists(destination)) return blocked;
  }
  platform::File in = platform::File::OpenForRead(source);
  if (!in.IsOpen()) return std::nullopt;
  platform::File out = platform::File::CreateNew(destination, 0755);
  // An open failure returns no notice; callers find out by checking whether the destination exists
  // afterwards.
  if (!out.IsOpen()) return std::nullopt;
  const int64_t size = in.Size();
  // For a 70000-byte file the chunks are 31744, 31744 and 6512 bytes. An empty source gives an
  // empty buffer, skips the loop and leaves an empty new file.
  std::string buffer(static_cast<size_t>(std::min(size, kCopyChunkSize)), '\0');
  for (int64_t done = 0; done < size;) {
    const int64_t n = std::min(kCopyChunkSize, size - done);
    // A short read or failed write stops the loop and keeps what was written so far, and still no
    // notice is returned.
    if (in.ReadAt(done, buffer.data(), static_cast<size_t>(n)) != n) break;
    if (!out.WriteAll(buffer.data(), static_cast<size_t>(n))) break;
    done += n;
    // Messages are pumped between chunks but not after the last one.
    if (done < size) services::PumpMessages(1);
  }
  return std::nullopt;
}

void RemoveRunEntry() {
  mRegistry::DeleteValue(mRegistry::HKEY_LOCAL_MACHINE, kRunKey, kRunValueName);
  // The autostart file is deleted only while it still holds AutostartEntryText.
  RemoveDataFile(AutostartEntryPath(), AutostartEntryText());
}

Outcome InstallProgram(InstallMode mode, const InstallContext& context) {
  const bool upgrade = mode == InstallMode::Upgrade;
  Outcome outcome;
  if (auto refused = OwnedByPackage(/*removing=*/false)) {
    outcome.notices.push_back(*refused);
    return outcome;
  }
  if (!context.administrator) {
    Add(outcome.notices, NotAdministrator(upgrade ? "Upgrade Failed!" : "Install Failed!"));
    return outcome;
  }
  const std::string folder = InstallFolder();
  // Only a fresh install creates the folder; an upgrade copies into the folder that already
  // exists.
  if (!upgrade && !mUnicode::FolderExists(folder)) platform::EnsureFolder(folder, 0755);
  RemoveRunEntry();
  // These deletions happen before the copy, so a copy that then fails leaves neither the Run value
  // nor the settings key.
  mRegistry::DeleteKey(settings::kSettingsHive, settings::SettingsKey);
  Add(outcome.notices, CopyFileChunked(context.ownExecutable, InstalledExe(), context.ownChecksum));
  // Success is judged by the installed file existing, not by the notice from the copy.
  if (!mUnicode::FileExists(InstalledExe())) {
    outcome.notices.push_back(Blocked(upgrade ? "upgrading" : "installing"));
    return outcome;
  }
  // The command-line programs travel with the program when they sit beside it.
  const std::string from = mFileFolder::GetFolderPart(context.ownExecutable);
  for (const char* name : kCompanionPrograms) {
    if (mUnicode::FileExists(from + name)) {
      // A companion copy that fails adds at most a notice and does not stop the install.
      Add(outcome.notices, CopyFileChunked(from + name, Companion(folder, name), context.ownChecksum));
    }
  }
  if (upgrade) {
    WriteRunEntry();
    WriteStartupFlag();
  } else {
    WriteStartupFlag();
    WriteRunEntry();
  }
  // Links are made only after the companions are copied, because AddDesktopIntegration skips names
  // whose program file is missing.
  AddDesktopIntegration();
  outcome.proceed = true;
  return outcome;
}

Outcome UninstallProgram(const InstallContext& context) {
  Outcome outcome;
  if (auto refused = OwnedByPackage(/*removing=*/true)) {
    outcome.notices.push_back(*refused);
    return outcome;
  }
  if (!context.administrator) {
    Add(outcome.notices, NotAdministrator("Uninstall Failed!"));
    return outcome;
  }
  RemoveRunEntry();
  mRegistry::DeleteKey(settings::kSettingsHive, settings::SettingsKey);
  RemoveDesktopIntegration();
  // A fixed name in a shared temporary folder could be planted (a link to a
  // file of the administrator's); a fresh private folder cannot.
  const std::string temp = platform::TempFolder();
  platform::EnsurePrivateFolder(temp);
  const std::string holder = platform::MakeUniqueFolder(temp, "quelmav-uninstall-");
  // An empty holder, when no unique folder could be made, leaves copy empty and ends in the
  // blocked notice.
  const std::string copy = holder.empty() ? std::string() : holder + kRemovalCopyName;
  if (!copy.empty()) Add(outcome.notices, CopyFileChunked(context.ownExecutable, copy, context.ownChecksum));
  if (copy.empty() || !mUnicode::FileExists(copy)) {
    outcome.notices.push_back(Blocked("removing"));
    return outcome;
  }
  outcome.proceed = true;
  // The caller passes this path to RemovalCommand so the copy runs with "/f".
  outcome.removalCopy = copy;
  return outcome;
}

std::vector<std::string> GuardCommand() { return {InstalledExe(), "/g"}; }

std::vector<std::string> RemovalCommand(const std::string& removalCopy) { return {removalCopy, "/f"}; }

void FinishUninstall(const std::string& ownChecksum) {
  const std::string folder = InstallFolder();
  std::vector<std::string> programs = {kInstalledExeName};
  programs.insert(programs.end(), std::begin(kCompanionPrograms), std::end(kCompanionPrograms));
  for (const std::string& name : programs) {
    const std::string path = Companion(folder, name.c_str());
    if (!mUnicode::FileExists(path)) continue;
    // Each program is ended before it is deleted, and a pump in between gives the ended processes
    // time to exit.
    mProcessLib::KillProcessesByPath(path, /*force=*/true, ownChecksum);
    services::PumpMessages(1);
    mUnicode::DeleteFileForced(path);
  }
  // The folder is removed only while it exists; the header states it is removed only once it is
  // empty.
  if (mUnicode::FolderExists(folder)) platform::RemoveFolder(folder);
}

std::string AutostartEntryPath() { return platform::AutostartFolder() + kAutostartEntryName; }

std::string AutostartEntryText() {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quelm Antivirus Guard\n"
         "Comment=Scans the folders you open and the drives you attach\n"
         "Exec=" + DesktopExec(GuardCommand()) + "\n"
         "Icon=" + kIconName + "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string DesktopEntryPath() { return platform::ApplicationsFolder() + kDesktopEntryName; }

std::string DesktopEntryText() {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quelm Antivirus\n"
         "GenericName=Virus Scanner\n"
         "Comment=Scan drives and folders for viruses and worms\n"
         "Exec=" + DesktopExec({InstalledExe()}) + "\n"
         "Icon=" + kIconName + "\n"
         "Terminal=false\n"
         "Categories=System;Security;\n"
         "Keywords=antivirus;virus;scanner;malware;\n";
}

std::vector<IconFile> IconFiles() {
  // The six PNG sizes share this suffix, for example "16x16/apps/quelmav.png"; only the SVG goes
  // below "scalable".
  const std::string png = std::string("/apps/") + kIconName + ".png";
  return {
      {"16x16" + png, std::string(installer_data::Icon16Data())},
      {"32x32" + png, std::string(installer_data::Icon32Data())},
      {"48x48" + png, std::string(installer_data::Icon48Data())},
      {"64x64" + png, std::string(installer_data::Icon64Data())},
      {"128x128" + png, std::string(installer_data::Icon128Data())},
      {"256x256" + png, std::string(installer_data::Icon256Data())},
      {std::string("scalable/apps/") + kIconName + ".svg", std::string(installer_data::IconSvgData())},
  };
}

std::string DesktopExec(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    // An empty argument is never plain, so it is written as "" and still counts as an argument.
    bool plain = !argument.empty();
    for (const char c : argument) {
      if (std::string(" \t\n\"'\\><~|&;$*?#()`%=").find(c) != std::string::npos) plain = false;
    }
    if (plain) {
      line += argument;
      continue;
    }
    // Inside quotes ", `, $ and \ take a backslash; % is doubled.
    std::string quoted = "\"";
    for (const char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      if (c == '%') quoted += '%';
      quoted += c;
    }
    line += quoted + "\"";
  }
  // The value syntax of the entry file itself escapes backslashes and line
  // ends once more.
  std::string value;
  for (const char c : line) {
    // Backslashes are doubled once more here, after the quoting, because the entry value syntax
    // reads its own escapes first.
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else if (c == '\r') value += "\\r";
    else value += c;
  }
  return value;
}

}  // namespace mInstaller
