/*
 * Builds registry hive files (regf) in memory for tests. RegfWriter keeps a tree of Nodes, matched
 * by upper-case key name. Its edit calls create missing keys along the path. Bytes lays the tree
 * out: CellHeap hands out 8-byte-aligned cells inside hbins. Emitter writes one security cell
 * shared by every key, then every key depth-first with its subkey list, values and value list. A
 * base block with its checksum is put in front of the hbins.
 */
#include "tests/support/RegfWriter.h"

#include <algorithm>
#include <fstream>

#include "hives/RegfFormat.h"
#include "services/TextCase.h"
#include "services/Utf16.h"

namespace quelm::test {

namespace regf = hives::regf;

// Children are keyed by their upper-case name, so they come out sorted by it, and the lh list
// follows that order; values keep insertion order.
struct RegfWriter::Node {
  std::string name;
  std::map<std::string, std::unique_ptr<Node>> children;  // by upper-case name: the hive's order
  struct Val {
    std::string name;
    uint32_t type;
    std::string raw;
  };
  std::vector<Val> values;
};

namespace {

constexpr uint64_t kFileTime = 0x01DA000000000000ull;  // a fixed time in 2023

// A name as the hive stores it: Latin-1 when every character fits, else UTF-16LE.
std::string StoredName(const std::string& utf8, bool* compressed) {
  const std::string wide = services::Utf8ToUtf16Le(utf8);
  std::string latin;
  // Stops at the first UTF-16 unit whose high byte is not zero and returns the full UTF-16LE form.
  // Otherwise it keeps only the low bytes: "Run" is stored as the 3 bytes "Run", compressed.
  for (size_t i = 0; i + 1 < wide.size(); i += 2) {
    if (wide[i + 1] != 0) {
      *compressed = false;
      return wide;
    }
    latin += wide[i];
  }
  *compressed = true;
  return latin;
}

// The hash an "lh" list keeps for a name: 37 * hash + upper-case character.
uint32_t NameHash(const std::string& utf8) {
  const std::string wide = services::Utf8ToUtf16Le(services::AsciiUpper(utf8));
  uint32_t hash = 0;
  for (size_t i = 0; i + 1 < wide.size(); i += 2) {
    // Only ASCII letters are upper-cased first. For "ab" the hash is 65, then 65 * 37 + 66 = 2471.
    hash = hash * 37 + (uint32_t{static_cast<unsigned char>(wide[i])} | uint32_t{static_cast<unsigned char>(wide[i + 1])} << 8);
  }
  return hash;
}

// The hbins being filled, cell by cell.
class CellHeap {
 public:
  // A new in-use cell with room for `payload` bytes; returns its cell offset.
  uint32_t Alloc(size_t payload) {
    // The payload plus the 4-byte size field, rounded up to 8: a 5-byte payload takes a 16-byte
    // cell.
    const size_t size = (payload + 4 + 7) / 8 * 8;
    // When the cell does not fit, the rest of the current bin becomes a free cell and a new bin is
    // opened.
    if (next_ + size > binEnd_) OpenBin(size);
    const size_t cell = next_;
    next_ += size;
    // An in-use cell stores its size negated, so a 16-byte cell starts with 0xFFFFFFF0.
    Put32(cell, static_cast<uint32_t>(-static_cast<int32_t>(size)));
    return static_cast<uint32_t>(cell);
  }
  // Payload bytes are written relative to a cell's payload start.
  void Put16(uint32_t cell, size_t at, uint16_t v) {
    bins_[cell + 4 + at] = static_cast<char>(v);
    bins_[cell + 5 + at] = static_cast<char>(v >> 8);
  }
  void PutCell32(uint32_t cell, size_t at, uint32_t v) { Put32(cell + 4 + at, v); }
  void PutCell64(uint32_t cell, size_t at, uint64_t v) {
    Put32(cell + 4 + at, static_cast<uint32_t>(v));
    Put32(cell + 8 + at, static_cast<uint32_t>(v >> 32));
  }
  void PutBytes(uint32_t cell, size_t at, const std::string& bytes) {
    // Nothing is bounds-checked here; the cell must have been allocated large enough for at +
    // bytes.size().
    std::copy(bytes.begin(), bytes.end(), bins_.begin() + static_cast<std::ptrdiff_t>(cell + 4 + at));
  }
  // Closes the last hbin and returns all hbins.
  const std::string& Finish() {
    // The returned reference points into the heap, so it is valid only while the heap lives.
    CloseBin();
    return bins_;
  }

