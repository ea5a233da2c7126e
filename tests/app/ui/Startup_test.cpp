// The main-scanner mode through the real front end.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "services/mForm.h"
#include "app/mMain.h"
#include "app/ui/GuiModeHost.h"
#include "app/ui/fSplashScreen.h"
#include "registry/mRegistry.h"
#include "scanner/ui/fMainScanner.h"
#include "tests/support/TempHome.h"

namespace {

using quelm::test::TempHome;

// Through the real host, the main scanner's caption is kWideCaption: 15 characters with exactly
// one space, unlike the product name.
TEST(Startup, MainScannerOpensWithTheDecorativeCaption) {
  TempHome home;
  app::GuiModeHost host;
  ASSERT_EQ(mMain::Main("", host), mMain::Outcome::Running);
  fMainScanner* w = host.MainScanner();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  const QString caption = w->windowTitle();
  EXPECT_EQ(caption, QString::fromUtf8(mForm::kWideCaption));
  EXPECT_EQ(caption.size(), 15);
  EXPECT_EQ(caption.count(QLatin1Char(' ')), 1);
  EXPECT_NE(caption, QStringLiteral("Quelm Antivirus")) << "look-alike letters, not the plain ones";
}

// Built directly rather than through Main, the window keeps its design caption.
TEST(Startup, DesignCaptionBeforeTheRandomOne) {
  fMainScanner w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Q u e l m A V"));
}

// MenuItem looks items up by their text; each one must be found.
TEST(Startup, MenusCarryEveryItem) {
  fMainScanner w;
  for (const char* item : {"Restart QuelmAV", "Add File(s) As Virus", "Quarantine Zone", "Exit..",
                           "Scan Single File", "Scan Directory", "Scan Multiple", "Configuration Settings",
                           "Restart Explorer", "Security Tweaker", "System Properties Editor", "Install",
                           "Upgrade", "Uninstall", "About Quelm Antivirus"}) {
    EXPECT_NE(w.MenuItem(QString::fromUtf8(item)), nullptr) << item;
  }
}

TEST(Startup, ConfigurationSettingsLoadsTheStoredOptions) {
  TempHome home;
  // Heuristic is stored as 0 before the window exists, so the dialog has to read it from the
  // settings.
  mRegistry::WriteDWORD(mRegistry::HKEY_CURRENT_USER, "Software\\QuelmAntivirus", "Heuristic", 0);
  fMainScanner w;
  bool sawDialog = false;
  // The zero timer fires inside the event loop of the modal dialog, so the dialog can be inspected
  // and rejected before trigger() returns; sawDialog proves it opened.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    sawDialog = true;
    auto* box = dialog->findChild<QWidget*>(QStringLiteral("chkHeuristic"));
    EXPECT_EQ(box->property("checked").toBool(), false);
    // Rejecting ends the modal loop so that trigger() returns and the test can finish.
    dialog->reject();
  });
  w.MenuItem(QStringLiteral("Configuration Settings"))->trigger();
  EXPECT_TRUE(sawDialog);
}

// "/G" is the guard: the splash, then the tray; no scanner window.
TEST(Startup, GuardModeShowsTheSplashAndNoScanner) {
  TempHome home;
  app::GuiModeHost host;
  EXPECT_EQ(mMain::DispatchCommandLine("/G", host), mMain::Outcome::Running);
  EXPECT_EQ(host.MainScanner(), nullptr);
  ASSERT_NE(host.Splash(), nullptr);
  EXPECT_TRUE(host.Splash()->isVisible());
  QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
