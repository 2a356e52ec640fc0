/*
 * Builds test fixture files in memory and returns them as strings: zip archives written byte by
 * byte, small multi-page PDFs, and short STEP, KiCad symbol, footprint and HTML texts. The zip
 * writer sends each member through crc32, optional raw deflate and the little-endian put16 and
 * put32 helpers. It emits local records and data first, collects central directory entries in a
 * second buffer, then appends that buffer and the end record. make_pdf numbers its objects in
 * order and records each one's byte offset so the xref table can point at it.
 */
#include "support/fixture_files.h"

#include <zlib.h>

#include <cstdint>

#include <fmt/format.h>

namespace pw::test {

namespace {

// Bitwise reflected CRC-32 with polynomial 0xEDB88320, as zip requires; 0u - (crc & 1u) is all
// ones when the low bit is set, so the polynomial is XORed in only then.
std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Zip stores every integer little-endian, low byte first.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Raw deflate data (no zlib header), as zip members carry it.
std::string deflate_raw(const std::string& data) {
  z_stream z{};
  // Negative window bits ask zlib for raw deflate with no header or trailer; memory level 9 is the
  // largest.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer for the worst case, so the single Z_FINISH call below can finish
  // in one pass; the buffer is then trimmed to total_out.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<ZipEntry> entries;
  // Every member gets the ZipEntry defaults: stored, no mode, true size, a record of its own.
  for (const auto& [name, content] : members) entries.push_back({name, content});
  return make_zip_entries(entries);
}

namespace {

// Writes one central directory entry; the fields match the local header in make_zip_entries, plus
// attributes and the local record's offset.
void put_central_entry(std::string& central, const std::string& name, unsigned unix_mode, std::uint16_t method,
                       std::uint32_t crc, std::uint32_t stored_size, std::uint32_t size, std::uint32_t offset) {
  put32(central, 0x02014b50);
  // 0x0314 puts 3 (Unix) in the high byte and version 2.0 in the low byte, so readers take the
  // mode in the external attributes as a Unix mode.
  put16(central, unix_mode ? 0x0314 : 20);  // made by: Unix when a mode is recorded
  put16(central, 20);
  put16(central, 0);
  put16(central, method);
  put16(central, 0);
  // 0x21 is the DOS date day 1, month 1, year 0 (1980-01-01); time 0 is midnight.
  put16(central, 0x21);
  put32(central, crc);
  put32(central, stored_size);
  put32(central, size);
  put16(central, static_cast<std::uint16_t>(name.size()));
  // The extra field, comment, disk number and internal attribute fields are all zero.
  put16(central, 0);
  put16(central, 0);
  put16(central, 0);
  put16(central, 0);
  // The Unix mode goes in the high 16 bits, e.g. 0120777 << 16 for a link, and a name ending in
  // '/' also sets the DOS directory bit 0x10.
  put32(central, (unix_mode << 16) | (!name.empty() && name.back() == '/' ? 0x10 : 0));
  put32(central, offset);
  central += name;
}

}  // namespace

std::string make_zip_entries(const std::vector<ZipEntry>& members) {
  std::string out, central;
  std::vector<std::uint32_t> offsets;
  for (const auto& entry : members) {
    // same_record_as must name an earlier member: offsets holds one slot per member already seen,
    // so offsets.at throws std::out_of_range for the member itself or a later one.
    bool shared = entry.same_record_as >= 0;
    const ZipEntry& m = shared ? members.at(static_cast<std::size_t>(entry.same_record_as)) : entry;
    auto offset = shared ? offsets.at(static_cast<std::size_t>(entry.same_record_as)) : static_cast<std::uint32_t>(out.size());
    offsets.push_back(offset);
    auto crc = crc32(m.content);
    // The CRC is taken over the uncompressed content, as zip requires, while stored_size is the
    // length of the bytes actually written.
    std::string data = m.deflate ? deflate_raw(m.content) : m.content;
    // declared_size can claim an uncompressed size different from the true content length; it goes
    // into both the local header and the central entry.
    auto size = static_cast<std::uint32_t>(m.declared_size >= 0 ? m.declared_size : m.content.size());
    auto stored_size = static_cast<std::uint32_t>(data.size());
    std::uint16_t method = m.deflate ? 8 : 0;
    // A shared member adds only a central entry with its own name; content, mode, method and sizes
    // come from the referenced member, and the offset points at that member's local record.
    if (shared) {
      put_central_entry(central, entry.name, m.unix_mode, method, crc, stored_size, size, offset);
      continue;
    }
    put32(out, 0x04034b50);
    put16(out, 20);  // version needed
    put16(out, 0);   // flags
    put16(out, method);
    put16(out, 0);   // time
    put16(out, 0x21);  // date 1980-01-01
    put32(out, crc);
    put32(out, stored_size);
    put32(out, size);
    put16(out, static_cast<std::uint16_t>(m.name.size()));
    put16(out, 0);
    out += m.name;
    out += data;

    put_central_entry(central, m.name, m.unix_mode, method, crc, stored_size, size, offset);
  }
  // Everything written so far is local records and data, so the central directory starts here.
  auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  // End of central directory: disk numbers 0, then the entry count twice. The count includes
  // shared members because each one has a central entry.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(members.size()));
  put16(out, static_cast<std::uint16_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

// Page 1 carries first_page_text, page 2 (when pages >= 2) a one-line pin list, and later pages a
// numbered heading.
std::string make_pdf(int pages, const std::string& first_page_text) {
  std::vector<std::string> texts;
  for (int i = 0; i < pages; ++i) {
    if (i == 0)
      texts.push_back(first_page_text);
    else if (i == 1)
      texts.push_back("Pin Configuration and Functions: pin 1 VIN, pin 2 GND, pin 3 EN");
    else
      texts.push_back(fmt::format("Electrical characteristics, page {}", i + 1));
  }
  std::vector<std::string> objects;
  std::string kids;
  // Objects are numbered from 1 in push order: catalog 1, page tree 2, then page i at 3+2i and its
  // content stream at 4+2i, and the shared font last. With pages = 2: pages 3 and 5, contents 4
  // and 6, font 7.
  for (int i = 0; i < pages; ++i) kids += fmt::format("{}{} 0 R", i ? " " : "", 3 + 2 * i);
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  int font = 3 + 2 * pages;
  for (int i = 0; i < pages; ++i) {
    // The text goes into the PDF string literal as is, at 12 pt, one inch from the left and 72 pt
    // below the top of a letter page.
    std::string content = fmt::format("BT /F1 12 Tf 72 720 Td ({}) Tj ET", texts[static_cast<std::size_t>(i)]);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} 0 R >> >> "
        "/Contents {} 0 R >>",
        font, 4 + 2 * i));
    // /Length counts only the content bytes, not the newlines around them.
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t n = 0; n < objects.size(); ++n) {
    // Each offset is taken before the object is written, so the xref table gets the byte where "n
    // 0 obj" starts.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", n + 1, objects[n]);
  }
  std::size_t xref = out.size();
  // Every xref line is exactly 20 bytes, including the trailing space before the newline. Entry 0
  // is the head of the free list, so the count is one more than the number of objects.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (auto off : offsets) out += fmt::format("{:010d} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

std::string step_text() {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('test body'),'2;1');\nENDSEC;\nDATA;\nENDSEC;\n"
         "END-ISO-10303-21;\n";
}

std::string kicad_sym_text(const std::string& name) {
  return fmt::format("(kicad_symbol_lib (version 20211014) (generator test)\n  (symbol \"{}\")\n)\n", name);
}

std::string kicad_mod_text(const std::string& name) {
  return fmt::format(
      "(footprint \"{}\" (layer \"F.Cu\")\n"
      "  (pad \"1\" smd rect (at -1 -1) (size 0.5 0.5) (layers \"F.Cu\"))\n"
      "  (pad \"2\" smd rect (at 1 -1) (size 0.5 0.5) (layers \"F.Cu\"))\n"
      "  (pad \"3\" smd rect (at 1 1) (size 0.5 0.5) (layers \"F.Cu\"))\n"
      "  (pad \"4\" smd rect (at -1 1) (size 0.5 0.5) (layers \"F.Cu\"))\n"
      ")\n",
      name);
}

std::string html_denial_page() {
  return "<!DOCTYPE html>\n<html><head><title>Access Denied</title></head><body>You don't have permission to "
         "access this resource.</body></html>\n";
}

}  // namespace pw::test
