/*
 * Exercises the engine's heuristic checks from the outside: script verdicts chosen by file name
 * and content, the icon fingerprint of PE files built with IconFixtures, and the icon-table
 * detection that mEngine::ScanFile reports. Each test first creates an EngineSandbox, which loads
 * the tables and resets the settings, and the sandbox resets them again when it ends. Script
 * checks get their bytes from memory. Icon checks write a PE file into the sandbox and read it
 * back through FingerprintOf.
 */
#include "engine/clsHeuristic.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/IconFingerprint.h"
#include "engine/mEngine.h"
#include "services/Utf16.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IconFixtures.h"

namespace {

using engine::ScanTarget;
using quelm::test::Dib32;
using quelm::test::Dib8;
using quelm::test::EngineSandbox;
using quelm::test::GroupImage;
using quelm::test::IconResources;
using quelm::test::PeWithResources;
using quelm::test::Png;

// Returns the heuristic name that clsHeuristic sets, or an empty string when the check says no.
// The bytes reach the check through ByteSource::OfBytes rather than a file, and the path only
// supplies the name, so the cases can vary the extension and the content separately.
std::string ScriptVerdict(const EngineSandbox& home, const std::string& name, const std::string& bytes) {
  std::string heuristic;
  return clsHeuristic::IsHeuristicSCRIPT(ScanTarget(home.path() + name, fs::ByteSource::OfBytes(bytes)), &heuristic)
             ? heuristic
             : "";
}

// The icon fingerprint of the file's bytes.
std::string FingerprintOf(const std::string& path) { return engine::IconFingerprint(fs::ByteSource::OpenFile(path)); }

// notes.txt holds the same text as kill.bat and gets nothing, so the extension decides which check
// runs. both.BAT and third.bat show that extensions and keywords match without regard to case.
// love.vbs and love2.vbs carry one text as UTF-16LE and as UTF-8 and get different verdicts.
// fake.lnk lacks the leading 'L' and three zero bytes of run.lnk and gets nothing.
TEST(IsHeuristicSCRIPT, Cases) {
  EngineSandbox home;
  const std::string vbs = "Set s = CreateObject(\"WScript.Shell\")\r\nfso.CopyFile x, \"E:\\autorun.inf\"\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* verdict;
  } cases[] = {
      {"kill.bat", "@echo off\r\nTASKKILL /F /IM explorer.exe\r\n", "Heuristic.BAT(2)"},
      {"end.bat", "@echo off\r\ntaskkill /f /im", ""},  // no trailing space at the very end
      {"both.BAT", "@deltree/y c:\\\r\nreg add HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\r\n",
       "Heuristic.BAT(1)"},
      {"third.bat", "@DELTREE/Y C:\\WINDOWS\r\n", "Heuristic.BAT(3)"},
      {"wipe.cmd", "Erase c:\\*.*\r\n", "Heuristic.CMD(2)"},
      {"wipe2.cmd", "del /f /q *.*\r\nerase x\r\n", "Heuristic.CMD(1)"},
      {"desktop.ini", "[ExtShellFolderViews]\r\nPersistMoniker=file://folder.htt\r\n", "Heuristic.INI(1)"},
      {"love.vbs", services::Utf8ToUtf16Le(vbs), "Heuristic.VBS(A)"},
      {"love2.vbs", vbs, "Heuristic.VBS(B)"},
      {"tidy.vbs", "Set f = CreateObject(\"Scripting.FileSystemObject\")\r\nf.GetFile(x).Delete\r\n", ""},
      {"run.lnk", std::string("L\0\0\0", 4) + "C:\\WINDOWS\\system32\\WScript.exe x.vbs", "Heuristic.LNK"},
      {"fake.lnk", "X C:\\WINDOWS\\system32\\wscript.exe x.vbs", ""},
      {"notes.txt", "TASKKILL /F /IM explorer.exe", ""},
      {"empty.bat", "", ""},
  };
  // The name goes into the failure message so a failing case can be told apart inside the loop.
  for (const Case& c : cases) EXPECT_EQ(ScriptVerdict(home, c.name, c.bytes), c.verdict) << c.name;
}

