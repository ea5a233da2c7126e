// The resident guard's tray icon and its menu. The icon shows whether
// protection is on; a balloon says so whenever ShowGuardStatus runs; a
// double click opens the scanner; the menu switches protection and opens
// the scanner, the quarantine, the database editor and the About window.
//
// Where the desktop has no tray, the guard still guards: balloons then go
// out as desktop notifications (org.freedesktop.Notifications).
#pragma once

#include <QIcon>
#include <QObject>

#include <functional>
#include <string>

class QAction;
class QMenu;
class QSystemTrayIcon;

class fPopUpMenu final : public QObject {
  Q_OBJECT

 public:
  // What the menu's items do.
  struct Commands {
    std::function<bool()> isActive;                 // GuardActive
    std::function<void(bool on)> setProtection;     // switch protection on or off
    std::function<void()> openScanner;              // a new scanner process
    std::function<void()> openQuarantine;           // modal windows
    std::function<void()> openDatabaseEditor;
    std::function<void()> openAbout;
  };

  explicit fPopUpMenu(Commands commands, QObject* parent = nullptr);
  ~fPopUpMenu() override;

  // Icon, tip and balloon follow GuardActive.
  void ShowGuardStatus();
  // A balloon of the guard's own (a warning about the watch).
  void Notify(const std::string& text, bool warning);

  QSystemTrayIcon* TrayIcon() const { return tray_; }
  QMenu* Menu() const { return mnuSystray_; }
  QAction* Item(int index) const;
  // The icon shown: true for imgTrayIcon1 (protection on).
  bool ShowsOnIcon() const { return onIcon_; }

  struct Balloon {
    QString title, text;
    bool warning = false;
    bool asNotification = false;  // no tray: sent as a desktop notification
  };
  const Balloon& LastBalloon() const { return lastBalloon_; }

 private:
  void OnMenuItem(int index);

  Commands commands_;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* mnuSystray_ = nullptr;
  QIcon imgTrayIcon1_, imgTrayIcon2_;
  bool onIcon_ = true;
  Balloon lastBalloon_;
};
