#include "import/fetch_log.h"

#include "core/file_io.h"
#include "core/file_lock.h"
#include "library/chip_layout.h"
#include "core/file_set_aside.h"

namespace pw {

void append_fetch_log(const std::filesystem::path& chip_dir, const std::string& mpn, const std::string& target,
                      const std::filesystem::path& source, std::optional<std::uint64_t> size_bytes,
                      std::uint64_t now) {
  auto path = chip_dir / chip_file::fetch_log(mpn);
  (void)locked_update(path, [&]() -> Status {
    // A log that is cut short or not a list is kept aside before a new one
    // starts, never overwritten unseen.
    if (!keep_aside_unless_json(path, true, now)) return success();
    auto log = read_json_value(path);
    if (!log || !log->is_array()) log = Json::array();
    log->push_back(Json{{"at", now},
                        {"target", target},
                        {"src_path", source.string()},
                        {"size_bytes", size_bytes ? Json(*size_bytes) : Json(nullptr)},
                        {"magic_ok", true}});
    return write_json_file(path, *log);
  });
}

}  // namespace pw
