/*
 * Reads and writes .reg text. When parsing, LineReader decodes the stream one line at a time.
 * ParseRegStream then joins the lines that belong together (multi-line names and backslash
 * continuations), parses key lines with ParseKeyName and value lines with ParseQuoted and
 * ParseData, and hands each RegEdit to the caller as soon as it is complete. When exporting, the
 * code walks the store with WalkTree, renders each value with FormatValue and HexList, and writes
 * one key block per callback. ParseRegFile and ExportRegFile collect the stream forms into a
 * vector or a string, and EncodeRegFile produces bytes whose byte-order mark LineReader
 * recognises.
 */
#include "registry/RegFile.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <istream>
#include <sstream>

#include "services/TextCase.h"
#include "services/Utf16.h"

namespace registry {
namespace {

using platform::RegEdit;

struct HiveAlias {
  const char* name;
  platform::HiveHandle hive;
};

// Each long and short name maps to the same hive. ParseKeyName upper-cases the input before
// comparing, so these names must stay in upper case.
constexpr HiveAlias kHives[] = {
    {"HKEY_LOCAL_MACHINE", platform::kHiveLocalMachine}, {"HKLM", platform::kHiveLocalMachine},
    {"HKEY_CURRENT_USER", platform::kHiveCurrentUser},   {"HKCU", platform::kHiveCurrentUser},
    {"HKEY_CLASSES_ROOT", platform::kHiveClassesRoot},   {"HKCR", platform::kHiveClassesRoot},
    {"HKEY_USERS", platform::kHiveUsers},                {"HKU", platform::kHiveUsers},
    {"HKEY_CURRENT_CONFIG", platform::kHiveCurrentConfig}, {"HKCC", platform::kHiveCurrentConfig},
};

// HexList breaks a hex list after the comma that brings the column to 77 or more.
constexpr size_t kWrapColumn = 77;

// Only spaces and tabs are stripped, and a string made of nothing else becomes empty.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The lines of a file, read one at a time: UTF-16LE after a byte-order
// mark, else UTF-8 (a UTF-8 byte-order mark is dropped). Only the line being
// read is held, whatever the size of the file.
class LineReader {
 public:
  // The first two bytes are dropped only when they are the UTF-16LE mark FF FE. Otherwise they are
  // kept as the start of the first line, and a file shorter than two bytes keeps whatever it has.
  explicit LineReader(std::istream& in) : in_(in) {
    char bom[2] = {};
    in_.read(bom, 2);
    const auto got = static_cast<size_t>(in_.gcount());
    if (got == 2 && bom[0] == '\xFF' && bom[1] == '\xFE') {
      utf16_ = true;
    } else {
      buffer_.assign(bom, got);
    }
  }

  // The next line without its break, which goes to `lineBreak` ("\r\n",
  // "\n", or empty at the end of the file). False after the last line, or
  // with `bad` set when a UTF-16 line does not decode.
  bool Next(std::string* line, std::string* lineBreak, bool* bad) {
    // Once the end of the stream has been reached, every later call returns false.
    if (done_) return false;
    // A break must sit on a whole code unit. In UTF-16, only a 0A byte at an even offset followed
    // by 00 counts, so a 0A byte inside another character is not taken as a line end.
    const size_t unit = utf16_ ? 2 : 1;
    while (true) {
      // The scan resumes at scan_, so after a refill only the newly appended bytes are searched.
      for (; scan_ + unit <= buffer_.size(); scan_ += unit) {
        if (buffer_[scan_] == '\n' && (!utf16_ || buffer_[scan_ + 1] == '\0')) break;
      }
      if (scan_ + unit <= buffer_.size()) break;
      // Refill fails only when no byte arrived, and whatever remains in the buffer becomes the
      // last line.
      if (!Refill()) {
        done_ = true;
        break;
      }
    }
    // Example with UTF-8 "ab\r\ncd": scan_ stops at 3, raw is "ab\r", four bytes are erased, and
    // the CR is removed below, giving lineBreak "\r\n".
    std::string raw = buffer_.substr(0, std::min(scan_, buffer_.size()));
    const bool ended = !done_;
    buffer_.erase(0, ended ? scan_ + unit : buffer_.size());
    scan_ = 0;
    if (utf16_) {
      if (!services::Utf16LeToUtf8(raw, line)) {
        *bad = true;
        return false;
      }
    } else {
      *line = std::move(raw);
      // A UTF-8 byte-order mark is only looked for on the first line.
      if (first_ && line->rfind("\xEF\xBB\xBF", 0) == 0) line->erase(0, 3);
    }
    first_ = false;
    *lineBreak = ended ? "\n" : "";
    // A CR is removed only when a LF followed it, so a lone CR at the very end of the file stays
    // in the line.
    if (ended && !line->empty() && line->back() == '\r') {
      line->pop_back();
      *lineBreak = "\r\n";
    }
    return true;
  }

