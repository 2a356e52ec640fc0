// A signal as a person reads it in a message: "SIGSEGV (Segmentation fault)".
#pragma once

#include <string>

namespace pw {

// "SIG<NAME> (<description>)", or "signal <n>" for a number the system does
// not name.
std::string signal_name(int signal);

}  // namespace pw