TEST(IsHeuristicSCRIPT, KeywordsAcrossChunkBordersOfALargeScript) {
  EngineSandbox home;
  // Three MiB of spaces, with the 16-byte keyword written at 1 MiB minus 5. It covers offsets
  // 1048571 to 1048586, 5 bytes before the 1 MiB mark and 11 after, so the test fails if the input
  // is searched in pieces that break there without overlap.
  std::string big(3 << 20, ' ');
  const std::string keyword = "taskkill /f /im ";
  big.replace((1 << 20) - 5, keyword.size(), keyword);
  EXPECT_EQ(ScriptVerdict(home, "big.bat", big), "Heuristic.BAT(2)");
}

TEST(IsHeuristicSCRIPT, ThroughThePipeline) {
  EngineSandbox home;
  const engine::Verdict v = mEngine::ScanFile(home.WriteFile("k.bat", "taskkill /f /im av.exe"), home.Context());
  ASSERT_TRUE(v.detected());
  EXPECT_EQ(v.result.ThreatName, "Heuristic.BAT(2)");
  EXPECT_EQ(v.result.ThreatType, "Suspected");
  EXPECT_EQ(v.result.ScanMethod, "Heuristic Method");
  // The context for the next scan is built after this line, so it carries the switched-off
  // setting. The sandbox's destructor resets the options, so the change does not outlast the test.
  settings::CurrentSettings().Heuristic = 0;
  EXPECT_FALSE(mEngine::ScanFile(home.WriteFile("k2.bat", "taskkill /f /im av.exe"), home.Context()).detected());
}

// The fingerprints of surfaces left all black (only the header bytes count)
// and all white.
constexpr const char* kBlack = "4988";
// The surface is 16 x 16 pixels of three bytes, 768 bytes. The header share is 18824, hex 4988,
// and 18824 + 768 × 65025 = 49958024, hex 2FA4C88.
constexpr const char* kWhite = "2FA4C88";  // 768 x 255^2 + the header

// Builds the resources for a section at 0x2000, the address PeWithResources gives .rsrc, so the
// data-entry addresses fall inside that section. The empty string comes back wherever
// FingerprintOf finds no usable icon.
std::string Fingerprint(const EngineSandbox& home, const std::vector<GroupImage>& images, bool pe32plus = false) {
  return FingerprintOf(
      home.WriteFile("icon.exe", PeWithResources(IconResources(0x2000, images), 0x0102, pe32plus)));
}

// A fully transparent PNG leaves the white surface, while a 32-bit DIB with the same all-zero
// alpha gives a third value. Only the top-left 16 x 16 of a larger image counts, and a 16 x 16
// entry is chosen even when it is listed second. With the AND mask set everywhere, a black palette
// colour leaves the surface white and a white one turns it black.
TEST(IconFingerprint, ExactSurfaces) {
  EngineSandbox home;
  const auto black = [](int, int) { return 0xFF000000u; };
  const auto clear = [](int, int) { return 0x00123456u; };
  const auto topLeftBlack = [](int x, int y) { return x < 16 && y < 16 ? 0xFF000000u : 0xFFFF0000u; };
  struct Case {
    const char* what;
    std::vector<GroupImage> images;
    const char* fingerprint;
  } cases[] = {
      {"16 x 16 opaque black", {{16, 16, 32, Dib32(16, 16, black)}}, kBlack},
      {"fully transparent PNG", {{16, 16, 32, Png(16, 16, clear)}}, kWhite},
      {"32 bits with no alpha at all draw through the mask", {{16, 16, 32, Dib32(16, 16, clear)}}, "290188"},
      {"32 x 32 clipped to its top-left", {{32, 32, 32, Dib32(32, 32, topLeftBlack)}}, kBlack},
      {"the 16 x 16 image wins over the 32 x 32",
       {{32, 32, 32, Dib32(32, 32, [](int, int) { return 0xFFFF0000u; })}, {16, 16, 32, Dib32(16, 16, black)}},
       kBlack},
      {"PNG", {{16, 16, 32, Png(16, 16, black)}}, kBlack},
      {"masked pixels show the surface", {{16, 16, 8, Dib8(16, 16, {0x000000}, [](int, int) { return 0; },
                                                          [](int, int) { return true; })}},
       kWhite},
      {"masked white pixels invert it", {{16, 16, 8, Dib8(16, 16, {0xFFFFFF}, [](int, int) { return 0; },
                                                         [](int, int) { return true; })}},
       kBlack},
      {"a 48 x 48 group draws its first image", {{48, 48, 32, Dib32(48, 48, black)}}, kBlack},
  };
  for (const Case& c : cases) EXPECT_EQ(Fingerprint(home, c.images), c.fingerprint) << c.what;
  // The same black icon in a PE32+ file must give the same value, so the larger optional header
  // and the other magic must not move where the resources are found.
  EXPECT_EQ(Fingerprint(home, {{16, 16, 32, Dib32(16, 16, black)}}, /*pe32plus=*/true), kBlack) << "64-bit images";
}

