/*
 * Exercises the file scanner end to end against small sandboxed databases. It covers the size
 * limits of the MD5 and string methods, the extension skip list, the executable and text branches,
 * checksum rows, settings read per file, counters, and two contexts scanning at once. It also
 * covers shortcut resolution, single-file messages, the bounded string search, size texts and the
 * trusted list. Most tests go through the Scan helper, which calls ScanFile and then CountVerdict,
 * as a folder walk would. The trusted-list test must write its list before it reloads the
 * databases, because the list is only read at load time.
 */
#include "engine/mEngine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "fs/mLibrary.h"
#include "engine/clsSearchString.h"
#include "fs/mUnicode.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RecordingReport.h"

namespace mEngine {
namespace {

using quelm::test::EngineSandbox;
using quelm::test::kEicar;
using quelm::test::Md5Of;
using quelm::test::SampledOf;
using quelm::test::RecordingReport;
using quelm::test::ShortcutBytes;

using engine::DetectionRow;
using engine::ScanState;
using engine::Verdict;

// Built fresh for every scan from the process-wide settings and loaded databases, so a change to
// CurrentSettings between two scans is seen by the second; SettingsAreReadAtEachFile depends on
// this.
engine::ScanContext Ctx() { return engine::ScanContext(settings::CurrentSettings(), mInternalDatabase::Databases()); }

// Scans as a folder walk does: counted, the last detection kept.
struct Scan {
  ScanState state;
  RecordingReport report;
  engine::ScanResult last;
  Verdict verdict;
  // With count false the verdict is still produced, but neither state nor report changes. last is
  // only overwritten on a detection, so after a clean file it still holds the previous threat.
  bool operator()(const std::string& path, bool count = true) {
    verdict = ScanFile(path, Ctx());
    if (count) CountVerdict(verdict, state, report);
    if (verdict.detected()) last = verdict.result;
    return verdict.detected();
  }
};

std::string TargetOf(const std::string& link) {
  return mUnicode::GetShortcutTarget(fs::ByteSource::OpenFile(link), link);
}

TEST(ScanFile, SizeLimitsOfTheMd5AndStringMethods) {
  // 127999 bytes is matched by its MD5 row and 128000 is not, so the MD5 method stops at 128000
  // bytes. The reported size is truncated: 127999 / 1024 = 124.99, giving "124".
  const std::string small(127999, 'a'), large(128000, 'a');
  EngineSandbox home(Md5Of(small) + "|Worm|Md5.Small\r\n" + Md5Of(large) + "|Worm|Md5.Large\r\n");
  Scan scan;
  EXPECT_TRUE(scan(home.WriteFile("small.dat", small)));
  EXPECT_EQ(scan.last.ThreatName, "Md5.Small");
  EXPECT_EQ(scan.last.ScanMethod, "Database Method");
  EXPECT_EQ(scan.last.ThreatSize, "124");
  EXPECT_FALSE(scan(home.WriteFile("large.dat", large)));

  // The same edge for the string method: an EICAR body padded to 63999 bytes is found, and padded
  // to 64000 it is not.
  EXPECT_TRUE(scan(home.WriteFile("e1.txt", kEicar + std::string(63999 - kEicar.size(), ' '))));
  EXPECT_EQ(scan.last.ThreatName, "EICAR-TestFile");
  EXPECT_EQ(scan.last.ScanMethod, "String Comparison Method");
  EXPECT_FALSE(scan(home.WriteFile("e2.txt", kEicar + std::string(64000 - kEicar.size(), ' '))));
}

TEST(ScanFile, SkipList) {
  EngineSandbox home;
  struct Case {
    const char* name;
    std::string bytes;
    bool scanned;  // reached the access step (an EICAR body is then found)
  } cases[] = {
      {"song.MP3", kEicar, false}, {"song.mp3", "MZ" + kEicar, true}, {"page.html", kEicar, false},
      {"data.zipx", kEicar, false}, {"readme.txt", kEicar, true},      {"a.zi", kEicar, true},
  };
  // Each case uses a fresh Scan, so ScannedCount is checked per file, and it is 1 whether or not
  // the extension made the engine skip the body.
  for (const Case& c : cases) {
    Scan scan;
    const bool found = scan(home.WriteFile(c.name, c.bytes));
    EXPECT_EQ(scan.state.ScannedCount, 1) << c.name;
    // An MZ file is not searched for strings, so only the text file reports.
    EXPECT_EQ(found, c.scanned && c.bytes[0] != 'M') << c.name;
  }
  Scan missing;
  EXPECT_FALSE(missing(home.path() + "gone.mp3"));
  EXPECT_EQ(missing.state.ScannedCount, 1) << "a skipped file that cannot be opened still counts as scanned";
}

// Both files carry the EICAR text and the first one also has its own MD5 row, yet only the file
// whose first two bytes are not "MZ" is detected.
TEST(ScanFile, ExecutablesNeverReachTheMd5OrStringTables) {
  const std::string mz = "MZ" + kEicar;
  EngineSandbox home(Md5Of(mz) + "|Worm|Md5.Of.Mz\r\n");
  Scan scan;
  EXPECT_FALSE(scan(home.WriteFile("prog.bin", mz)));
  EXPECT_TRUE(scan(home.WriteFile("text.bin", "ZM" + kEicar)));
}

TEST(ScanFile, ChecksumRowsForBothBranches) {
  const std::string text(20000, 't');
  const std::string exe = "MZ" + std::string(20000, 'e');
  // The second sandbox argument holds checksum rows, and both the text file and the MZ file match
  // one. The MZ file is 20002 bytes, so its size is 20002 / 1024 = 19.5, shown as "19".
  EngineSandbox home("", SampledOf(text) + "|Trojan|Crc.Text\r\n" + SampledOf(exe) + "|Virus|Crc.Exe\r\n");
  Scan scan;
  ASSERT_TRUE(scan(home.WriteFile("t.dat", text)));
  EXPECT_EQ(scan.last.ThreatName, "Crc.Text");
  ASSERT_TRUE(scan(home.WriteFile("e.dat", exe)));
  EXPECT_EQ(scan.last.ThreatName, "Crc.Exe");
  EXPECT_EQ(scan.last.ThreatType, "Virus");
  EXPECT_EQ(scan.last.ThreatSize, "19");
}

// The same Scan and files are reused while one settings field at a time is flipped, which only
// works because Ctx rereads the settings for each file.
TEST(ScanFile, SettingsAreReadAtEachFile) {
  EngineSandbox home;
  const std::string eicar = home.WriteFile("eicar.txt", kEicar);
  const std::string doubled = home.WriteFile("photo.jpg.exe", "plain");
  auto& s = settings::CurrentSettings();
  Scan scan;
  s.StringComparison = 0;
  EXPECT_FALSE(scan(eicar));
  s.StringComparison = 2;  // undetermined counts as off
  EXPECT_FALSE(scan(eicar));
  s.StringComparison = 1;
  EXPECT_TRUE(scan(eicar));
  s.Heuristic = 0;
  EXPECT_FALSE(scan(doubled));
  s.Heuristic = 1;
  EXPECT_TRUE(scan(doubled));
  EXPECT_EQ(scan.last.ThreatName, "Heuristic.EXT");
  EXPECT_EQ(scan.last.ThreatType, "Suspected");
  EXPECT_EQ(scan.last.ScanMethod, "Heuristic Method");
}

// The FIFO cannot be read, so it adds to InaccessibleCount instead of ScannedCount. Its first two
// scans are counted and the report receives the running total each time (1, then 2); the third is
// uncounted and changes nothing.
TEST(ScanFile, CountersAndTheResultOfACleanFile) {
  EngineSandbox home;
  const std::string fifo = home.path() + "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Scan scan;
  ASSERT_TRUE(scan(home.WriteFile("eicar.txt", kEicar)));
  EXPECT_FALSE(scan(home.WriteFile("clean.txt", "nothing here")));
  EXPECT_EQ(scan.verdict.kind, Verdict::Kind::Clean);
  EXPECT_TRUE(scan.verdict.result.ThreatName.empty()) << "a clean verdict names no threat";
  EXPECT_FALSE(scan(fifo));
  EXPECT_FALSE(scan(fifo));
  EXPECT_FALSE(scan(fifo, false));
  EXPECT_EQ(scan.state.ScannedCount, 2);
  EXPECT_EQ(scan.state.InaccessibleCount, 2);
  EXPECT_EQ(scan.report.inaccessibleCounts, (std::vector<int32_t>{1, 2}));
}

// Each thread owns a ScanContext with its own settings object, and both share one database table.
// Every one of the 300 rounds must give the same answers, which shows neither run sees the other's
// settings.
TEST(ScanFile, TwoScansWithTheirOwnContextsRunAtOnce) {
  EngineSandbox home;
  const std::string eicar = home.WriteFile("eicar.txt", kEicar);
  const std::string doubled = home.WriteFile("photo.jpg.exe", "plain");
  const std::string batch = home.WriteFile("k.bat", "taskkill /f /im av.exe");
  settings::Settings everything;  // the defaults: every method on
  settings::Settings databaseOnly;
  databaseOnly.Heuristic = 0;
  databaseOnly.StringComparison = 0;
  const auto tables = mInternalDatabase::Databases();
  struct Run {
    engine::ScanContext ctx;
    std::vector<std::string> expected;  // the threat of each file, in order
    int wrong = 0;
  } runs[] = {
      {engine::ScanContext(everything, tables), {"EICAR-TestFile", "Heuristic.EXT", "Heuristic.BAT(2)"}},
      {engine::ScanContext(databaseOnly, tables), {"", "", ""}},
  };
  auto work = [&](Run& run) {
    for (int round = 0; round < 300; ++round) {
      const std::string files[] = {eicar, doubled, batch};
      for (size_t i = 0; i < 3; ++i) {
        const Verdict v = ScanFile(files[i], run.ctx);
        // A file counts as wrong if its threat name differs or its detected flag disagrees with
        // the expectation, where an empty expected name means not detected.
        if (v.result.ThreatName != run.expected[i] || v.detected() == run.expected[i].empty()) ++run.wrong;
      }
    }
  };
  std::thread first(work, std::ref(runs[0]));
  std::thread second(work, std::ref(runs[1]));
  first.join();
  second.join();
  EXPECT_EQ(runs[0].wrong, 0);
  EXPECT_EQ(runs[1].wrong, 0);
  // Both contexts used local Settings objects, so the process-wide record keeps its value.
  EXPECT_EQ(settings::CurrentSettings().Heuristic, 1) << "neither scan touched the process's record";
}

TEST(IsDoubleExtension, Examples) {
  EngineSandbox home;
  struct Case {
    const char* path;
    bool doubled;
  } cases[] = {
      {"photo.jpg.exe", true},       {"report.doc.scr", true},      {"a,txt.pif", true},
      {"setup.exe", false},          {"x.exe.exe", false},          {"notes.txt.dat", false},
      {"/media/usb/LOVE.TXT.VBS", true}, {"/home/me/photos.jpg/setup.exe", false}, {"a.dllx.com", true},
  };
  // A dotted folder name in front of a plain file name does not make it doubled, and neither does
  // a repeated final extension or a non-executable last one.
  for (const Case& c : cases) EXPECT_EQ(IsDoubleExtension(c.path, *mInternalDatabase::Databases()), c.doubled) << c.path;
}

// The link's target is scanned too and its hit is reported under the link as a shortcut threat.
// The inner scan is not added to the counters.
TEST(ShortcutLinker, ATargetThatIsAThreat) {
  EngineSandbox home;
  const std::string target = home.WriteFile("RECYCLER/evil.txt", kEicar);
  const std::string link = home.WriteFile("Photos.lnk", ShortcutBytes(target));
  EXPECT_EQ(TargetOf(link), target);
  Scan scan;
  ASSERT_TRUE(scan(link));
  EXPECT_EQ(scan.last.ThreatName, "Shortcut(Infected)");
  EXPECT_EQ(scan.last.ThreatType, "Script");
  EXPECT_EQ(scan.last.ScanMethod, "Database(Linker) Method");
  EXPECT_EQ(scan.state.ScannedCount, 1) << "the inner scan does not count";

  // With an item-ID list in front, the offsets shift.
  EXPECT_EQ(TargetOf(home.WriteFile("shifted.lnk", ShortcutBytes(target, 40))), target);

  // Once the link file is read-only no target is read from it, so the same link that was detected
  // above is now clean.
  ASSERT_EQ(::chmod(link.c_str(), 0444), 0);
  EXPECT_EQ(TargetOf(link), "") << "a read-only link yields no target";
  EXPECT_FALSE(scan(link));
}

// Cycles between links and a link to itself must end with no detection and no endless recursion.
TEST(ShortcutLinker, HostileLinksEndWithoutAMatch) {
  EngineSandbox home;
  // Two links that point at each other, and one at itself.
  const std::string a = home.path() + "a.lnk";
  const std::string b = home.path() + "b.lnk";
  home.WriteFile("a.lnk", ShortcutBytes(b));
  home.WriteFile("b.lnk", ShortcutBytes(a));
  const std::string self = home.path() + "self.lnk";
  home.WriteFile("self.lnk", ShortcutBytes(self));
  Scan scan;
  EXPECT_FALSE(scan(a));
  EXPECT_FALSE(scan(self));
  // Offsets past the end or negative.
  std::string wild = ShortcutBytes("/x");
  wild[78 + 16] = 0x7f;
  wild[78 + 19] = 0x7f;
  EXPECT_EQ(TargetOf(home.WriteFile("wild.lnk", wild)), "");
  EXPECT_EQ(TargetOf(home.WriteFile("neg.lnk", ShortcutBytes("/x", -200))), "");
  EXPECT_EQ(TargetOf(home.WriteFile("tiny.lnk", "L")), "");
  // Only the first byte differs from a valid link pointing at a.lnk, and that is enough for it not
  // to be treated as a shortcut.
  EXPECT_FALSE(scan(home.WriteFile("notalink.lnk", "X" + ShortcutBytes(home.path() + "a.lnk").substr(1))));
}

// Every target is mapped under the drive root given as the third argument. Drive letters are
// dropped, ".." never climbs above the root, relative names resolve from the link's folder, and an
// empty target stays empty. For example, "\a\..\..\b" goes up twice from "a" and stops at the
// root, giving /media/stick/b.
TEST(ShortcutLinker, TargetsStayOnTheDriveOfTheLink) {
  struct Case {
    const char* target;
    const char* link;
    const char* expected;
  } cases[] = {
      {"C:\\..\\..\\..\\..\\tmp\\x\\secret.com", "/media/stick/a.lnk", "/media/stick/tmp/x/secret.com"},
      {"E:\\RECYCLER\\.\\x.exe", "/media/stick/a.lnk", "/media/stick/RECYCLER/x.exe"},
      {"/dev/zero", "/media/stick/a.lnk", "/media/stick/dev/zero"},
      {"\\a\\..\\..\\b", "/media/stick/d/a.lnk", "/media/stick/b"},
      {"..\\..\\..\\etc\\passwd", "/media/stick/d/e/a.lnk", "/media/stick/etc/passwd"},
      {"x.exe", "/media/stick/d/a.lnk", "/media/stick/d/x.exe"},
      {"C:..", "/media/stick/a.lnk", "/media/stick/"},
      {"", "/media/stick/a.lnk", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mEngine::ShortcutTargetOnDrive(c.target, c.link, "/media/stick"), c.expected) << c.target;
  }
}

// Only the direct link is detected. A target reached through a symlink, or that is a FIFO, a
// device or a directory, yields nothing; via.lnk is rewritten on each pass, so every target is
// tested alone.
TEST(ShortcutLinker, OnlyRegularFilesAreOpenedNeverThroughALink) {
  EngineSandbox home;
  const std::string eicar = home.WriteFile("real/evil.txt", kEicar);
  ASSERT_EQ(::symlink(eicar.c_str(), (home.path() + "alias.txt").c_str()), 0);
  ASSERT_EQ(::symlink((home.path() + "real").c_str(), (home.path() + "folder").c_str()), 0);
  ASSERT_EQ(::mkfifo((home.path() + "pipe").c_str(), 0600), 0);
  Scan scan;
  EXPECT_TRUE(scan(home.WriteFile("direct.lnk", ShortcutBytes(eicar))));
  for (const std::string& target : {home.path() + "alias.txt", home.path() + "folder/evil.txt",
                                    home.path() + "pipe", std::string("/dev/zero"), home.path() + "real"}) {
    EXPECT_FALSE(scan(home.WriteFile("via.lnk", ShortcutBytes(target)))) << target;
  }
}

TEST(CheckSingleFile, InteractiveMessages) {
  EngineSandbox home;
  // A file that cannot be opened reports a checksum failure rather than being called clean.
  EXPECT_EQ(CheckSingleFile(home.path() + "missing", Ctx()), "Couldn't scan this file!\r\nFailed to get File Checksum.");
  EXPECT_EQ(CheckSingleFile(home.WriteFile("eicar.txt", kEicar), Ctx()),
            "Warning! Threat has been detected!\r\nQuelm Antivirus has known this file as EICAR-TestFile");
  EXPECT_EQ(CheckSingleFile(home.WriteFile("clean.txt", "fine"), Ctx()), "File is clean from viruses!");
}

TEST(CheckSingleFile, ListMode) {
  EngineSandbox home;
  Scan scan;
  // A missing file adds no scanned count to the report, while each file that is read does, clean
  // ones included.
  CheckSingleFile(home.path() + "missing", Ctx(), scan.state, scan.report);
  EXPECT_TRUE(scan.report.scannedCounts.empty());
  const std::string eicar = home.WriteFile("eicar.txt", kEicar);
  CheckSingleFile(eicar, Ctx(), scan.state, scan.report);
  CheckSingleFile(home.WriteFile("clean.txt", "fine"), Ctx(), scan.state, scan.report);
  ASSERT_EQ(scan.report.detections.size(), 1u);
  const DetectionRow& row = scan.report.detections[0];
  EXPECT_EQ(row.ThreatName, "EICAR-TestFile");
  EXPECT_EQ(row.ThreatType, "Script");
  EXPECT_EQ(row.Path, eicar);
  // The EICAR file is under 1024 bytes, so its size truncates to "0".
  EXPECT_EQ(row.Size, "0");
  EXPECT_EQ(scan.state.DetectedCount, 1);
  EXPECT_EQ(scan.report.scannedCounts, (std::vector<int32_t>{1, 2})) << "a clean file still refreshes the count";
}

TEST(FileMapSearch, TheFirst5120Bytes) {
  EngineSandbox home;
  struct {
    // Wraps the static search so each call opens the file by path.
    int32_t FileMapSearch(const std::string& path, const std::string& text) {
      return clsSearchString::FileMapSearch(fs::ByteSource::OpenFile(path), text);
    }
  } search;
  const std::string needle = "NEEDLE";
  std::string at5115(60000, '.');
  // The search covers only the first 5120 bytes and returns a 1-based position, with 0 for no
  // match. A needle starting at index 5114 fits and returns 5115; starting at 5115 its last byte
  // falls outside the window, so the result is 0.
  at5115.replace(5114, needle.size(), needle);  // ends at byte 5120 exactly
  std::string at5116 = std::string(60000, '.');
  at5116.replace(5115, needle.size(), needle);  // its last byte is byte 5121
  EXPECT_EQ(search.FileMapSearch(home.WriteFile("a", at5115), needle), 5115);
  EXPECT_EQ(search.FileMapSearch(home.WriteFile("b", at5116), needle), 0);
  EXPECT_EQ(search.FileMapSearch(home.WriteFile("c", "xxNEEDLExxNEEDLE"), needle), 3) << "the first occurrence";
  EXPECT_EQ(search.FileMapSearch(home.WriteFile("d", "needle"), needle), 0) << "case-sensitive";
  // An empty needle matches at position 1 in any non-empty file.
  EXPECT_EQ(search.FileMapSearch(home.WriteFile("e", "x"), ""), 1);
  EXPECT_EQ(search.FileMapSearch(home.WriteFile("f", ""), ""), 0) << "an empty file is never searched";
  EXPECT_EQ(search.FileMapSearch(home.path() + "missing", needle), 0);
}

TEST(SizeTexts, KilobytesAndProgress) {
  struct Kb {
    int64_t bytes;
    const char* whole;
    const char* two;
  } sizes[] = {{0, "0", "0"},          {60, "0", "0.06"},  {1023, "0", "1"},
               {1536, "1", "1.5"},     {12288, "12", "12"}, {1024 * 1024 * 5 + 10, "5120", "5120.01"}};
  for (const Kb& k : sizes) {
    EXPECT_EQ(SizeInKB(k.bytes), k.whole) << k.bytes;
    EXPECT_EQ(SizeInKB2(k.bytes), k.two) << k.bytes;
  }
  // Whole numbers print without a decimal part.
  EXPECT_EQ(ProgressText(42.5), "42.5");
  EXPECT_EQ(ProgressText(50), "50");
  EXPECT_EQ(ProgressText(100), "100");
}

}  // namespace
}  // namespace mEngine

