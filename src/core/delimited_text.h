// Reading comma-, semicolon- or tab-separated text as spreadsheets and EDA
// tools write it (RFC 4180 quoting): a field in double quotes may hold the
// separator, line breaks and doubled quotes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pw {

struct DelimitedRecord {
  std::vector<std::string> fields;
  std::size_t line = 0;  // 1-based line on which the record starts
};

// Splits `text` into records. Records end at LF, CRLF or a lone CR outside
// quotes; the line break after the last record is optional. A quote inside an
// unquoted field is kept as a character, and text after a closing quote joins
// the field, the way spreadsheets read such files. A quoted field still open
// at the end of the text is an error naming the line it started on.
Result<std::vector<DelimitedRecord>> parse_delimited(std::string_view text, char separator);

}  // namespace pw