TEST(IconFingerprint, StableAndWithoutIcons) {
  EngineSandbox home;
  // Every pixel gets a value from its position, so equal fingerprints are not an accident of a
  // uniform image.
  const auto pattern = [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 16 + y * 4096 + 7); };
  const std::string a = Fingerprint(home, {{16, 16, 32, Dib32(16, 16, pattern)}});
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(Fingerprint(home, {{16, 16, 32, Dib32(16, 16, pattern)}}), a);
  // The PNG stores the pixels top-down as RGBA, while the DIB stores them bottom-up as BGRA, so
  // equal results show that both formats reach one surface.
  EXPECT_EQ(Fingerprint(home, {{16, 16, 32, Png(16, 16, pattern)}}), a) << "the same pixels as PNG";
  quelm::test::PeBuilder plain;
  // A default PeBuilder file has no resource directory entry, and "not a program" is not a PE at
  // all. Both give an empty fingerprint.
  EXPECT_EQ(FingerprintOf(home.WriteFile("plain.exe", plain.Build())), "");
  EXPECT_EQ(FingerprintOf(home.WriteFile("text.exe", "not a program")), "");
}

// An icon whose bitmap bytes add up (squared) to the table's second row,
// 1DDDCF6: the header gives 18824, the pixels the rest (481 bytes of 255, one
// each of 146, 8 and 3).
std::string IconOfRowTwo() {
  // 768 bytes are 16 rows of 48 bytes, 16 pixels of three channels each. The sum is 481 × 65025 +
  // 146² + 8² + 3² = 31298414, and adding the header's 18824 gives 31317238, which is 0x1DDDCF6.
  std::vector<uint8_t> bmpPixels(768, 0);
  size_t j = 0;
  for (; j < 481; ++j) bmpPixels[j] = 255;
  bmpPixels[j++] = 146;
  bmpPixels[j++] = 8;
  bmpPixels[j++] = 3;
  // Bitmap byte j is row 15 - j / 48 (bottom-up), pixel (j % 48) / 3, channel j % 3.
  return Dib32(16, 16, [&](int x, int y) {
    // For y = 0, the top row, at = 15 × 48 + 3x, the last rows of the bitmap, because the bitmap
    // is stored bottom-up.
    const size_t at = static_cast<size_t>(15 - y) * 48 + static_cast<size_t>(x) * 3;
    // The byte at `at` becomes the low (blue) byte and the next two become green and red, the
    // order Dib32 writes them through Le32. Alpha is opaque throughout.
    return 0xFF000000u | bmpPixels[at] | (uint32_t{bmpPixels[at + 1]} << 8) | (uint32_t{bmpPixels[at + 2]} << 16);
  });
}

// One resource blob goes into three files. Named .exe with 0x0102 it is reported, named .dat with
// the same word it is not, and as .dat with 0x010F it is reported again, so the gate looks at both
// the name and the characteristics word. The first expectation pins the fingerprint itself, so a
// wrong fingerprint is told apart from a gate failure.
TEST(IsSuspectedICON, ATableFingerprintIsReportedBehindTheGate) {
  EngineSandbox home;
  const std::string resources = IconResources(0x2000, {{16, 16, 32, IconOfRowTwo()}});
  EXPECT_EQ(Fingerprint(home, {{16, 16, 32, IconOfRowTwo()}}), "1DDDCF6");
  struct Case {
    const char* name;
    uint16_t characteristics;
    bool detected;
  } cases[] = {{"folder.exe", 0x0102, true}, {"folder.dat", 0x0102, false}, {"folder.dat", 0x010F, true}};
  for (const Case& c : cases) {
    const std::string path = home.WriteFile(c.name, PeWithResources(resources, c.characteristics));
    const engine::Verdict v = mEngine::ScanFile(path, home.Context());
    EXPECT_EQ(v.detected(), c.detected) << c.name << " " << c.characteristics;
    if (c.detected) {
      EXPECT_EQ(v.result.ThreatName, "Heuristic.RES(002)");
      EXPECT_EQ(v.result.ThreatType, "Suspected");
      EXPECT_EQ(v.result.ScanMethod, "Heuristic Method");
    }
  }
}

