/*
 * Builds PE images and plain byte files in memory or in a sandbox folder, runs them through the
 * deep PE rules, the family checks and the byte readers, and compares the name and type each
 * reports. PeBuilder lays out the DOS words, headers, section table and planted byte runs. Scan
 * wraps those bytes as a ScanTarget named inside the sandbox and hands them, with the internal
 * database, to DeepScanPE. Other tests call the mExpressEngine family checks, the whole-file
 * search, EndWindow, HasStrippedImageFlags and the ScanFile pipeline directly. The last test
 * writes to the shared settings and turns the advanced deep scan off.
 */
#include "engine/DeepScan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>

#include "engine/mEngine.h"
#include "engine/mExpressEngine.h"
#include "engine/StreamSearch.h"
#include "engine/mPE.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/PeBuilder.h"

namespace mEngine {
namespace {

using engine::ScanTarget;
using quelm::test::EngineSandbox;
using quelm::test::PeBuilder;
using quelm::test::PeSection;

// Section flag words the rule cases give their sections, named by their digits so each case shows
// which one it sets.
constexpr uint32_t kE0000020 = 0xE0000020, kE0000060 = 0xE0000060, kC0000040 = 0xC0000040;

// The last section of a builder, with differing sizes unless said otherwise.
PeBuilder WithLast(uint32_t flags, bool sameSizes = false) {
  // Two sections; with sameSizes false the last one's two sizes differ (0x1000 against 0x400), and
  // with sameSizes true both are 0x400.
  PeBuilder b;
  b.sections = {PeSection{".text", 0x3000, 0x2800, 0x60000020},
                PeSection{".data", sameSizes ? 0x400u : 0x1000u, 0x400, flags}};
  return b;
}

// Both fields empty means no rule matched.
struct Verdict {
  std::string name;
  std::string type;
};

// The rules over bytes in memory, named as a file of the sandbox.
Verdict Scan(const EngineSandbox& home, const std::string& bytes, const std::string& file = "f.exe") {
  // The path names a sandbox file, but the bytes come from memory, so nothing has to be written to
  // disk for the rule cases.
  const ScanTarget target(home.path() + file, fs::ByteSource::OfBytes(bytes));
  Verdict v;
  // A miss is reset to two empty strings, so a case expecting no match compares equal whatever the
  // call left in the out-parameters.
  if (!DeepScanPE(target, *mInternalDatabase::Databases(), &v.name, &v.type)) v = {"", ""};
  return v;
}

// Each case builds its bytes only when the loop runs it; what is printed when an expectation
// fails.
struct RuleCase {
  const char* what;
  std::function<std::string()> build;
  Verdict expected;
};

TEST(DeepScanPE, EachRuleLine) {
  EngineSandbox home;
  // The mark comes from the loaded database rather than from the test; the size check keeps the
  // planted mark, 6249 to 6272, inside the 8000-byte file.
  const std::string runOnceMark = mInternalDatabase::Databases()->RunOnceMark;
  ASSERT_EQ(runOnceMark.size(), 23u);
  const RuleCase cases[] = {
      {"Sality.AA: .xdata against .rdata",
       [] {
         PeBuilder b;
         // The last section's two sizes are equal (0x800); SalityNameRuleKeepsZeroPadding shows
         // that unequal sizes miss.
         b.sections = {{".text"}, {".rdata", 0x200, 0x200, 0x40000040}, {".xdata", 0x800, 0x800, kE0000020}};
         return b.Build();
       },
       {"Sality.AA", "Infected"}},
      {"Sality: a pattern anywhere",
       [] { return WithLast(kE0000020).Put(3000, "\x8B\x4D\xDC\x51").Build(); }, {"Sality", "Infected"}},
      {"RunOnce: the mark in the end window",
       [&] {
         PeBuilder b = WithLast(0x60000020, true);
         b.totalSize = 8000;
         // 8000 - 1751 = 6249, which equals 8000 - 1750 - 1, the first offset EndWindow reads for
         // a distance of 1750.
         return b.Put(8000 - 1751, runOnceMark).Build();
       },
       {"RunOnce", "Infected"}},
      {"KSpoold", [] { return WithLast(0x50000040).DosWord(2, 0x0050).Put(2000, "UKURAN_EKSTRAKTOR").Build(); },
       {"KSpoold", "Infected"}},
      {"Spygen", [] { return WithLast(kC0000040).Put(4096 - 500, "dfc8ac3ed7da").Build(); }, {"Spygen", "Worm"}},
      {"Vundo", [] { return WithLast(kC0000040).Put(0x40, "\x6A\x2A\xC1\x5F").Build(); }, {"Vundo", "Worm"}},
      {"Kerbrose",
       [] {
         PeBuilder b;
         b.sections = {{".text"}, {".data", 0x1000, 0x600, kC0000040}};
         return b.Put(2000, "KERB").Build();
       },
       {"Kerbrose", "Trojan"}},
      {"JPS.Gen",
       [] {
         PeBuilder b;
         b.sections = {{".text"}, {".data", 0x1000, 0x600, kC0000040}};
         b.timeDateStamp = 0x2A425E19;
         // The two strings are planted with the later one in the file put first, since IsJPSGen
         // accepts either order.
         return b.Put(3000, "JPS30").Put(2600, "StringX").Build();
       },
       {"JPS.Gen", "Worm"}},
      {"VBX.PolyDropper", [] { return WithLast(0).Put(4086, "\xE8\x7E\x45\x65\x76\xE8\x7E\x45\x65\x76").Build(); },
       {"VBX.PolyDropper", "Virus"}},
      {"Virut.Z", [] { PeBuilder b = WithLast(kE0000060); b.checkSum = 0; return b.DosWord(0x20, 0x2020).Build(); },
       {"Virut.Z", "Infected"}},
      {"Virut.Gen", [] { return WithLast(kE0000060).DosWord(0x1C, 0xDC39).DosWord(0x1E, 0x1FCC).Build(); },
       {"Virut.Gen", "Infected"}},
      {"Virut.X on a single section with ordinary DOS words",
       [] {
         PeBuilder b;
         // Only the sizes separate this case from the next one, which has the same flags and time
         // stamp but equal sizes and gets no verdict.
         b.sections = {{".text", 0x2000, 0x1800, kE0000060}};
         b.timeDateStamp = 0xA0A0A0A0;
         return b.Build();
       },
       {"Virut.X", "Infected"}},
      {"0xE0000060 with equal sizes never reaches the Virut lines",
       [] {
         PeBuilder b;
         b.sections = {{".text", 0x1800, 0x1800, kE0000060}};
         b.timeDateStamp = 0xA0A0A0A0;
         return b.Build();
       },
       {"", ""}},
      {"TwoFish", [] { return WithLast(0x40000040).Put(2000, "\x76\x72\xC3\xCC\x76\x72\xE0").Build(); },
       {"TwoFish", "Worm"}},
      {"Magania",
       [] {
         PeBuilder b;
         b.sections = {{".text"}, {".rsrc", 0x1000, 0, 0x40000040}};
         return b.Put(0x40, "\xF9\x8E\xE7\x4E\xF9").Build();
       },
       {"Magania", "Worm"}},
      {"Almanahe.B", [] { return WithLast(0x60000020).Put(3000, "\xE0\xC8\x79\x73\x46\x4E\x98\x36").Build(); },
       {"Almanahe.B", "Infected"}},
      {"Virut.D", [] { return WithLast(0x60000020).Put(0x40, "\x44\xA5\xED\x14").Build(); }, {"Virut.D", "Infected"}},
      {"Mabezat", [] { return WithLast(0x60000020).Put(4090, "86528").Build(); }, {"Mabezat", "Infected"}},
      {"Krunchy",
       [] { return WithLast(0x60000020).Put(0, "MZfarbrauschPE").Put(0x300, "kkrunchy").Build(); },
       {"Krunchy", "Worm"}},
      {"Heuristic.PE(A): a byte 0xE9 in the last name",
       [] {
         PeBuilder b;
         // Besides the 0xE9 byte in the last name, this case matches the names-with-spaces case in
         // section sizes and flags.
         b.sections = {{".text"}, {std::string(".r\xE9loc"), 0x200, 0x200, 0x42000040}};
         return b.Build();
       },
       {"Heuristic.PE(A)", "Suspected"}},
      {"names with spaces, punctuation, 18 and zero padding are ordinary",
       [] {
         PeBuilder b;
         // The explicit length 6 keeps the 0x12 byte and the tilde, and the last two bytes of the
         // name stay zero.
         b.sections = {{".text"}, {std::string("a b-\x12~", 6), 0x200, 0x200, 0x42000040}};
         return b.Build();
       },
       {"", ""}},
      {"no sections", [] { PeBuilder b; b.sections.clear(); return b.Build(); }, {"", ""}},
      {"an ordinary program", [] { return WithLast(0xC0000040).Build(); }, {"", ""}},
  };
  // Cases run in order against one sandbox, each with freshly built bytes.
  for (const RuleCase& c : cases) {
    const Verdict v = Scan(home, c.build());
    EXPECT_EQ(v.name, c.expected.name) << c.what;
    EXPECT_EQ(v.type, c.expected.type) << c.what;
  }
}

TEST(DeepScanPE, PeHeaderOffsetLimits) {
  EngineSandbox home;
  // Only the PE header offset changes; totalSize 8192 keeps even the headers at 0x1000 inside the
  // file.
  auto odd = [](uint32_t offset) {
    PeBuilder b;
    b.peOffset = offset;
    b.totalSize = 8192;
    b.sections = {{std::string("\xE9\xE9", 2), 0x200, 0x200, 0x42000040}};
    return b.Build();
  };
  // Offsets from 0x40 to 0x1000 are read; 0x3C is where the offset field itself lies, and 0x1001
  // is one past the limit.
  EXPECT_EQ(Scan(home, odd(0x1000)).name, "Heuristic.PE(A)") << "4096 is read";
  EXPECT_EQ(Scan(home, odd(0x1001)).name, "");
  EXPECT_EQ(Scan(home, odd(0x3C)).name, "");
  EXPECT_EQ(Scan(home, odd(0x40)).name, "Heuristic.PE(A)") << "64 is read";
}

TEST(DeepScanPE, SalityNameRuleKeepsZeroPadding) {
  EngineSandbox home;
  auto build = [](const std::string& second, const std::string& last, uint32_t lastRaw) {
    PeBuilder b;
    b.sections = {{".text"}, {second, 0x200, 0x200, 0x40000040}, {last, 0x800, lastRaw, kE0000020}};
    return b.Build();
  };
  // Names are compared with their zero padding and without regard to case, and the last section's
  // raw size must equal its 0x800 size.
  EXPECT_EQ(Scan(home, build(".rdata", ".xdata", 0x800)).name, "Sality.AA");
  EXPECT_EQ(Scan(home, build(".RDATA", ".xdata", 0x800)).name, "Sality.AA") << "case-insensitive";
  EXPECT_EQ(Scan(home, build(".rdata", ".xdatb", 0x800)).name, "");
  EXPECT_EQ(Scan(home, build(".rdatax", ".xdata", 0x800)).name, "") << "data\\0\\0 is not in rdatax\\0";
  EXPECT_EQ(Scan(home, build(".rdata", ".xdata", 0x600)).name, "") << "sizes must be equal";
  EXPECT_EQ(Scan(home, build(".rdata", "..xdata", 0x800)).name, "Sality.AA") << "an empty N3 occurs everywhere";
  EXPECT_EQ(Scan(home, build(".rdata", ".", 0x800)).name, "") << "\".\" keeps seven zero characters";
}

TEST(FamilyTests, SizeAndPositionLimits) {
  EngineSandbox home;
  auto target = [&](const std::string& bytes, const std::string& name = "f.bin") {
    return ScanTarget(home.WriteFile(name, bytes));
  };
  const std::string twoFish = "\x76\x72\xC3\xCC\x76\x72\xE0";
  // IsTwoFish finds the pattern in a file of 255999 bytes but not in one of 256000.
  std::string t(256000, '.');
  t.replace(100, twoFish.size(), twoFish);
  EXPECT_FALSE(mExpressEngine::IsTwoFish(target(t)));
  t.pop_back();
  EXPECT_TRUE(mExpressEngine::IsTwoFish(target(t)));

  // JPS30 and StringX are both present in a 100000-byte file and still missed; at 99999 bytes they
  // match.
  std::string j(100000, '.');
  j.replace(10, 5, "JPS30");
  j.replace(99990, 7, "StringX");
  EXPECT_FALSE(mExpressEngine::IsJPSGen(target(j)));
  j.resize(99999);
  j.replace(99980, 7, "StringX");
  EXPECT_TRUE(mExpressEngine::IsJPSGen(target(j))) << "either order, anywhere";

  const std::string almanahe = "\xE0\xC8\x79\x73\x46\x4E\x98\x36";
  // At 255999 bytes the pattern alone suffices; at 256000 it also needs the three bytes planted at
  // offset 20.
  std::string a(255999, '.');
  a.replace(200000, almanahe.size(), almanahe);
  EXPECT_TRUE(mExpressEngine::IsAlmanaheB(target(a))) << "below 256000 the mark is not needed";
  a.push_back('.');
  EXPECT_FALSE(mExpressEngine::IsAlmanaheB(target(a)));
  a.replace(20, 3, "\xF3\x03\xD9");
  EXPECT_TRUE(mExpressEngine::IsAlmanaheB(target(a)));

  // The header string is found when it starts at offset 2 and missed at offset 3; KSpoold turns on
  // the third byte, P against Q.
  EXPECT_TRUE(mExpressEngine::IsKrunchy(target("abMZfarbrauschPE" + std::string(100, '.') + "kkrunchy")));
  EXPECT_FALSE(mExpressEngine::IsKrunchy(target("abcMZfarbrauschPE" + std::string(100, '.') + "kkrunchy")));
  EXPECT_FALSE(mExpressEngine::IsKSpoold(target("MZQ UKURAN_EKSTRAKTOR")));
  EXPECT_TRUE(mExpressEngine::IsKSpoold(target("MZP UKURAN_EKSTRAKTOR")));

  // Mabezat's window starts as many bytes before the end as the path has
  // characters: with a 120-character path, a 100-byte file has no window.
  const std::string dir = home.MakeFolder(std::string(120 - home.path().size() - 6, 'd'));
  const std::string path120 = dir + "/m.exe";
  ASSERT_EQ(path120.size(), 120u);
  // A 100-byte file with the mark at offset 90, one path of 120 characters and one short path.
  const std::string mabezat = std::string(90, '.') + "86528" + std::string(5, '.');
  EXPECT_FALSE(mExpressEngine::IsMabezat(ScanTarget(home.WriteFile(path120.substr(home.path().size()), mabezat))));
  EXPECT_TRUE(mExpressEngine::IsMabezat(target(mabezat, "m.exe"))) << "a short path reaches into the file";
}

TEST(FamilyTests, WholeFileSearchesSeeAcrossChunkBorders) {
  EngineSandbox home;
  const std::string sality = "\x69\xFE\x4F\xD6\x41";
  // The pattern starts exactly at 1 MiB, starts 2 bytes before it so that it spans that point, and
  // starts 1 byte before 3 MiB.
  for (size_t at : {size_t{1} << 20, (size_t{1} << 20) - 2, (size_t{3} << 20) - 1}) {
    std::string big(4u << 20, '.');
    big.replace(at, sality.size(), sality);
    EXPECT_TRUE(mExpressEngine::IsSality(ScanTarget(home.WriteFile("big.bin", big)))) << at;
  }
}

TEST(FamilyTests, WholeFileSearchesStopWhenTheScanIsCancelled) {
  EngineSandbox home;
  std::string big(4u << 20, '.');
  big.replace(3u << 20, 5, "\x69\xFE\x4F\xD6\x41");
  const ScanTarget file(home.WriteFile("big.bin", big));
  // With the flag already set, the search stops before it reaches the pattern at 3 MiB; clearing
  // the flag lets the same target find it.
  std::atomic<bool> cancel{true};
  file.bytes().WatchCancel(&cancel);
  EXPECT_FALSE(mExpressEngine::IsSality(file)) << "a cancelled scan reads no further chunk";
  cancel = false;
  EXPECT_TRUE(mExpressEngine::IsSality(file));
}

// A 256 GiB sparse file: its holes are searched as zeros without being read
// (reading them would take minutes).
TEST(FamilyTests, WholeFileSearchesSkipTheHolesOfSparseFiles) {
  EngineSandbox home;
  const std::string path = home.WriteFile("sparse.vbs", "");
  const int64_t middle = int64_t{128} << 30, size = int64_t{256} << 30;
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // The first 4096 bytes are written, ending in "xy"; a Q sits at 128 GiB and TAILMARK fills the
    // last 8 bytes, with holes between them.
    f << std::string(4094, 'a') << "xy";
    f.seekp(middle);
    f << "Q";
    f.seekp(size - 8);
    f << "TAILMARK";
  }
  const fs::ByteSource bytes = fs::ByteSource::OpenFile(path);
  ASSERT_EQ(bytes.Size(), size);
  // With lowercasing, "xy" followed by zeros runs into the first hole, zeros followed by q end at
  // the Q, and nine zeros fit in a hole; "xy\0q" is false because those bytes are never adjacent.
  const std::vector<std::string_view> patterns = {std::string_view("xy\0\0\0", 5), std::string_view("\0\0q", 3),
                                                  "tailmark", std::string_view("\0\0\0\0\0\0\0\0\0", 9),
                                                  std::string_view("xy\0q", 4)};
  EXPECT_EQ(engine::FindInWholeFile(bytes, patterns, /*lowercase=*/true),
            (std::vector<bool>{true, true, true, true, false}));
}

TEST(DeepScanPE, HostileHeadersEndQuietly) {
  EngineSandbox home;
  PeBuilder many;
  // The header claims 65535 sections in a 600-byte file; the time check shows the table walk ends
  // at the file's end instead of looping over every entry.
  many.numberOfSections = 65535;
  many.totalSize = 600;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Scan(home, many.Build()).name, "") << "a section table cut short: no match";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  PeBuilder cut;
  cut.sections = {{".text"}, {std::string("\xE9\xE9", 2), 0x200, 0x200, 0x42000040}};
  const std::string full = cut.Build();
  // The offset of the second entry's name: 4 more bytes give half a name, 8 give the whole name
  // with every later field past the end.
  const size_t nameOfLast = cut.peOffset + mPE::kSectionTableOffset + mPE::kSectionEntrySize;
  EXPECT_EQ(Scan(home, full.substr(0, nameOfLast + 4)).name, "") << "the last name runs past the end";
  EXPECT_EQ(Scan(home, full.substr(0, nameOfLast + 8)).name, "Heuristic.PE(A)")
      << "a whole name with the numbers past the end (read as 0)";

