// The page's browser tests build the records the server would answer for
// their fixture chips; they take the record's fields, in order, from
// tests/golden/chip_record.json. This test keeps that file true: it is the
// serialised form of an empty record, so a field added, renamed or moved in
// the record fails here until the file is written again
// (PARTWELL_WRITE_GOLDEN=1 build/tests/partwell_tests --gtest_filter='ChipRecordGolden*').
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/file_io.h"
#include "core/json_text.h"
#include "inventory/chip_inventory.h"
#include "test_paths.h"

namespace pw {
namespace {

TEST(ChipRecordGolden, TheCheckedInRecordHasTheRecordsFieldsInOrder) {
  const std::filesystem::path golden = std::filesystem::path(PARTWELL_SOURCE_DIR) / "tests/golden/chip_record.json";
  ChipRecord empty;
  empty.mpn = "MPN";
  const std::string text = to_pretty_json(to_ordered_json(empty)) + "\n";
  if (std::getenv("PARTWELL_WRITE_GOLDEN")) ASSERT_TRUE(write_file_atomic(golden, text));
  EXPECT_EQ(read_file(golden).value_or(""), text)
      << "the chip record changed: write " << golden << " again (PARTWELL_WRITE_GOLDEN=1) and update chipRecord in "
      << "tests/browser/fixtures.mjs";
}

}  // namespace
}  // namespace pw
