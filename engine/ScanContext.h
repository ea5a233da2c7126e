// Everything a scan reads besides the file: the settings record, the
// signature tables, the program's own checksum and a cancel token. Each scan
// (the main window's, the guard's, the command line's, a worker of a
// parallel walk) passes its own context, so scans with different contexts
// run side by side without sharing state.
//
// A context only reads. The settings record is read live at each method (a
// change takes effect with the next file); its fields are atomic, so a window
// may edit it while a scan on another thread reads it. Copies share the
// record, the tables and the token.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "settings/Settings.h"
#include "signatures/mInternalDatabase.h"

namespace hives {
class WindowsInstallation;
}

namespace engine {

class ScanContext {
 public:
  // `settings` and `cancel` (when given) must outlive the context; `tables`
  // must not be null.
  ScanContext(const settings::Settings& settings, std::shared_ptr<const mInternalDatabase::Tables> tables,
              std::string ownChecksum = {}, const std::atomic<bool>* cancel = nullptr)
      : settings_(&settings), tables_(std::move(tables)), ownChecksum_(std::move(ownChecksum)), cancel_(cancel) {}

  const settings::Settings& settings() const { return *settings_; }
  const mInternalDatabase::Tables& tables() const { return *tables_; }
  // The sampled checksum of the program's own executable: running copies of
  // it are never ended by a scan. Empty when unknown.
  const std::string& ownChecksum() const { return ownChecksum_; }
  // True once the scan's owner asked it to stop.
  bool Cancelled() const { return cancel_ && cancel_->load(); }
  // The flag behind Cancelled(), for reads that check it themselves (may be null).
  const std::atomic<bool>* cancelFlag() const { return cancel_; }

  // The Windows installation attached for this scan, or null. While one is,
  // "C:\..." in start-up entries, autorun files and shortcut targets names a
  // file of that installation, and its hives are the registry the scan reads.
  hives::WindowsInstallation* windows() const { return windows_.get(); }
  void SetWindows(std::shared_ptr<hives::WindowsInstallation> windows) { windows_ = std::move(windows); }

 private:
  const settings::Settings* settings_;
  std::shared_ptr<const mInternalDatabase::Tables> tables_;
  std::string ownChecksum_;
  const std::atomic<bool>* cancel_;
  std::shared_ptr<hives::WindowsInstallation> windows_;
};

}  // namespace engine
