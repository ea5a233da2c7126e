// The user signature files MD5.xvd and KT9.xvd in the program data folder.
//
// One record a line, every line ending in CR LF: checksum|type|name. Further
// fields are ignored; lines with fewer than three fields are no records.
#pragma once

#include <string>
#include <vector>

#include "signatures/mInternalDatabase.h"

namespace mExternalDatabaseHandler {

enum class Database { MD5, KT9 };

// The file's path: the program data folder + "MD5.xvd" or "KT9.xvd".
std::string DatabasePath(Database which);

// The records in file order; none when the file is absent or unreadable.
std::vector<mInternalDatabase::SignatureRow> ReadDatabaseRows(Database which);

// Parses file bytes into records (split at CR LF only).
std::vector<mInternalDatabase::SignatureRow> ParseDatabaseText(const std::string& bytes);

// Appends one record line (checksum|type|name) and tells the user to restart.
// A failed write leaves the file as it was and shows why. Returns success.
bool AppendDatabaseRecord(Database which, const std::string& recordLine);

// Replaces the whole file by `rows`; no rows deletes the file. The old file
// stays intact until the new one is complete. A failure shows why and
// returns false.
bool RewriteDatabaseFile(Database which, const std::vector<mInternalDatabase::SignatureRow>& rows);

}  // namespace mExternalDatabaseHandler
