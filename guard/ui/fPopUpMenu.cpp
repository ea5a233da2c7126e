/*
 * Puts the guard in the system tray: an icon in colour or grey for protection on or off, a context
 * menu whose items call the host's commands, and balloons. Balloons go through the tray or, when
 * no tray is available, out as desktop notifications over the session D-Bus. ShowGuardStatus asks
 * the isActive command and updates the icon and balloon, and toggling the first item switches
 * protection and then calls it again.
 */
#include "guard/ui/fPopUpMenu.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "guard/mGuard.h"
#include "installer/InstallerIcons.h"

namespace {

// The program's icon, and a grey one for protection off.
QPixmap ProgramIcon() {
  QPixmap pixmap;
  const std::string_view png = installer_data::Icon32Data();
  pixmap.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG");
  return pixmap;
}

QPixmap Greyed(const QPixmap& pixmap) {
  // Converted to ARGB32 so each scan line can be read as QRgb values.
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Grey is halved and lifted by 100, and alpha is cut to three quarters: opaque white becomes
      // grey 227 at alpha 191, and black becomes grey 100.
      const int g = qGray(line[x]) / 2 + 100;
      line[x] = qRgba(g, g, g, qAlpha(line[x]) * 3 / 4);
    }
  }
  return QPixmap::fromImage(image);
}

void Run(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

fPopUpMenu::fPopUpMenu(Commands commands, QObject* parent) : QObject(parent), commands_(std::move(commands)) {
  setObjectName(QStringLiteral("fPopUpMenu"));
  const QPixmap icon = ProgramIcon();
  imgTrayIcon1_ = QIcon(icon);
  imgTrayIcon2_ = QIcon(Greyed(icon));

  // Created without a parent, so the destructor deletes the menu itself.
  mnuSystray_ = new QMenu(QStringLiteral("Tray-Menu"));
  mnuSystray_->setObjectName(QStringLiteral("mnuSystray"));
  const char* captions[] = {"Activate Protection", "-", "Open Scanner", "Manage Quarantine",
                            "Update Database", "-", "About Quelm Antivirus"};
  // Separators take an action slot too, so Item(i) matches captions[i]: 0 is the protection item,
  // 2 the scanner.
  for (int i = 0; i < 7; ++i) {
    if (std::string(captions[i]) == "-") {
      mnuSystray_->addSeparator();
      continue;
    }
    QAction* item = mnuSystray_->addAction(QString::fromLatin1(captions[i]));
    connect(item, &QAction::triggered, this, [this, i] { OnMenuItem(i); });
  }
  Item(0)->setCheckable(true);
  // Starts checked; ShowGuardStatus does not change the mark.
  Item(0)->setChecked(true);
  mnuSystray_->setDefaultAction(Item(2));

  tray_ = new QSystemTrayIcon(imgTrayIcon1_, this);
  tray_->setObjectName(QStringLiteral("TrayIcon"));
  tray_->setToolTip(QString::fromLatin1(mGuard::kGuardTitle));
  tray_->setContextMenu(mnuSystray_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A double click opens the scanner, the same command as the default item.
    if (reason == QSystemTrayIcon::DoubleClick) Run(commands_.openScanner);
  });
  tray_->show();
}

fPopUpMenu::~fPopUpMenu() {
  tray_->hide();
  delete mnuSystray_;
}

QAction* fPopUpMenu::Item(int index) const {
  const auto items = mnuSystray_->actions();
  return index >= 0 && index < items.size() ? items[index] : nullptr;
}

void fPopUpMenu::ShowGuardStatus() {
  // With no isActive command, protection reads as off: grey icon and warning balloon.
  const bool active = commands_.isActive && commands_.isActive();
  onIcon_ = active;
  tray_->setIcon(active ? imgTrayIcon1_ : imgTrayIcon2_);
  tray_->setToolTip(QString::fromLatin1(mGuard::kGuardTitle));
  const mGuard::StatusBalloon balloon = mGuard::GuardStatusBalloon(active);
  Notify(balloon.text, balloon.warning);
}

void fPopUpMenu::Notify(const std::string& text, bool warning) {
  const QString title = QString::fromLatin1(mGuard::kGuardTitle);
  // The lines are joined with CR LF; a notification wants the line feed.
  QString body = QString::fromStdString(text);
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Kept in lastBalloon_, even when no notification can be sent.
  lastBalloon_ = {title, body, warning, !QSystemTrayIcon::isSystemTrayAvailable()};
  if (!lastBalloon_.asNotification) {
    tray_->showMessage(title, body, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
    return;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus the message is dropped.
  if (!bus.isConnected()) return;
  QDBusInterface notifications(QStringLiteral("org.freedesktop.Notifications"),
                               QStringLiteral("/org/freedesktop/Notifications"),
                               QStringLiteral("org.freedesktop.Notifications"), bus);
  // Urgency 2 for a warning and 1 otherwise; the timeout of -1 leaves the display time to the
  // notification server.
  const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(warning ? 2 : 1)}};
  // Sent without waiting for a reply.
  notifications.call(QDBus::NoBlock, QStringLiteral("Notify"), QStringLiteral("Quelm Antivirus"), 0u,
                     QStringLiteral("quelmav"), title, body, QStringList(), hints, -1);
}

void fPopUpMenu::OnMenuItem(int index) {
  switch (index) {
    case 0: {
      // The check mark follows the user's toggling.
      const bool on = Item(0)->isChecked();
      // Switched before the status is redrawn, so the icon and balloon show the new state.
      if (commands_.setProtection) commands_.setProtection(on);
      ShowGuardStatus();
      break;
    }
    case 2: Run(commands_.openScanner); break;
    case 3: Run(commands_.openQuarantine); break;
    case 4: Run(commands_.openDatabaseEditor); break;
    case 6: Run(commands_.openAbout); break;
    default: break;
  }
}
