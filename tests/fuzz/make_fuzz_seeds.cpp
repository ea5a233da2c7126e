// Writes the seed corpus of every fuzz target, one folder per target, from
// the shapes the tests use as fixtures.
//   make_fuzz_seeds FOLDER      writes FOLDER/pe, FOLDER/icon, FOLDER/lnk, ...
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "quarantine/mQuarantine.h"
#include "registry/RegFile.h"
#include "services/Utf16.h"
#include "signatures/EmbeddedData.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IconFixtures.h"
#include "tests/engine/PeBuilder.h"

namespace {

using namespace quelm::test;

// Seeds writes each added string as seed1, seed2 and so on in root/target/. count_ is raised
// before the name is built, so numbering starts at 1 and count() equals the number of Add calls.
class Seeds {
 public:
  Seeds(const std::string& root, const std::string& target) : folder_(root + "/" + target + "/") {
    std::filesystem::create_directories(folder_);
  }
  void Add(const std::string& bytes) {
    std::ofstream(folder_ + "seed" + std::to_string(++count_), std::ios::binary) << bytes;
  }
  int count() const { return count_; }

 private:
  std::string folder_;
  int count_ = 0;
};

// An opaque pixel whose low bytes grow with x and y: Grey(1, 1) is 0xFF000000 | 2056, that is
// 0xFF000808.
uint32_t Grey(int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 8 + y * 2048); }

void PeSeeds(Seeds& s) {
  auto add = [&](const PeBuilder& b) { s.Add(b.Build()); };
  // Each section flag word is added twice: once as given, then with the last section's rawSize
  // raised to 0x1000.
  for (uint32_t flags : {0xE0000020u, 0x50000040u, 0xC0000040u, 0u, 0xE0000060u, 0x40000040u, 0x60000020u}) {
    PeBuilder b;
    b.totalSize = 2048;
    b.sections = {PeSection{".text"}, PeSection{".rdata", 0x200, 0x200, 0x40000040},
                  PeSection{".xdata", 0x1000, 0x600, flags}};
    add(b);
    b.sections.back().rawSize = 0x1000;
    add(b);
  }
  PeBuilder krunchy;
  // Two strings put at offsets 0 and 0x300 of the built image.
  krunchy.Put(0, "MZfarbrauschPE").Put(0x300, "kkrunchy");
  add(krunchy);
  PeBuilder none;
  none.sections.clear();
  add(none);
  PeBuilder odd;
  // A two-byte section name outside plain text, with peOffset at 0x1000 in a 5000-byte file.
  odd.sections = {PeSection{std::string("\xE9\x01", 2), 0x200, 0x200, 0x42000040}};
  odd.peOffset = 0x1000;
  odd.totalSize = 5000;
  add(odd);
  // Images carrying icon resources: a 16x16 32-bit DIB, then a 32x32 PNG beside a 16x16 8-bit DIB.
  s.Add(PeWithResources(IconResources(0x2000, {{16, 16, 32, Dib32(16, 16, Grey)}})));
  s.Add(PeWithResources(IconResources(0x2000, {{32, 32, 32, Png(32, 32, Grey)}, {16, 16, 8,
      Dib8(16, 16, {0xFF0000, 0x00FF00}, [](int x, int) { return x % 2; }, [](int, int y) { return y > 8; })}})));
}

void IconSeeds(Seeds& s) {
  s.Add(Dib32(16, 16, Grey));
  s.Add(Dib32(3, 5, [](int x, int y) { return static_cast<uint32_t>(x * 0x010203 + y); }));  // no alpha: mask used
  s.Add(Dib8(16, 16, {0xFF0000, 0x00FF00}, [](int x, int) { return x % 2; }, [](int, int y) { return y > 8; }));
  s.Add(Png(32, 32, Grey));
  s.Add(Png(1, 1, [](int, int) { return 0x80FF0000u; }));
  // 1, 4 and 24 bits: header, palette, rows and mask, all zero.
  for (int bits : {1, 4, 24}) {
    const int w = 16, h = 16;
    // A 1- or 4-bit image has 2 or 16 palette entries of 4 bytes each; 24 bits has none.
    const size_t colours = bits <= 8 ? (size_t{1} << bits) : 0;
    // Rows round up to whole 4-byte words. With w = 16, 1 bit gives (16+31)/32*4 = 4 bytes, 4 bits
    // gives 8 and 24 bits gives 48.
    const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    std::string dib = DibHeader(w, h, bits);
    // After the header come the palette, h rows of pixels and 4*h mask bytes, one 4-byte word per
    // 16-pixel row.
    dib += std::string(colours * 4, '\x7F') + std::string(stride * h, '\x5A') + std::string(4 * h, '\0');
    s.Add(dib);
  }
}

void LnkSeeds(Seeds& s) {
  s.Add(ShortcutBytes("E:\\RECYCLER\\x.exe"));
  s.Add(ShortcutBytes("C:\\WINDOWS\\system32\\WScript.exe x.vbs", 20));
  s.Add(ShortcutBytes("/tmp/x/secret.com", -60));
  // A bare four-byte header followed by command text, not a full link built by ShortcutBytes.
  s.Add(std::string("L\0\0\0", 4) + "C:\\WINDOWS\\system32\\WScript.exe x.vbs");
}

