// Whether a chip's datasheet is a real one: many pages and a pin table.
#pragma once

#include <filesystem>

#include "core/error.h"
#include "import/pdf_probe.h"

namespace pw {

// The datasheet's facts, or the refusal that says why it is not real.
Result<PdfFacts> datasheet_is_real(const std::filesystem::path& pdf, const ProcessRunner& run = system_process_runner());

}  // namespace pw
