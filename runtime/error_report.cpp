#include "runtime/error_report.h"

namespace kx::runtime {

// Filled in with the halt box and the dump file.
std::string compose_error_report(std::string_view, int) { return {}; }
void error_report(std::string_view, int) {}

}  // namespace kx::runtime