 private:
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bins_[at + i] = static_cast<char>(v >> (8 * i));
  }
  void CloseBin() {
    // A free cell stores its size as a positive number. On the first OpenBin, next_ and binEnd_
    // are both 0, so nothing is written.
    if (next_ < binEnd_) Put32(next_, static_cast<uint32_t>(binEnd_ - next_));  // one free cell
    next_ = binEnd_;
  }
  void OpenBin(size_t cellSize) {
    CloseBin();
    const size_t start = bins_.size();
    // The header plus the cell, rounded up to kHbinAlign, so a cell too big for one unit gets a
    // bin as large as it needs.
    const size_t size = std::max(regf::kHbinAlign,
                                 (regf::kHbinHeaderSize + cellSize + regf::kHbinAlign - 1) / regf::kHbinAlign *
                                     regf::kHbinAlign);
    bins_.resize(start + size, '\0');
    bins_.replace(start, 4, "hbin");
    // The bin's offset from the start of the hbins, then its size, then the timestamp split into
    // two 32-bit halves.
    Put32(start + 4, static_cast<uint32_t>(start));
    Put32(start + 8, static_cast<uint32_t>(size));
    Put32(start + 0x14, static_cast<uint32_t>(kFileTime));
    Put32(start + 0x18, static_cast<uint32_t>(kFileTime >> 32));
    next_ = start + regf::kHbinHeaderSize;
    binEnd_ = start + size;
  }