 private:
  // Appends at most 64 KiB per call, read through a buffer on the stack.
  bool Refill() {
    char chunk[1 << 16];
    in_.read(chunk, sizeof chunk);
    const auto got = static_cast<size_t>(in_.gcount());
    buffer_.append(chunk, got);
    return got > 0;
  }

  std::istream& in_;
  bool utf16_ = false;
  bool first_ = true;
  bool done_ = false;
  std::string buffer_;  // bytes of the line being read, in the file's encoding
  size_t scan_ = 0;     // how far the buffer is known to hold no line break
};

// True when the text ends inside a quoted text ("..." with \\ and \" escapes).
bool EndsInsideQuotes(const std::string& s) {
  bool inside = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (inside && s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      ++i;
    } else if (s[i] == '"') {
      inside = !inside;
    }
  }
  return inside;
}

// Returns -1 for any character that is not a hexadecimal digit, and every caller tests for this
// before using the value.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the list where it stands, one item at a time: a large value costs
// its bytes, not a text per byte.
bool ParseHexBytes(std::string_view list, std::string* out) {
  out->clear();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  while (i < list.size() && blank(list[i])) ++i;
  // A list that is empty or only blanks yields no bytes rather than an error, so "hex:" alone
  // gives an empty value.
  if (i == list.size()) return true;
  // Each byte takes about three characters ("hh,"), so this reserves close to the final size.
  out->reserve((list.size() - i + 1) / 3);
  while (true) {
    const size_t comma = std::min(list.find(',', i), list.size());
    size_t b = i, e = comma;
    while (b < e && blank(list[b])) ++b;
    while (e > b && blank(list[e - 1])) --e;
    // Each trimmed item must be exactly two hex digits. " 0a , ff" gives bytes 0A FF, while a
    // trailing comma leaves an empty item and fails.
    if (e - b != 2 || HexDigit(list[b]) < 0 || HexDigit(list[b + 1]) < 0) return false;
    *out += static_cast<char>(HexDigit(list[b]) * 16 + HexDigit(list[b + 1]));
    if (comma == list.size()) return true;
    i = comma + 1;
  }
}

// Reads a quoted text at s[*pos] (which is '"'); leaves *pos after the
// closing quote. Only \\ and \" are escapes.
bool ParseQuoted(const std::string& s, size_t* pos, std::string* out) {
  out->clear();
  // Starts after the opening quote, which the caller has already checked.
  size_t i = *pos + 1;
  for (; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      *out += s[++i];
    } else if (s[i] == '"') {
      *pos = i + 1;
      return true;
    } else {
      *out += s[i];
    }
  }
  // With no closing quote the result is false, and out holds what was read so far.
  return false;
}

bool IsTextType(uint32_t type) {
  return type == platform::kRegSz || type == platform::kRegExpandSz || type == platform::kRegMultiSz;
}

