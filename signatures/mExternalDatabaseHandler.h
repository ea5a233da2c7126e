// The user signature files MD5.xvd and KT9.xvd in the program data folder.
//
// One record a line, every line ending in CR LF: checksum|type|name. Further
// fields are ignored; lines with fewer than three fields are no records.
#pragma once

#include <string>
#include <vector>

#include "services/Status.h"
#include "signatures/mInternalDatabase.h"

namespace mExternalDatabaseHandler {

enum class Database { MD5, KT9 };

// The file's path: the program data folder + "MD5.xvd" or "KT9.xvd".
std::string DatabasePath(Database which);

// The records in file order; none when the file is absent or unreadable.
std::vector<mInternalDatabase::SignatureRow> ReadDatabaseRows(Database which);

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

}  // namespace mExternalDatabaseHandler
