// Writes the seed corpus of the PE fuzzer: one file per rule fixture shape.
//   make_pe_seeds FOLDER
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/engine/IconFixtures.h"
#include "tests/engine/PeBuilder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_pe_seeds FOLDER\n";
    return 2;
  }
  using quelm::test::PeBuilder;
  using quelm::test::PeSection;
  std::filesystem::create_directories(argv[1]);
  // n numbers the seeds; write and writeBytes both pre-increment it, so the files are seed1, seed2
  // and so on in one shared sequence.
  int n = 0;
  auto write = [&](const PeBuilder& b) {
    std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(++n), std::ios::binary) << b.Build();
  };
  // Each flags value yields two seeds that differ only in the last section's rawSize, so these
  // seven values give fourteen files.
  for (uint32_t flags : {0xE0000020u, 0x50000040u, 0xC0000040u, 0u, 0xE0000060u, 0x40000040u, 0x60000020u}) {
    PeBuilder b;
    b.totalSize = 2048;
    b.sections = {PeSection{".text"}, PeSection{".rdata", 0x200, 0x200, 0x40000040},
                  PeSection{".xdata", 0x1000, 0x600, flags}};
    write(b);
    b.sections.back().rawSize = 0x1000;
    write(b);
  }
  PeBuilder krunchy;
  krunchy.Put(0, "MZfarbrauschPE").Put(0x300, "kkrunchy");
  write(krunchy);
  PeBuilder none;
  // a builder with its sections cleared, so the seed has no section table entries at all.
  none.sections.clear();
  write(none);
  PeBuilder odd;
  // One section with a two-byte non-text name, and the header placed at 0x1000 inside a 5000-byte
  // file.
  odd.sections = {PeSection{std::string("\xE9\x01", 2), 0x200, 0x200, 0x42000040}};
  odd.peOffset = 0x1000;
  odd.totalSize = 5000;
  write(odd);
  using namespace quelm::test;
  // Continues the same numbering for images built by the icon fixtures rather than by PeBuilder.
  auto writeBytes = [&](const std::string& bytes) {
    std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(++n), std::ios::binary) << bytes;
  };
  // Every pixel is opaque with the alpha byte set; for example, x=1, y=2 gives 0xFF000000 | 4104,
  // which is 0xFF001008.
  const auto grey = [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 8 + y * 2048); };
  writeBytes(PeWithResources(IconResources(0x2000, {{16, 16, 32, Dib32(16, 16, grey)}})));
  writeBytes(PeWithResources(IconResources(0x2000, {{32, 32, 32, Png(32, 32, grey)}, {16, 16, 8,
      Dib8(16, 16, {0xFF0000, 0x00FF00}, [](int x, int) { return x % 2; }, [](int, int y) { return y > 8; })}})));
  // With the pairs above, the three single builders and the two icon images, this prints 19.
  std::cout << n << " seeds written to " << argv[1] << "\n";
  return 0;
}
