// Every output of a model, for --all-outputs and `kxfind models`: its first OUTS output
// entries (at most the record holds), in their order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "app/catalog_kind.h"

namespace kx::search {

// "+5 3A, +12 1A, -12 0.5A": polarity and volts, a blank, the rating as the list's cells
// write it and RATING_UNIT (trailing blanks cut); UTF-8. Empty for a model without outputs.
std::string outputs_text(app::CatalogKind kind, std::span<const uint8_t> image);

// [{"polarity": "+", "volts": 5, "rating": 3.0, "unit": "A"}, ...]
nlohmann::ordered_json outputs_json(app::CatalogKind kind, std::span<const uint8_t> image);

}  // namespace kx::search
