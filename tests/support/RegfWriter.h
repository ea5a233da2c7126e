// Builds registry hive files for tests: a base block, hbins and the key,
// value, subkey-list, security and big-data cells described in
// hives/RegfFormat.h, so that libhivex (and Windows) can open them.
//
// Subkeys are stored sorted by their upper-case names, as Windows keeps them;
// values keep the order they were added in. Data longer than
// regf::kMaxCellData is stored as big data. Names are UTF-8 and stored as
// Latin-1 when they can be, else as UTF-16LE.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

class RegfWriter {
 public:
  RegfWriter();
  ~RegfWriter();
  RegfWriter(const RegfWriter&) = delete;
  RegfWriter& operator=(const RegfWriter&) = delete;

  // Adds the key and its missing parents ("A\B\C", below the root).
  RegfWriter& Key(const std::string& path);
  // Adds a value (its key too); `raw` are the bytes as the hive holds them.
  // A value of the same name (ignoring case) is replaced in its place.
  RegfWriter& Value(const std::string& keyPath, const std::string& name, uint32_t type, const std::string& raw);
  // Removes the value of that name, if the key holds one.
  RegfWriter& Remove(const std::string& keyPath, const std::string& name);
  // A text value: UTF-16LE of `utf8` with one terminating zero.
  RegfWriter& Text(const std::string& keyPath, const std::string& name, const std::string& utf8,
                   uint32_t type = 1 /* REG_SZ */);
  RegfWriter& Dword(const std::string& keyPath, const std::string& name, uint32_t value);

  // The hive file's bytes.
  std::string Bytes() const;
  // Writes the hive to `path`; false when the file cannot be written.
  bool WriteTo(const std::string& path) const;

  struct Node;  // one key of the tree being built

 private:
  Node* Find(const std::string& path);
  std::unique_ptr<Node> root_;
};

}  // namespace quelm::test
