// The exports other programs read, read back as those programs would: CSV by Python's csv
// module, a workbook by unzip and an XML parser. For the tests of every layer that writes them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mercaro::testing {

// The records of a UTF-8 CSV file, each a list of fields, as Python's csv module reads them,
// a leading byte-order mark skipped; nothing when python3 did not run.
std::vector<std::vector<std::string>> ReadCsvRecords(const std::filesystem::path& File);

// The cells of a workbook's first sheet by reference ("A1"), read from its XML parts as a
// spreadsheet shows them ("_xHHHH_" escapes decoded); every cell must be a shared-string
// (text) cell (a failed expectation otherwise).
std::map<std::string, std::string> ReadWorkbook(const std::filesystem::path& File);

}  // namespace mercaro::testing
