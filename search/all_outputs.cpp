/*
 * Turns the catalog kind known at run time into a type, so that the header's templates read the
 * image as that kind's record.
 */
#include "search/all_outputs.h"

namespace kx::search {

std::string outputs_text(app::CatalogKind kind, std::span<const uint8_t> image) {
  return app::with_kind(kind, [&](auto k) { return outputs_text_of<decltype(k)>(image); });
}

nlohmann::ordered_json outputs_json(app::CatalogKind kind, std::span<const uint8_t> image) {
  return app::with_kind(kind, [&](auto k) { return outputs_json_of<decltype(k)>(image); });
}

}  // namespace kx::search