TEST(IconFingerprint, HostileResourcesGiveNone) {
  EngineSandbox home;
  const std::string good = IconResources(0x2000, {{16, 16, 32, Dib32(16, 16, [](int, int) { return 0xFF000000u; })}});
  // Writes a little-endian 32-bit value into a copy of the good resources at a byte offset, then
  // fingerprints a PE that holds the copy. The offsets follow the layout IconResources uses for
  // one icon.
  auto patched = [&](size_t at, uint32_t value) {
    std::string r = good;
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return FingerprintOf(home.WriteFile("h.exe", PeWithResources(r)));
  };
  EXPECT_EQ(patched(16 + 12, 0 | mPE::kResourceSubdirectory), "") << "the group type points back at the root";
  EXPECT_EQ(patched(32 + 16 + 4, 0 | mPE::kResourceSubdirectory), "") << "an icon name points back at the root";
  // Offset 12 of the root holds the named and the id entry counts, 16 bits each, so both become
  // 65535. The good icon must still be found.
  EXPECT_EQ(patched(12, 0xFFFFFFFF), kBlack) << "absurd entry counts: only the entries the file holds are read";
  // For one icon the layout is root 32 bytes, then the icon type, one name directory, the group
  // type and the group name at 24 bytes each, so the data entries start at 128. Each entry holds
  // the address, with the size at +4.
  const size_t dataEntries = 32 + 24 + 24 + 24 + 24;
  EXPECT_EQ(patched(dataEntries + 4, 0x7FFFFFFF), "") << "a size far past the end";
  EXPECT_EQ(patched(dataEntries, 0xFFFFFFF0), "") << "an address in no section";
  // The first blob, the icon's DIB, follows the two 16-byte data entries at 160. Its width is at
  // +4 and its height at +8 of the 40-byte header.
  const size_t image = dataEntries + 2 * 16;
  EXPECT_EQ(patched(image + 4, 100000), "") << "an absurd width";
  EXPECT_EQ(patched(image + 8, 0), "") << "no height";
  std::string png = Png(16, 16, [](int, int) { return 0xFF000000u; });
  // A PNG's IHDR width sits at offset 16, after the 8-byte signature and the chunk's length and
  // type fields.
  png.replace(16, 4, std::string("\x00\x01\x86\xA0", 4));  // IHDR width 100000
  EXPECT_EQ(Fingerprint(home, {{16, 16, 32, png}}), "");
  const std::string cut = PeWithResources(good);
  // Truncations at 0x600, where the resources would begin, at 0x620, 32 bytes in, and 200 bytes
  // short of the end must each give no fingerprint.
  for (size_t size : {size_t{0x600}, size_t{0x620}, cut.size() - 200}) {
    EXPECT_EQ(FingerprintOf(home.WriteFile("cut.exe", cut.substr(0, size))), "") << size;
  }
}

TEST(IconFingerprint, RealIconsOfInstallerPrograms) {
  const std::string folder = "/usr/share/nsis/Stubs";  // the installer heads of nsis-common
  // Uses installer stubs found on the system, and skips when the folder is missing.
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "the Debian package nsis-common is not installed";
  EngineSandbox home;
  int withIcons = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string fp = FingerprintOf(e.path().string());
    if (fp.empty()) continue;
    ++withIcons;
    // Each stub with an icon must give the same value. At least ten must have one, so a reader
    // that finds no icons cannot pass by skipping them all.
    EXPECT_EQ(fp, "21D1165") << e.path() << ": they share one 32 x 32, 16-colour icon";
  }
  EXPECT_GE(withIcons, 10);
}

}  // namespace
