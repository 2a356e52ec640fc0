#include "import/import_path.h"

#include <stdlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/environment.h"
#include "core/file_io.h"
#include "import/content_check.h"
#include "import/fetch_log.h"
#include "import/mpn_inference.h"
#include "library/library_root.h"
#include "tools/file_tools.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

struct Importer {
  fs::path chip_dir;
  std::string mpn;
  std::uint64_t now;
  const ProcessRunner& run;
  std::vector<std::string> copied;

  Status import_file(const fs::path& file);
  Status import_directory(const fs::path& dir);
  Status import_zip(const fs::path& zip);
};

// Depth-first: the directory pushed last is listed next. Entries of one
// directory are taken in name order so that, when several members share a
// destination name, which one wins does not depend on the file system.
Result<std::vector<fs::path>> walk_files(const fs::path& root) {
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
      if (e.symlink_status(ec).type() == fs::file_type::directory)
        stack.push_back(e.path());
      else
        files.push_back(e.path());
    }
  }
  return files;
}

Status Importer::import_directory(const fs::path& dir) {
  auto files = walk_files(dir);
  if (!files) return files.error();
  for (const auto& f : *files)
    if (auto s = import_file(f); !s) return s;
  return success();
}

Status Importer::import_zip(const fs::path& zip) {
  // A fresh, private directory per bundle: nothing predictable in a shared
  // /tmp, and nested bundles never share one.
  std::string pattern = (temp_dir() / "ruvo-partwell-XXXXXX").string();
  if (auto made = make_directories(temp_dir()); !made) return made;
  if (!::mkdtemp(pattern.data())) return system_error(errno).context("creating the zip extraction directory");
  fs::path extract_dir = pattern;
  auto unzip = run(tools::unzip_into(zip, extract_dir));
  if (!unzip) return unzip.error().context("running unzip — install `unzip` if missing");
  if (!unzip->success()) return Error(fmt::format("unzip failed for {}", zip.string()));
  if (auto s = import_directory(extract_dir); !s) return s;
  std::error_code ec;
  fs::remove_all(extract_dir, ec);
  return success();
}

Status Importer::import_file(const fs::path& file) {
  auto kind = file_kind_for(file);
  if (!kind) return success();
  if (kind->is_bundle) return import_zip(file);
  if (auto checked = check_content(file, *kind, run); !checked) return checked;

  std::string target = mpn + "." + kind->destination_extension;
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
  auto status = fs::status(request.path, ec);
  if (ec || !fs::exists(status)) return Error(fmt::format("path does not exist: {}", request.path.string()));

  std::optional<std::string> mpn = request.mpn ? request.mpn : infer_mpn(request.path);
  if (!mpn) return Error(fmt::format("could not infer MPN from path '{}' — pass --mpn", request.path.string()));

  // A name from the command line or from a downloaded file alike: it must
  // stay inside the library.
  if (Status valid = check_mpn(*mpn); !valid) return valid.error();
  Importer importer{chip_dir(library_root, *mpn), *mpn, now, request.run, {}};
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
  return ImportOutcome{importer.chip_dir, *mpn, importer.copied};
}

}  // namespace pw