  std::string bins_;
  size_t next_ = 0;
  size_t binEnd_ = 0;
};

// A self-relative security descriptor: owner Administrators, group SYSTEM,
// a DACL that gives Everyone full access to the key.
std::string SecurityDescriptor() {
  const std::string admins("\x01\x02\x00\x00\x00\x00\x00\x05\x20\x00\x00\x00\x20\x02\x00\x00", 16);
  const std::string system("\x01\x01\x00\x00\x00\x00\x00\x05\x12\x00\x00\x00", 12);
  const std::string everyone("\x01\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12);
  // ACCESS_ALLOWED_ACE: type 0, flags 0, size 20, mask KEY_ALL_ACCESS, SID.
  const std::string ace = std::string("\x00\x00\x14\x00\x3F\x00\x0F\x00", 8) + everyone;
  const std::string acl = std::string("\x02\x00\x1C\x00\x01\x00\x00\x00", 8) + ace;
  // The header is 4 bytes plus four 4-byte offsets, which puts the owner at 20. The group follows
  // the 16-byte owner SID, and the DACL follows the 12-byte group SID.
  const uint32_t owner = 20, group = owner + 16, dacl = group + 12;
  std::string sd("\x01\x00\x04\x80", 4);  // revision 1, SE_SELF_RELATIVE | SE_DACL_PRESENT
  // Offsets in the order owner, group, SACL (0: none), DACL, each little-endian.
  for (uint32_t v : {owner, group, 0u, dacl}) {
    for (int i = 0; i < 4; ++i) sd += static_cast<char>(v >> (8 * i));
  }
  return sd + admins + system + acl;
}

class Emitter {
 public:
  explicit Emitter(CellHeap* heap) : heap_(heap) {}

  // Makes the single sk cell. Its two link fields point to itself, and its reference count is
  // `keys`, which must cover every key that will point at it.
  uint32_t Security(uint32_t keys) {
    const std::string sd = SecurityDescriptor();
    const uint32_t sk = heap_->Alloc(0x14 + sd.size());
    heap_->PutBytes(sk, 0, "sk");
    heap_->PutCell32(sk, 4, sk);  // the only one: its own neighbour
    heap_->PutCell32(sk, 8, sk);
    heap_->PutCell32(sk, 0x0C, keys);
    heap_->PutCell32(sk, 0x10, static_cast<uint32_t>(sd.size()));
    heap_->PutBytes(sk, 0x14, sd);
    return sk;
  }

  uint32_t Key(const RegfWriter::Node& node, uint32_t parent, uint32_t sk, bool root);

 private:
  uint32_t Data(const std::string& raw) {
    // Data up to kMaxCellData fits one cell. Longer data is split into segments of that size, then
    // a list of their offsets and a "db" cell holding the segment count and the list offset; the
    // vk points at the db cell.
    if (raw.size() <= regf::kMaxCellData) {
      const uint32_t cell = heap_->Alloc(raw.size());
      heap_->PutBytes(cell, 0, raw);
      return cell;
    }
    std::vector<uint32_t> segments;
    for (size_t at = 0; at < raw.size(); at += regf::kMaxCellData) {
      const std::string part = raw.substr(at, regf::kMaxCellData);
      segments.push_back(heap_->Alloc(part.size()));
      heap_->PutBytes(segments.back(), 0, part);
    }
    const uint32_t list = heap_->Alloc(4 * segments.size());
    for (size_t i = 0; i < segments.size(); ++i) heap_->PutCell32(list, 4 * i, segments[i]);
    const uint32_t db = heap_->Alloc(8);
    heap_->PutBytes(db, 0, "db");
    heap_->Put16(db, 2, static_cast<uint16_t>(segments.size()));
    heap_->PutCell32(db, 4, list);
    return db;
  }

  uint32_t Value(const std::string& name, uint32_t type, const std::string& raw) {
    bool compressed = false;
    const std::string stored = StoredName(name, &compressed);
    // Four bytes or fewer are stored in the vk's offset field with the inline flag on the length,
    // so a DWORD never gets a data cell; longer data is allocated before the vk.
    const uint32_t data = raw.size() > 4 ? Data(raw) : 0;
    const uint32_t vk = heap_->Alloc(regf::kVkHeaderSize + stored.size());
    heap_->PutBytes(vk, 0, "vk");
    // The name length is the stored byte count, which is twice the character count when the name
    // stays UTF-16.
    heap_->Put16(vk, 2, static_cast<uint16_t>(stored.size()));
    if (raw.size() <= 4) {
      heap_->PutCell32(vk, 4, static_cast<uint32_t>(raw.size()) | regf::kVkDataInline);
      heap_->PutBytes(vk, 8, raw);
    } else {
      heap_->PutCell32(vk, 4, static_cast<uint32_t>(raw.size()));
      heap_->PutCell32(vk, 8, data);
    }
    heap_->PutCell32(vk, 0x0C, type);
    heap_->Put16(vk, 0x10, compressed ? regf::kVkFlagCompressedName : 0);
    heap_->PutBytes(vk, regf::kVkHeaderSize, stored);
    return vk;
  }

  CellHeap* heap_;
};

uint32_t Emitter::Key(const RegfWriter::Node& node, uint32_t parent, uint32_t sk, bool root) {
  bool compressed = false;
  const std::string stored = StoredName(node.name, &compressed);
  // The nk cell is allocated first so its offset can be given to each child as its parent; the nk
  // is filled in last, once the subkey and value cells exist.
  const uint32_t nk = heap_->Alloc(regf::kNkHeaderSize + stored.size());

  uint32_t subkeys = regf::kNoCell, maxSubkeyName = 0;
  if (!node.children.empty()) {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (const auto& [upper, child] : node.children) {
      // Recursion goes as deep as the key tree.
      entries.emplace_back(Key(*child, nk, sk, false), NameHash(child->name));
      // Twice the name's UTF-8 byte count: "Run" gives 6.
      maxSubkeyName = std::max(maxSubkeyName, static_cast<uint32_t>(2 * child->name.size()));
    }
    // The lh header is 4 bytes, then 8 bytes per entry: the child's nk offset and its name hash.
    subkeys = heap_->Alloc(4 + 8 * entries.size());
    heap_->PutBytes(subkeys, 0, "lh");
    heap_->Put16(subkeys, 2, static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      heap_->PutCell32(subkeys, 4 + 8 * i, entries[i].first);
      heap_->PutCell32(subkeys, 8 + 8 * i, entries[i].second);
    }
  }

  uint32_t valueList = regf::kNoCell, maxValueName = 0, maxData = 0;
  if (!node.values.empty()) {
    std::vector<uint32_t> cells;
    for (const auto& v : node.values) {
      cells.push_back(Value(v.name, v.type, v.raw));
      maxValueName = std::max(maxValueName, static_cast<uint32_t>(2 * v.name.size()));
      maxData = std::max(maxData, static_cast<uint32_t>(v.raw.size()));
    }
    valueList = heap_->Alloc(4 * cells.size());
    for (size_t i = 0; i < cells.size(); ++i) heap_->PutCell32(valueList, 4 * i, cells[i]);
  }

  heap_->PutBytes(nk, 0, "nk");
  uint16_t flags = compressed ? regf::kNkFlagCompressedName : 0;
  if (root) flags |= regf::kNkFlagRoot | regf::kNkFlagNoDelete;
  heap_->Put16(nk, 2, flags);
  heap_->PutCell64(nk, 4, kFileTime);
  heap_->PutCell32(nk, 0x10, parent);
  heap_->PutCell32(nk, 0x14, static_cast<uint32_t>(node.children.size()));
  heap_->PutCell32(nk, 0x1C, subkeys);
  heap_->PutCell32(nk, 0x20, regf::kNoCell);
  heap_->PutCell32(nk, 0x24, static_cast<uint32_t>(node.values.size()));
  heap_->PutCell32(nk, 0x28, valueList);
  heap_->PutCell32(nk, 0x2C, sk);
  heap_->PutCell32(nk, 0x30, regf::kNoCell);
  heap_->PutCell32(nk, 0x34, maxSubkeyName);
  heap_->PutCell32(nk, 0x3C, maxValueName);
  heap_->PutCell32(nk, 0x40, maxData);
  heap_->Put16(nk, 0x48, static_cast<uint16_t>(stored.size()));
  heap_->PutBytes(nk, regf::kNkHeaderSize, stored);
  return nk;
}

// Counts the node and everything below it, so the root is included.
size_t CountKeys(const RegfWriter::Node& node) {
  size_t n = 1;
  for (const auto& [upper, child] : node.children) n += CountKeys(*child);
  return n;
}

void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

RegfWriter::RegfWriter() : root_(std::make_unique<Node>()) { root_->name = "ROOT"; }
RegfWriter::~RegfWriter() = default;

// Walks the backslash-separated path and creates any missing key on the way; empty parts from
// leading, doubled or trailing backslashes are skipped, so "" returns the root. A key keeps the
// spelling it was first created with.
RegfWriter::Node* RegfWriter::Find(const std::string& path) {
  Node* node = root_.get();
  size_t start = 0;
  while (start < path.size()) {
    size_t cut = path.find('\\', start);
    if (cut == std::string::npos) cut = path.size();
    const std::string part = path.substr(start, cut - start);
    start = cut + 1;
    if (part.empty()) continue;
    auto& child = node->children[services::AsciiUpper(part)];
    if (!child) {
      child = std::make_unique<Node>();
      child->name = part;
    }
    node = child.get();
  }
  return node;
}

RegfWriter& RegfWriter::Key(const std::string& path) {
  Find(path);
  return *this;
}

// A value with the same name, compared case-insensitively, is replaced in place and takes the new
// spelling; otherwise the value is appended. The key is created if it is missing.
RegfWriter& RegfWriter::Value(const std::string& keyPath, const std::string& name, uint32_t type,
                              const std::string& raw) {
  auto& values = Find(keyPath)->values;
  for (Node::Val& v : values) {
    if (services::AsciiUpper(v.name) == services::AsciiUpper(name)) {
      v = {name, type, raw};
      return *this;
    }
  }
  values.push_back({name, type, raw});
  return *this;
}

RegfWriter& RegfWriter::Remove(const std::string& keyPath, const std::string& name) {
  auto& values = Find(keyPath)->values;
  // Creates the key if it is missing, even when there is nothing to remove.
  std::erase_if(values, [&](const Node::Val& v) { return services::AsciiUpper(v.name) == services::AsciiUpper(name); });
  return *this;
}

RegfWriter& RegfWriter::Text(const std::string& keyPath, const std::string& name, const std::string& utf8,
                             uint32_t type) {
  // UTF-16LE plus a two-byte terminator: "ab" becomes 6 bytes.
  return Value(keyPath, name, type, services::Utf8ToUtf16Le(utf8) + std::string(2, '\0'));
}

RegfWriter& RegfWriter::Dword(const std::string& keyPath, const std::string& name, uint32_t value) {
  std::string raw(4, '\0');
  Put32(&raw, 0, value);
  return Value(keyPath, name, 4 /* REG_DWORD */, raw);
}

std::string RegfWriter::Bytes() const {
  CellHeap heap;
  Emitter emit(&heap);
  // The security cell is made first so it is the first cell of the first bin; its count covers
  // every key, root included.
  const uint32_t sk = emit.Security(static_cast<uint32_t>(CountKeys(*root_)));
  const uint32_t root = emit.Key(*root_, regf::kNoCell, sk, true);
  const std::string& bins = heap.Finish();

  std::string base(regf::kBaseBlockSize, '\0');
  base.replace(0, 4, "regf");
  Put32(&base, regf::kPrimarySequence, 1);
  Put32(&base, regf::kSecondarySequence, 1);
  Put32(&base, regf::kLastWritten, static_cast<uint32_t>(kFileTime));
  Put32(&base, regf::kLastWritten + 4, static_cast<uint32_t>(kFileTime >> 32));
  Put32(&base, regf::kMajorVersion, 1);
  Put32(&base, regf::kMinorVersion, 5);
  Put32(&base, regf::kFileType, 0);
  Put32(&base, regf::kFileFormat, 1);
  Put32(&base, regf::kRootCell, root);
  Put32(&base, regf::kHbinsSize, static_cast<uint32_t>(bins.size()));
  Put32(&base, regf::kClustering, 1);
  const std::string fileName = services::Utf8ToUtf16Le("test.hiv");
  base.replace(regf::kFileName, fileName.size(), fileName);
  // The checksum is computed last, after every other base-block field has been written.
  Put32(&base, regf::kChecksumOffset,
        regf::BaseBlockChecksum(reinterpret_cast<const unsigned char*>(base.data())));
  return base + bins;
}

bool RegfWriter::WriteTo(const std::string& path) const {
  // Returns false if opening or writing fails, because the stream stays failed through flush.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = Bytes();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace quelm::test
