#include "core/delimited_text.h"

#include <fmt/format.h>

namespace pw {

// Splits the text in one pass over its characters, tracking whether it is inside quotes and the
// line on which each record starts.
Result<std::vector<DelimitedRecord>> parse_delimited(std::string_view text, char separator) {
  std::vector<DelimitedRecord> records;
  DelimitedRecord record;
  std::string field;
  std::size_t line = 1;
  record.line = 1;
  bool in_quotes = false;
  bool field_started = false;  // the record has content (so an empty last line adds nothing)
  std::size_t quote_line = 0;

  auto end_field = [&] {
    record.fields.push_back(std::move(field));
    field.clear();
  };
  auto end_record = [&] {
    end_field();
    records.push_back(std::move(record));
    record = DelimitedRecord{};
    field_started = false;
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        // A doubled quote inside quotes gives one literal quote; a single one closes the quoted
        // part.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          in_quotes = false;
        }
      } else {
        // Line breaks inside quotes still count, so later records get correct line numbers; a CRLF
        // counts once, at its LF.
        if (c == '\n' || (c == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) ++line;
        field += c;
      }
      continue;
    }
    // A quote opens quoting only at the start of a field; elsewhere it is kept as a plain
    // character.
    if (c == '"' && field.empty()) {
      in_quotes = true;
      quote_line = line;
      field_started = true;
    } else if (c == separator) {
      end_field();
      field_started = true;
    } else if (c == '\n' || c == '\r') {
      // CRLF is consumed as a single break.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_record();
      ++line;
      record.line = line;
    } else {
      field += c;
      field_started = true;
    }
    // A record that has not started yet begins on the current line.
    if (!field_started && record.fields.empty()) record.line = line;
  }
  if (in_quotes) return Error(fmt::format("a quoted field opened on line {} is never closed", quote_line));
  // Flushes a final record that has no line break after it; an empty last line adds nothing.
  if (field_started || !record.fields.empty()) end_record();
  return records;
}

}  // namespace pw
