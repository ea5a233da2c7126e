// The About window offscreen.
#include "signatures/ui/fAboutInformation.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "signatures/mInternalDatabase.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using quelm::test::EngineSandbox;

// Collects the text of every QLabel below the page in the order findChildren returns them; the
// help-tab checks index this list by position, so they depend on that order.
QStringList Labels(QWidget* page) {
  QStringList texts;
  for (auto* l : page->findChildren<QLabel*>()) texts << l->text();
  return texts;
}

TEST(fAboutInformation, TabsAndTexts) {
  EngineSandbox home;
  // The window reads whatever databases the sandbox loaded; the result of Databases() is
  // dereferenced here, so it must not be null.
  fAboutInformation w(nullptr, *mInternalDatabase::Databases());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("About QuelmAV"));
  EXPECT_TRUE(w.isModal());
  auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabAbout"));
  // ASSERT rather than EXPECT, because the tabText and widget calls below index tabs 0 to 2.
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Detection List"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("Help and Support"));
  EXPECT_TRUE(Labels(tabs->widget(0)).contains(QStringLiteral("Version 2.04.23")));
  const QStringList list = Labels(tabs->widget(1));
  EXPECT_TRUE(list.contains(QStringLiteral("This is the list of malware which QuelmAV could handle")));
  EXPECT_TRUE(list.contains(QStringLiteral("Total Signature")));
  const QStringList help = Labels(tabs->widget(2));
  EXPECT_EQ(help.mid(0, 2), (QStringList{QStringLiteral("Contact Author"),
                                         QStringLiteral("If you have any suggestion, you found bugs error, or anything "
                                                        "about Quelm Antivirus, please send it to:")}));
  // Only the prefix is checked here; the address after it is not.
  EXPECT_TRUE(help[2].startsWith(QStringLiteral("e-mail: ")));
  EXPECT_EQ(help.mid(3, 2), (QStringList{QStringLiteral("Virus Upload"),
                                         QStringLiteral("If you have undetected malware(viruses, worms, trojans, etc), "
                                                        "please send it to:")}));
  EXPECT_TRUE(help[5].startsWith(QStringLiteral("website: ")));
  auto* table = w.findChild<QTableWidget*>(QStringLiteral("lvwSignatureList"));
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Threat Code"));
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Type"));
  // At 15 twips per pixel, 1800 twips is 120 pixels; the column may grow past that to fit the
  // threat names.
  EXPECT_GE(table->columnWidth(0), 120) << "1800 twips, or wider for the names";
  auto* ok = w.findChild<QPushButton*>(QStringLiteral("cmdOK"));
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  // The window is shown first so that isVisible turning false proves the OK click closed it.
  w.show();
  ok->click();
  EXPECT_FALSE(w.isVisible());
}

TEST(fAboutInformation, EveryRowTheTablesHoldAndTheRealCount) {
  struct Case {
    std::string md5, kt9;
  } cases[] = {{"", ""}, {"0123456789abcdef0123456789abcdef|Worm|W32.Mine\r\n", "1234|Virus|Kt9.Row\r\nBAD|Worm\r\n"}};
  for (const Case& c : cases) {
    EngineSandbox home(c.md5, c.kt9);
    const auto tables = mInternalDatabase::Databases();
    fAboutInformation w(nullptr, *tables);
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("lvwSignatureList"));
    const auto rows = mInternalDatabase::DetectionListRows(*tables);
    // ASSERT, because the loop below reads item(i, ...) for every row in rows.
    ASSERT_EQ(table->rowCount(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(table->item(static_cast<int>(i), 0)->text().toStdString(), rows[i].ThreatName) << i;
      EXPECT_EQ(table->item(static_cast<int>(i), 1)->text().toStdString(), rows[i].ThreatType) << i;
    }
    // In the second case two user records are expected, the MD5 record and the well-formed KT9
    // one, so the two-field line must not count: 41 + 2 gives 43 rows and the label "43 Threats".
    const int user = c.md5.empty() ? 0 : 2;
    EXPECT_EQ(rows.size(), 41u + user) << "the shipped rows plus each loaded user record";
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblSignatureCount"))->text(),
              QString::number(41 + user) + QStringLiteral(" Threats"));
    QStringList names;
    for (int r = 0; r < table->rowCount(); ++r) names << table->item(r, 0)->text();
    // A shipped name is listed without its "W32." prefix, and so is the user record "W32.Mine",
    // shown as "Mine". "Kt9.Row" has no such prefix and is listed unchanged.
    EXPECT_TRUE(names.contains(QStringLiteral("Parite.A"))) << "W32. dropped";
    EXPECT_FALSE(names.contains(QStringLiteral("W32.Parite.A")));
    EXPECT_TRUE(names.contains(QStringLiteral("VBS.Encrypted.B")));
    EXPECT_EQ(names.contains(QStringLiteral("Mine")), user > 0);
    EXPECT_EQ(names.contains(QStringLiteral("Kt9.Row")), user > 0);
  }
}

}  // namespace