  // Files too short for a DOS header, a header without MZ, a header cut at 0x82, and one whose
  // offset field at 0x3C holds 0xFFFFFFFF.
  for (const std::string& bytes : {std::string("MZ"), std::string("M"), std::string(""), std::string(64, 'Z'),
                                   full.substr(0, 0x82), std::string("MZ") + std::string(0x3A, '\0') + "\xFF\xFF\xFF\xFF"}) {
    EXPECT_EQ(Scan(home, bytes).name, "") << bytes.size();
  }
  // A path with nothing behind it returns false even with null out-parameters.
  EXPECT_FALSE(DeepScanPE(ScanTarget(home.path() + "missing"), *mInternalDatabase::Databases(), nullptr, nullptr));
}

// A file that grows or shrinks while it is read is read as it stood when it
// was opened: the section table ends where the file ended then.
TEST(DeepScanPE, AFileThatChangesUnderTheReaderIsReadAsOpened) {
  EngineSandbox home;
  PeBuilder b;
  b.sections = {{".text"}, {".data"}, {".rsrc"}};
  const std::string full = b.Build();
  // tableEnd is the end of the second entry, so the file as opened lacks the third entry.
  const size_t tableEnd = b.peOffset + mPE::kSectionTableOffset + 2 * mPE::kSectionEntrySize;
  const std::string path = home.WriteFile("grows.exe", full.substr(0, tableEnd));
  const fs::ByteSource bytes = fs::ByteSource::OpenFile(path);
  home.WriteFile("grows.exe", full);  // the third entry arrives after the open
  EXPECT_FALSE(mPE::ReadHeaders(bytes)) << "the third name was past the end at the open";
  char byte = 0;
  // Reads stop at the size seen at the open: a read past it returns 0 bytes, and ReadZeroFilled
  // gives the 2 real bytes followed by 2 zeros.
  EXPECT_EQ(bytes.ReadAt(static_cast<int64_t>(tableEnd), &byte, 1), 0);
  EXPECT_EQ(bytes.ReadZeroFilled(static_cast<int64_t>(tableEnd) - 2, 4), full.substr(tableEnd - 2, 2) + std::string(2, '\0'));

  const fs::ByteSource shrunk = fs::ByteSource::OpenFile(home.WriteFile("shrinks.exe", full));
  // The file shrinks to 30 bytes short of tableEnd after the open; ReadHeaders fails because the
  // second entry's name is cut off.
  home.WriteFile("shrinks.exe", full.substr(0, tableEnd - 30));
  EXPECT_FALSE(mPE::ReadHeaders(shrunk)) << "a name cut off by the shrinking ends the reading";
}