// Parses the data part of a value line into `edit`; returns an error message
// or empty.
std::string ParseData(const std::string& data, bool version5, RegEdit* edit) {
  // "-" marks the value for deletion, so no type or data is set.
  if (data == "-") {
    edit->kind = RegEdit::Kind::DeleteValue;
    return {};
  }
  edit->kind = RegEdit::Kind::SetValue;
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    // Anything but blanks after the closing quote is rejected.
    if (!ParseQuoted(data, &pos, &edit->data) || !Trim(data.substr(pos)).empty()) {
      return "a text value must be one quoted text";
    }
    edit->type = platform::kRegSz;
    // The terminating zero is stored as part of the data.
    edit->data += '\0';
    return {};
  }
  // Only the type prefix is compared: the data may be megabytes of hex.
  const std::string lower = services::AsciiLower(data.substr(0, 16));
  if (lower.rfind("dword:", 0) == 0) {
    const std::string digits = Trim(data.substr(6));
    // More than eight digits would not fit in 32 bits.
    if (digits.empty() || digits.size() > 8) return "dword: takes 1 to 8 hexadecimal digits";
    uint32_t v = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return "dword: takes 1 to 8 hexadecimal digits";
      v = v * 16 + static_cast<uint32_t>(HexDigit(c));
    }
    edit->type = platform::kRegDword;
    // Stored little-endian, so dword:0000012c (300) is kept as bytes 2C 01 00 00.
    edit->data = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                  static_cast<char>(v >> 24)};
    return {};
  }
  size_t colon = 0;
  if (lower.rfind("hex:", 0) == 0) {
    edit->type = platform::kRegBinary;
    // colon is the index of ':' in data, and the bytes start right after it.
    colon = 3;
  } else if (lower.rfind("hex(", 0) == 0) {
    const size_t close = lower.find("):");
    // The "):" must appear within the first 16 characters. close 4 means "hex():" with no type,
    // and a value over 12 means more than eight digits. For "hex(7):", close is 5, the type is 7
    // and colon is 6.
    if (close == std::string::npos || close == 4 || close > 12) return "hex(T): needs a hexadecimal type";
    uint32_t t = 0;
    for (size_t i = 4; i < close; ++i) {
      if (HexDigit(lower[i]) < 0) return "hex(T): needs a hexadecimal type";
      t = t * 16 + static_cast<uint32_t>(HexDigit(lower[i]));
    }
    edit->type = t;
    colon = close + 1;
  } else {
    return "unknown value data (expected \"text\", dword:, hex:, hex(T): or -)";
  }
  if (!ParseHexBytes(std::string_view(data).substr(colon + 1), &edit->data)) return "bytes must be two hexadecimal digits each, separated by commas";
  // Only version 5.00 files carry text types as UTF-16LE, while REGEDIT4 bytes are stored as they
  // are.
  if (version5 && IsTextType(edit->type)) {
    std::string utf8;
    if (!services::Utf16LeToUtf8(edit->data, &utf8)) return "text bytes are not valid UTF-16";
    edit->data = std::move(utf8);
  }
  return {};
}

std::string EscapeQuoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Only backslash and quote are escaped. Line breaks in a name are written raw, which is why
    // the parser lets a quoted name run over several lines.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// firstLineUsed is the width of "name=hex:" already on the line. With "@=hex:" (6 characters), the
// column grows by 3 per byte and comma and reaches 78 after the 24th byte, so the first line holds
// 24 bytes. Later lines start at column 2 and wrap after 25 bytes, at column 77, and no comma or
// break follows the last byte.
std::string HexList(const std::string& bytes, size_t firstLineUsed) {
  std::string out;
  size_t column = firstLineUsed;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
    out += buf;
    column += 2;
    if (i + 1 < bytes.size()) {
      out += ',';
      ++column;
      if (column >= kWrapColumn) {
        // The two-space indent is removed by the parser's Trim when the lines are joined again.
        out += "\\\r\n  ";
        column = 2;
      }
    }
  }
  return out;
}

// A text shown as "..." only when it reads back to the same bytes: valid
// UTF-8, one terminating zero and no other, no line breaks.
bool ShowsAsQuotedText(const std::string& data) {
  if (data.empty() || data.back() != '\0') return false;
  const std::string body = data.substr(0, data.size() - 1);
  // Data with a zero, CR or LF inside, or invalid UTF-8, would not read back unchanged from a
  // quoted text, so FormatValue writes it as hex(1): instead.
  return body.find_first_of(std::string("\0\r\n", 3)) == std::string::npos && services::IsValidUtf8(body);
}

std::string FormatValue(const platform::RegValue& v) {
  // The value with an empty name is written as @.
  std::string line = v.name.empty() ? std::string("@") : EscapeQuoted(v.name);
  line += '=';
  if (v.type == platform::kRegSz && ShowsAsQuotedText(v.data)) {
    return line + EscapeQuoted(v.data.substr(0, v.data.size() - 1));
  }
  // A DWORD of any other length falls through to hex(4): so that its exact bytes are kept.
  if (v.type == platform::kRegDword && v.data.size() == 4) {
    uint32_t n = 0;
    for (size_t i = 0; i < 4; ++i) n |= uint32_t{static_cast<unsigned char>(v.data[i])} << (8 * i);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return line + buf;
  }
  if (v.type == platform::kRegBinary) {
    line += "hex:";
  } else {
    char buf[24];
    // The type is printed in lower-case hexadecimal without padding, for example hex(7): for type
    // 7, which ParseData reads back.
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    line += buf;
  }
  // Export always writes the version 5.00 header, so text types go back to UTF-16LE bytes, the
  // reverse of what ParseData does.
  const std::string bytes = IsTextType(v.type) ? services::Utf8ToUtf16Le(v.data) : v.data;
  return line + HexList(bytes, line.size());
}

}  // namespace

