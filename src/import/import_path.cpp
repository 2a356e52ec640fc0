#include "import/import_path.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "core/environment.h"
#include "core/file_io.h"
#include "import/content_check.h"
#include "import/fetch_log.h"
#include "import/mpn_inference.h"
#include "import/zip_bundle.h"
#include "library/chip_layout.h"
#include "library/library_root.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

struct Importer {
  fs::path chip_dir;
  std::string mpn;
  std::uint64_t now;
  const ProcessRunner& run;
  BundleLimits limits;
  std::vector<std::string> copied;
  std::vector<std::string> refused;
  // Bundles inside bundles share one budget, and nest only so deep: a
  // bundle of bundles must not multiply the limits.
  std::uint64_t extracted_bytes = 0;
  unsigned zip_depth = 0;

  Status import_file(const fs::path& file);
  Status import_directory(const fs::path& dir);
  Status import_zip(const fs::path& zip);
};

// A folder of our own under the temporary folder, removed with everything in
// it however the import ends: a refused or failed bundle leaves nothing behind.
class ExtractionFolder {
 public:
  static Result<ExtractionFolder> create() {
    if (auto made = make_directories(temp_dir()); !made) return made.error();
    // Fresh and private per bundle: nothing predictable in a shared /tmp,
    // and nested bundles never share one.
    std::string pattern = (temp_dir() / "ruvo-partwell-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return system_error(errno).context("creating the zip extraction directory");
    return ExtractionFolder(pattern);
  }
  ExtractionFolder(ExtractionFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ExtractionFolder& operator=(ExtractionFolder&&) = delete;
  ~ExtractionFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit ExtractionFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Why an entry met while walking a folder is not imported, or nullopt for a
// regular file. A link is never followed: it could lead anywhere, the
// user's vault included.
std::optional<std::string> not_a_plain_file(const fs::directory_entry& entry) {
  std::error_code ec;
  auto type = entry.symlink_status(ec).type();
  if (ec) return ec.message();
  if (type == fs::file_type::symlink) return std::string("it is a symbolic link, which is never followed");
  if (type != fs::file_type::regular) return std::string("it is not a regular file");
  return std::nullopt;
}

// Depth-first: the directory pushed last is listed next. Entries of one
// directory are taken in name order so that, when several members share a
// destination name, which one wins does not depend on the file system.
// Links and special files are left out, each with a line in `refused`.
Result<std::vector<fs::path>> walk_files(const fs::path& root, std::vector<std::string>& refused) {
  std::vector<fs::path> stack{root}, files;
  while (!stack.empty()) {
    fs::path dir = stack.back();
    stack.pop_back();
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return Error(fmt::format("listing {}", dir.string())).caused_by(ec.message());
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      if (e.symlink_status(ec).type() == fs::file_type::directory) {
        stack.push_back(e.path());
      } else if (auto why = not_a_plain_file(e)) {
        // Only files the importer would take are worth a line.
        if (file_kind_for(e.path())) refused.push_back(fmt::format("refused {}: {}", e.path().string(), *why));
      } else {
        files.push_back(e.path());
      }
    }
  }
  return files;
}

Status Importer::import_directory(const fs::path& dir) {
  auto files = walk_files(dir, refused);
  if (!files) return files.error();
  for (const auto& f : *files)
    if (auto s = import_file(f); !s) return s;
  return success();
}

constexpr unsigned kMaxZipNesting = 4;

Status Importer::import_zip(const fs::path& zip) {
  if (zip_depth >= kMaxZipNesting) {
    refused.push_back(fmt::format("refused {}: bundles nest more than {} deep", zip.filename().string(), kMaxZipNesting));
    return success();
  }
  auto folder = ExtractionFolder::create();
  if (!folder) return folder.error();
  BundleLimits left = limits;
  left.max_total_bytes = limits.max_total_bytes > extracted_bytes ? limits.max_total_bytes - extracted_bytes : 0;
  auto extracted = extract_zip(zip, folder->path(), left);
  if (!extracted) return extracted.error().context(fmt::format("zip bundle {} refused", zip.string()));
  extracted_bytes += extracted->bytes;
  refused.insert(refused.end(), extracted->refused.begin(), extracted->refused.end());
  ++zip_depth;
  Status imported = import_directory(folder->path());
  --zip_depth;
  return imported;
}

Status Importer::import_file(const fs::path& file) {
  auto kind = file_kind_for(file);
  if (!kind) return success();
  if (kind->is_bundle) return import_zip(file);
  if (auto checked = check_content(file, *kind, run); !checked) return checked;

  std::string target = chip_file::with_extension(mpn, kind->destination_extension);
  fs::path destination = chip_dir / target;
  if (auto copied_ok = copy_file_atomic(file, destination); !copied_ok)
    return copied_ok.error().context(fmt::format("copying {} → {}", file.string(), destination.string()));
  copied.push_back(target);

  std::error_code ec;
  auto size = fs::file_size(file, ec);
  append_fetch_log(chip_dir, mpn, target, file, ec ? std::nullopt : std::optional<std::uint64_t>(size), now);
  return success();
}

}  // namespace

Result<ImportOutcome> import_path(const fs::path& library_root, const ImportRequest& request, std::uint64_t now) {
  std::error_code ec;
  auto status = fs::symlink_status(request.path, ec);
  if (ec || !fs::exists(status)) return Error(fmt::format("path does not exist: {}", request.path.string()));
  // A link may lead anywhere; the agent is told to name what it points to.
  if (fs::is_symlink(status))
    return Error(fmt::format("{} is a symbolic link, which import never follows — import the file it points to",
                             request.path.string()));

  std::optional<std::string> mpn = request.mpn ? request.mpn : infer_mpn(request.path);
  if (!mpn) return Error(fmt::format("could not infer MPN from path '{}' — pass --mpn", request.path.string()));

  // A name from the command line or from a downloaded file alike: it must
  // stay inside the library.
  if (Status valid = check_mpn(*mpn); !valid) return valid.error();
  if (Status inside = check_chip_dir_inside_library(chip_dir(library_root, *mpn)); !inside) return inside.error();
  Importer importer{chip_dir(library_root, *mpn), *mpn, now, request.run, BundleLimits::from_environment(), {}, {}, 0, 0};
  if (auto made = make_directories(importer.chip_dir); !made) return made.error();

  Status imported = success();
  if (fs::is_regular_file(status))
    imported = importer.import_file(request.path);
  else if (fs::is_directory(status))
    imported = importer.import_directory(request.path);
  if (!imported) return imported.error();

  // Credit only a whole import: a failed bundle leaves its earlier copies
  // uncredited rather than half-credited.
  if (request.provenance) {
    (void)record_provenance(importer.chip_dir, *mpn, importer.copied, *request.provenance, now);
    make_variant_copies(importer.chip_dir, *mpn, importer.copied, *request.provenance);
  }
  return ImportOutcome{importer.chip_dir, *mpn, importer.copied, importer.refused};
}

}  // namespace pw
