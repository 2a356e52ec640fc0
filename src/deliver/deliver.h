// Delivery of a finished chip into the user's EDA tool. KiCad gets the
// chip's own symbol and footprint through the desktop application's KiCad
// bridge; Fusion 360 gets an EAGLE library sent to the laptop and opened
// there; Altium and OrCAD get the same library as a download with import
// instructions. Every outcome, failures included, is one JSON object the
// dashboard shows as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json_text.h"
#include "core/process_runner.h"
#include "deliver/kicad_places.h"
#include "desktop_bridge/bridge_client.h"

namespace pw {

// Where the Altium and OrCAD answers send the user who wants a one-click
// import built.
inline constexpr const char* kContributeUrl = "https://wiki.ruvo.dev/desktop/contribute";

// Where the KiCad target goes when no desktop application installs parts:
// the personal library on this machine.
struct LocalKicad {
  Result<KicadPlaces> places;
  std::uint64_t now = 0;
};
// Set when the built-in bridge stands in for the desktop application
// (ruvo-desktop absent, or PARTWELL_DESKTOP=local).
std::optional<LocalKicad> local_kicad_from_environment(std::uint64_t now);

// `target` is compared exactly: "kicad", "fusion", "fusion360", "altium",
// "orcad". The caller has checked the MPN and that `chip_dir` exists. Bridge
// calls go through `bridge` (its delivery calls), `ruvo-lbr` through `run`;
// with `local`, KiCad's files go into this machine's library instead.
// Waits for every program it starts.
OrderedJson deliver(BridgeClient& bridge, const ProcessRunner& run, const std::string& mpn,
                    const std::filesystem::path& chip_dir, const std::string& target,
                    const std::optional<LocalKicad>& local = std::nullopt);

// The same on this machine: ruvo-desktop (with RUVO_DESKTOP_TARGET) and
// ruvo-lbr as found on the search path, or this machine's KiCad.
OrderedJson deliver(const std::string& mpn, const std::filesystem::path& chip_dir, const std::string& target);

// The KiCad target's answer for a delivery into the personal library.
OrderedJson deliver_to_local_kicad(const std::string& mpn, const std::filesystem::path& chip_dir,
                                   const LocalKicad& local);

}  // namespace pw