void IniSeeds(Seeds& s) {
  s.Add("; worm\r\n[AutoRun]\r\nshell\\open\\Command=missing.exe\r\nshellexecute=RECYCLER\\run.exe\r\n");
  s.Add("[autorun]\r\nshellexecute=run.exe /s\r\nshell\\explore\\command = \"run.exe\"\r\n");
  // Covers a spaced upper-case section name, spaces around keys and values, a repeated key and an
  // empty value. It also has a 300-character value longer than the ini fuzzer's 255 buffer and a
  // later section with the same key.
  s.Add("  [ AUTORUN ]  \r\nopen = first.exe \r\nopen=second.exe\r\nempty=\r\nlong=" + std::string(300, 'L') +
        "\r\n[other]\r\nopen=other.exe\r\n");
  // Section, key and body separated by NULs, as the ini fuzzer splits its input. The length 34
  // counts both embedded NULs: 8 + 5 + 21 bytes.
  s.Add(std::string("autorun\0open\0[autorun]\nopen=x.exe\n", 34));
  s.Add("[autorun]\r\nshellexecute=..\\stick\\RECYCLER\\..\\run.exe\r\n");
}

void RegSeeds(Seeds& s) {
  const std::string baseline(signatures::RegistryBaselineData());
  // The baseline text as it is and as written by EncodeRegFile, then hand-made files in the 5.00,
  // UTF-16LE with byte-order mark, and REGEDIT4 forms.
  s.Add(baseline);
  s.Add(registry::EncodeRegFile(baseline));
  s.Add("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n@=\"default\"\r\n"
        "\"Text\"=\"a \\\"quoted\\\" \\\\ text\"\r\n\"Number\"=dword:0000002a\r\n"
        "\"Bytes\"=hex:01,02,\\\r\n  03\r\n\"Expand\"=hex(2):25,00,41,00,00,00\r\n\"Gone\"=-\r\n"
        "[-HKEY_CURRENT_USER\\Software\\T\\Old]\r\n");
  s.Add("\xFF\xFE" + services::Utf8ToUtf16Le("Windows Registry Editor Version 5.00\r\n[HKCU\\K]\r\n\"Name\"=\"Grüße\"\r\n"));
  s.Add("REGEDIT4\n[HKCU\\K]\n\"E\"=hex(2):25,41,00\n\"M\"=hex(7):61,00,62,00,00\n\"Q\"=hex(b):01,00,00,00,00,00,00,00\n");
  s.Add("REGEDIT4\r\n[HKLM\\SOFTWARE\\A\\B\\C]\r\n\"v\"=dword:ffffffff\r\n[HKCR\\.x]\r\n@=\"y\"\r\n");
}

void XvdSeeds(Seeds& s) {
  // Two tables in one input, split at the NUL, with lines of the form value|type|name.
  s.Add("0123456789abcdef0123456789abcdef|Worm|Mine\r\n" + std::string(1, '\0') +
        "F0D2143B|Worm|NeverWins\r\n1234|Virus|Kt9Row\r\n");
  s.Add("AB|Worm|One\r\nCD|Virus|Two\r\nAB\r\nAB|Worm\r\nAB|Worm|Na|me|x\r\n|Script|Empty\r\n AB | Worm | Spaced \r\n");
  std::string md5(signatures::Md5SignatureData()), crc(signatures::CrcSignatureData());
  // crlf writes \r\n for each \n and drops any \r already present, so lines that had \r\n don't
  // become \r\r\n.
  auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      if (c != '\r') out += c;
    }
    return out;
  };
  s.Add(crlf(md5) + std::string(1, '\0') + crlf(crc));
}

void QuarantineSeeds(Seeds& s) {
  // A fixed local time keeps the container headers the same on every run.
  std::tm local{};
  local.tm_year = 126;
  local.tm_mon = 11;
  local.tm_mday = 13;
  local.tm_hour = 6;
  local.tm_min = 40;
  s.Add(mQuarantine::ContainerHeader("W32.Sality", "Virus", local, "/home/user/Downloads/setup.exe") +
        "second half|first half");
  s.Add(mQuarantine::ContainerHeader(mQuarantine::kByHandThreatCode, mQuarantine::kByHandThreatType, local,
                                     "/media/stick/\xC3\xA4rger.exe") + kEicar);
  s.Add(std::string("A\0B\0C\0", 6) + std::string(1100, 'x') + std::string(2, '\0'));
}

void RegPathSeeds(Seeds& s) {
  const std::string nul(1, '\0');
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  for (const std::string& command :
       {std::string("C:\\Windows\\System32\\calc.exe /s"), std::string("\"%SystemRoot%\\inside\\App\\app.exe\" -x"),
        std::string("\\??\\C:\\..\\..\\Windows\\System32\\CALC.EXE"), std::string("%ProgramFiles%\\App\\app.exe"),
        std::string("\\SystemRoot\\out\\secret.exe"), std::string("C:/windows/system32/../system32/calc.exe")}) {
    // Each seed is a leading byte, then a key, NUL, a value name, NUL and the command; the same
    // six commands are placed under the Run key.
    s.Add(std::string(1, '\x02') + run + nul + "Updater" + nul + command);
  }
  s.Add(std::string(1, '\x01') + "Software\\\\Policies\\" + nul + "" + nul + "%windir%\\System32");
  s.Add(std::string(1, '\x07') + "HKLM\\Software\\X" + nul + "Name" + nul + "D:\\other.exe");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds FOLDER\n";
    return 2;
  }
  const std::string root = argv[1];
  const struct {
    const char* target;
    void (*make)(Seeds&);
  } kTargets[] = {{"pe", PeSeeds},         {"icon", IconSeeds},       {"lnk", LnkSeeds},
                  {"ini", IniSeeds},       {"reg", RegSeeds},         {"xvd", XvdSeeds},
                  {"quarantine", QuarantineSeeds}, {"regpath", RegPathSeeds}};
  // Each target gets its own folder under root and a line telling how many seeds it received.
  for (const auto& t : kTargets) {
    Seeds seeds(root, t.target);
    t.make(seeds);
    std::cout << seeds.count() << " " << t.target << " seeds written to " << root << "/" << t.target << "\n";
  }
  return 0;
}
