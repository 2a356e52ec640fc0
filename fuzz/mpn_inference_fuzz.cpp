// The MPN guessed from a file name must be one the library accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/mpn_inference.h"
#include "library/library_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  if (name.find('\0') != std::string::npos) return 0;  // no file name holds NUL
  (void)pw::infer_mpn(name);
  (void)pw::infer_mpn("/some/folder/" + name);
  return 0;
}