TEST(FamilyTests, EndWindowCountsFromTheEnd) {
  // The window starts at length - D - 1 and covers n bytes, with spaces for every position outside
  // the file; for D = 9, 1000 - 9 - 1 = 990 gives "0123".
  std::string bytes(1000, 'a');
  bytes.replace(990, 10, "0123456789");
  const ScanTarget file("/f", fs::ByteSource::OfBytes(bytes));
  using mExpressEngine::EndWindow;
  EXPECT_EQ(EndWindow(file, 1750, 100), std::string(100, ' ')) << "window before the start";
  EXPECT_EQ(EndWindow(file, 9, 4), "0123") << "offset length - D - 1";
  EXPECT_EQ(EndWindow(file, 2, 6), "789   ") << "past the end stays spaces";
  EXPECT_EQ(EndWindow(file, 999, 3), "aaa") << "D = length - 1 reads from offset 0";
  EXPECT_EQ(EndWindow(file, 1000, 3), "   ") << "a file of D bytes gives spaces";
  EXPECT_EQ(EndWindow(ScanTarget("/missing"), 0, 2), "  ");
}

TEST(HasStrippedImageFlags, ExactlyTheStrippedImage) {
  EngineSandbox home;
  PeBuilder b;
  // 0x010F is accepted and 0x010E, one bit less, is not; an image too short for headers is
  // rejected too.
  b.characteristics = 0x010F;
  EXPECT_TRUE(HasStrippedImageFlags(fs::ByteSource::OfBytes(b.Build())));
  b.characteristics = 0x010E;
  EXPECT_FALSE(HasStrippedImageFlags(fs::ByteSource::OfBytes(b.Build())));
  EXPECT_FALSE(HasStrippedImageFlags(fs::ByteSource::OfBytes("MZ")));
}

TEST(Pipeline, AdvancedDeepScanFindsInfectedExecutables) {
  EngineSandbox home;
  PeBuilder b;
  // The Virut.X layout from the rule cases, cut to 3000 bytes, passed through the whole scan path.
  b.sections = {{".text", 0x2000, 0x1800, kE0000060}};
  b.timeDateStamp = 0xA0A0A0A0;
  b.totalSize = 3000;
  const std::string path = home.WriteFile("host.exe", b.Build());
  const engine::Verdict v = ScanFile(path, home.Context());
  ASSERT_TRUE(v.detected());
  EXPECT_EQ(v.result.ThreatName, "Virut.X");
  EXPECT_EQ(v.result.ThreatType, "Infected");
  EXPECT_EQ(v.result.ScanMethod, "Advanced Deep Scan Method");
  EXPECT_EQ(v.result.ThreatSize, "2");
  // This writes the shared settings and does not restore them; with the advanced deep scan off,
  // the same file is no longer detected.
  settings::CurrentSettings().AdvanceDeepScan = 0;
  EXPECT_FALSE(ScanFile(path, home.Context()).detected());
}

}  // namespace
}  // namespace mEngine