bool ParseKeyName(const std::string& fullKey, platform::HiveHandle* hive, std::string* keyPath) {
  // Only the part before the first backslash names the hive, and a bare hive name gives an empty
  // key path. For example, "hkcu\Software\X" gives HKCU and "Software\X".
  const size_t cut = fullKey.find('\\');
  const std::string head = services::AsciiUpper(fullKey.substr(0, cut));
  for (const HiveAlias& a : kHives) {
    if (head == a.name) {
      *hive = a.hive;
      *keyPath = cut == std::string::npos ? std::string() : fullKey.substr(cut + 1);
      return true;
    }
  }
  return false;
}

bool ParseRegStream(std::istream& in, const std::function<bool(RegEdit&&)>& take, ParseError* error) {
  *error = ParseError();
  LineReader reader(in);
  int lineNo = 0;
  std::string text, lineBreak;
  bool bad = false;
  // A line read ahead and given back.
  bool held = false;
  std::string heldText, heldBreak;
  auto next = [&](std::string* line, std::string* brk) {
    if (held) {
      held = false;
      *line = std::move(heldText);
      *brk = std::move(heldBreak);
    } else if (!reader.Next(line, brk, &bad)) {
      return false;
    }
    // lineNo counts the lines handed out, which is why a line that is given back is uncounted
    // below.
    ++lineNo;
    return true;
  };
  auto undecodable = [&]() {
    *error = {lineNo + 1, "", "the file is not valid UTF-16 text"};
    return false;
  };
  // The header, after any blank lines.
  std::string header;
  while (next(&text, &lineBreak)) {
    header = Trim(text);
    if (!header.empty()) break;
  }
  if (bad) return undecodable();
  if (header != kHeader5 && header != kHeader4) {
    *error = {std::max(lineNo, 1), header,
              std::string("the first line must be \"") + kHeader5 + "\" or \"" + kHeader4 + "\""};
    return false;
  }
  const bool version5 = header == kHeader5;
  bool inKey = false;
  platform::HiveHandle hive = 0;
  std::string keyPath;
  while (next(&text, &lineBreak)) {
    // Errors point at the first of any joined lines, with its text as it was read.
    const int first = lineNo;
    const std::string firstText = text;
    auto fail = [&](const std::string& message) {
      *error = {first, firstText, message};
      return false;
    };
    std::string line = text;
    // A name with line breaks in it runs over several lines, its breaks
    // kept: a key line until its "]" (a line that begins another key ends
    // it), a quoted name until its closing quote.
    const std::string opening = Trim(text);
    auto open = [&](const std::string& l) {
      const std::string t = Trim(l);
      return !opening.empty() && ((opening[0] == '[' && t.back() != ']') || (opening[0] == '"' && EndsInsideQuotes(t)));
    };
    std::string more, moreBreak;
    // Joining stops at the end of the file, where lineBreak is empty, and an unfinished key or
    // name is left for the checks below to report.
    while (open(line) && !lineBreak.empty() && next(&more, &moreBreak)) {
      // If the next line opens another key, it is given back for the next round and the current
      // key line fails for lacking "]".
      if (opening[0] == '[' && !more.empty() && more[0] == '[') {
        held = true;
        heldText = std::move(more);
        heldBreak = std::move(moreBreak);
        // The count is undone because next() counts this line again when it returns the held line.
        --lineNo;
        break;
      }
      // The original break is kept, so a name keeps its CR LF or LF.
      line += lineBreak + more;
      lineBreak = moreBreak;
    }
    if (bad) return undecodable();
    line = Trim(line);
    // A line ending in "\" continues on the next (long hex lists).
    while (!line.empty() && line.back() == '\\' && line[0] != '[' && next(&more, &moreBreak)) {
      line.pop_back();
      line += Trim(more);
    }
    if (bad) return undecodable();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return fail("a key line must end with \"]\"");
      // A "[-...]" line deletes the key together with its subtree.
      const bool remove = line.size() > 1 && line[1] == '-';
      // Drops the leading "[" or "[-" and the closing "]".
      const std::string name = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
      if (!ParseKeyName(name, &hive, &keyPath)) return fail("unknown registry hive in \"" + name + "\"");
      // A doubled backslash means an empty component in the path.
      if (keyPath.find("\\\\") != std::string::npos) return fail("the key path has an empty part");
      // After a deleted key, value lines are rejected until the next key line.
      inKey = !remove;
      if (!take({remove ? RegEdit::Kind::DeleteTree : RegEdit::Kind::CreateKey, hive, keyPath, "", 0, ""})) {
        return false;
      }
      continue;
    }
    if (!inKey) return fail("a value line must follow a key line");
    RegEdit edit;
    edit.hive = hive;
    edit.keyPath = keyPath;
    size_t pos = 0;
    if (line[0] == '@') {
      // '@' is the default value, and its name stays empty.
      pos = 1;
    } else if (line[0] != '"' || !ParseQuoted(line, &pos, &edit.valueName)) {
      return fail("a value name must be @ or a quoted text");
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return fail("expected \"=\" after the value name");
    // Blanks are allowed around "=", since the name is followed by skipped blanks and the data is
    // trimmed.
    const std::string message = ParseData(Trim(line.substr(pos + 1)), version5, &edit);
    if (!message.empty()) return fail(message);
    if (!take(std::move(edit))) return false;
  }
  // A decode failure on the final read also ends the loop, and it is reported here.
  if (bad) return undecodable();
  return true;
}