namespace mEngine {
namespace {

// A trusted-list row pairs an MD5 with a path, and the matching file is then never reported. The
// digest is only computed when there is a list and a detection needs checking against it.
TEST(TrustedList, ATrustedFileIsNotReportedAndOnlyHitsPayForTheDigest) {
  std::string mz = "MZ" + std::string(20000, 'k');
  std::string cleanMz = "MZ" + std::string(20000, 'c');
  quelm::test::EngineSandbox home("", quelm::test::SampledOf(mz) + "|Worm|User.Mz\r\n");
  const std::string trustedEicar = home.WriteFile("mine/test-string.txt", quelm::test::kEicar);
  const std::string otherEicar = home.WriteFile("theirs/eicar.txt", quelm::test::kEicar + "\r\n");
  const std::string mzPath = home.WriteFile("tool.exe", mz);
  const std::string cleanPath = home.WriteFile("clean.exe", cleanMz);
  // The ScanTarget is built outside ScanFile so that MD5Computed can be read afterwards to see
  // whether a digest was taken.
  auto scan = [&](const std::string& path, bool* digest) {
    const engine::ScanTarget target(path);
    const bool detected = ScanFile(target, Ctx()).detected();
    *digest = target.MD5Computed();
    return detected;
  };
  bool digest = false;
  EXPECT_TRUE(scan(mzPath, &digest));
  EXPECT_FALSE(digest) << "no trusted list, no digest of an executable";

  // The malformed line is in the list to show it does not stop loading. The databases are then
  // unloaded and loaded again, because the list is read only at load time.
  home.WriteFile("Trusted.xvd", quelm::test::Md5Of(quelm::test::kEicar) + "|" + trustedEicar + "\r\nbroken line\r\n");
  mInternalDatabase::UnloadDatabases();
  mInternalDatabase::LoadDatabases();
  EXPECT_FALSE(scan(trustedEicar, &digest)) << "trusted";
  // The extra CRLF changes the file's digest, so the row for the trusted file does not cover this
  // copy.
  EXPECT_TRUE(scan(otherEicar, &digest)) << "other bytes are not trusted";
  EXPECT_FALSE(scan(cleanPath, &digest));
  EXPECT_FALSE(digest) << "a clean executable costs no digest";
  EXPECT_TRUE(scan(mzPath, &digest));
  EXPECT_TRUE(digest) << "a hit is checked against the list";

  // A shortcut to a trusted file is no threat either.
  const std::string link = home.WriteFile("mine.lnk", quelm::test::ShortcutBytes(trustedEicar));
  EXPECT_FALSE(scan(link, &digest));
}

}  // namespace
}  // namespace mEngine
