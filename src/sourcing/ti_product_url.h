// The Texas Instruments product page of a part, opened at its CAD section:
// `fetch` starts there when the wiki has nothing.
#pragma once

#include <string>
#include <string_view>

namespace pw {

// The base part of an orderable MPN: packing suffixes ("R", "T") dropped,
// then the package letters after the last digit of the family number
// (TPS62840YBGR → TPS62840, OPA2333AIDGK → OPA2333). An MPN whose end does
// not look like that (LP5907MFX-3.3) is kept whole.
std::string ti_base_part(std::string_view mpn);

// https://www.ti.com/product/<base>#cad-cae-symbols
std::string ti_product_url(std::string_view mpn);

}  // namespace pw