bool ParseRegFile(const std::string& fileBytes, std::vector<RegEdit>* edits, ParseError* error) {
  edits->clear();
  // Here the whole file and every edit are held in memory at once.
  std::istringstream in(fileBytes);
  return ParseRegStream(
      in,
      [&](RegEdit&& e) {
        edits->push_back(std::move(e));
        return true;
      },
      error);
}

bool ExportRegStream(platform::RegistryStore& store, platform::HiveHandle hive, const std::string& keyPath,
                     const std::function<bool(const std::string&)>& write, std::string* error) {
  std::string path = keyPath;
  // One trailing backslash is dropped, so "Software\X\" exports "Software\X".
  if (!path.empty() && path.back() == '\\') path.pop_back();
  const long rc = store.OpenKey(hive, path);
  // The key is opened first, so a missing key fails before anything is written.
  if (rc != platform::kErrorSuccess) {
    *error = rc == platform::kErrorFileNotFound ? "the key does not exist"
                                                : "cannot open the key (error " + std::to_string(rc) + ")";
    return false;
  }
  if (!write(std::string(kHeader5) + "\r\n")) {
    *error = "cannot write the file";
    return false;
  }
  bool written = true;
  const std::string hiveName = platform::HiveName(hive);
  // The callback writes one key block at a time and returns false after a failed write.
  const long walked = store.WalkTree(hive, path, [&](const std::string& key, const std::vector<platform::RegValue>& values) {
    written = write("\r\n[" + hiveName + (key.empty() ? "" : "\\" + key) + "]\r\n");
    for (size_t i = 0; written && i < values.size(); ++i) written = write(FormatValue(values[i]) + "\r\n");
    return written;
  });
  // A failed write is reported ahead of whatever code the walk returned.
  if (!written) {
    *error = "cannot write the file";
    return false;
  }
  if (walked != platform::kErrorSuccess) {
    *error = "cannot read the key (error " + std::to_string(walked) + ")";
    return false;
  }
  // The file ends with an empty line.
  if (!write("\r\n")) {
    *error = "cannot write the file";
    return false;
  }
  return true;
}

bool ExportRegFile(platform::RegistryStore& store, platform::HiveHandle hive, const std::string& keyPath,
                   std::string* text, std::string* error) {
  text->clear();
  return ExportRegStream(
      store, hive, keyPath,
      [&](const std::string& part) {
        *text += part;
        return true;
      },
      error);
}

// FF FE is the mark LineReader checks for.
std::string EncodeRegFile(const std::string& text) { return "\xFF\xFE" + services::Utf8ToUtf16Le(text); }

}  // namespace registry
