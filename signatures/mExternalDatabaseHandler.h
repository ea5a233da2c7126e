// The user signature files MD5.xvd and KT9.xvd in the program data folder.
//
// One record a line, every line ending in CR LF: checksum|type|name. Further
// fields are ignored; lines with fewer than three fields are no records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/Status.h"
#include "signatures/mInternalDatabase.h"

namespace mExternalDatabaseHandler {

enum class Database { MD5, KT9 };

// The file's path: the program data folder + "MD5.xvd" or "KT9.xvd".
std::string DatabasePath(Database which);

// The records in file order; none when the file is absent or unreadable.
std::vector<mInternalDatabase::SignatureRow> ReadDatabaseRows(Database which);

// The file's size in bytes (0 when it is absent).
int64_t DatabaseFileSize(Database which);

// Hands each record of the file to `take` in file order, reading the file in
// one pass a chunk at a time (it is never held whole, so any size is read).
// Nothing when the file is absent or unreadable.
void ForEachDatabaseRecord(
    Database which, const std::function<void(std::string_view checksum, std::string_view type, std::string_view name)>& take);

// Parses file bytes into records (split at CR LF only).
std::vector<mInternalDatabase::SignatureRow> ParseDatabaseText(const std::string& bytes);

// What the user is told after a record was added: the tables are read at
// start-up only.
inline constexpr const char* kUpdatedMessage =
    "Updated successfull.\r\n\r\nPlease restart application to take effect!\r\n(File > Restart Quelm Antivirus)";

// The message (title "Error") for a failed update of the file at `path`.
std::string WriteFailureMessage(const std::string& path, const services::Status& failure);

// Appends one record line (checksum|type|name). A failed write leaves the
// file as it was.
services::Status AppendDatabaseRecord(Database which, const std::string& recordLine);

// Replaces the whole file by `rows`; no rows deletes the file. The old file
// stays intact until the new one is complete.
services::Status RewriteDatabaseFile(Database which, const std::vector<mInternalDatabase::SignatureRow>& rows);

// The trusted list, Trusted.xvd beside them: one line per file the user
// trusts, md5|note, CR LF, read by the same rules (fewer than two fields is
// no record). A file whose MD5 digest is listed is never reported.
struct TrustedRow {
  std::string Checksum;  // 32 lower-case hexadecimal digits
  std::string Note;      // free text; the program writes the path of the file
};
std::string TrustedPath();
std::vector<TrustedRow> ReadTrustedRows();
std::vector<TrustedRow> ParseTrustedText(const std::string& bytes);
// Appends the rows in one write; a failed write leaves the file as it was.
services::Status AppendTrustedRows(const std::vector<TrustedRow>& rows);
// Replaces the whole file by `rows`; no rows deletes the file.
services::Status RewriteTrustedFile(const std::vector<TrustedRow>& rows);
// The line of a trusted row: a "|" or a line break in the note would start
// another field or line, so they become spaces.
std::string TrustedLine(const TrustedRow& row);

// Adding a file as a threat.

// The threat types a user may give, in the editor's order; the preselected
// one is kDefaultThreatType.
inline constexpr const char* kThreatTypes[] = {"Backdoor", "Generator", "Macro", "Rootkit", "Script",
                                               "Spyware",  "Suspected", "Trojan", "Virus",  "Worm"};
inline constexpr int kDefaultThreatType = 6;

// What the file's checksum says: which file its record goes to, or why it
// cannot be added.
struct ThreatFileCheck {
  enum class Result {
    Accepted,      // name it and save it
    NotAccepted,   // an "MZ" file of 10000 bytes or less: nothing is said
    NoChecksum,    // kNoChecksumMessage
    AlreadyKnown,  // KnownFileMessage(knownAs)
  };
  Result result = Result::NotAccepted;
  Database target = Database::MD5;
  std::string checksum;
  std::string knownAs;
};

// A file that does not start with "MZ" and has at most 127999 bytes is keyed
// by its MD5 digest (MD5.xvd); any other file of more than 10000 bytes by its
// sampled checksum (KT9.xvd). The key is looked up in the loaded tables.
ThreatFileCheck CheckThreatFile(const std::string& path, const mInternalDatabase::Tables& tables);

inline constexpr const char* kNoChecksumMessage = "Couldn't add this file as Virus!\r\nFailed to get File Checksum.";
std::string KnownFileMessage(const std::string& threatName);

// The name with every space, double quote, ampersand, apostrophe, asterisk,
// comma, question mark, grave accent and vertical bar taken out.
std::string CleanThreatName(const std::string& name);
bool IsRefusedNameCharacter(char c);

// checksum|type|name.
std::string RecordLine(const std::string& checksum, const std::string& type, const std::string& name);

}  // namespace mExternalDatabaseHandler
