// Every output of a model, for --all-outputs and `kxfind models`: its first OUTS output
// entries (at most the record holds), in their order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "app/catalog_kind.h"
#include "platform/cp437.h"
#include "runtime/text.h"

namespace kx::search {

// "+5 3A, +12 1A, -12 0.5A": polarity and volts, a blank, the rating as the list's cells
// write it and RATING_UNIT (trailing blanks cut); UTF-8. Empty for a model without outputs.
std::string outputs_text(app::CatalogKind kind, std::span<const uint8_t> image);

// [{"polarity": "+", "volts": 5, "rating": 3.0, "unit": "A"}, ...]
nlohmann::ordered_json outputs_json(app::CatalogKind kind, std::span<const uint8_t> image);

// Every output of a model of Kind (its first OUTS, at most the record holds): f(output, its
// RATING_UNIT as stored).
template <class Kind, class F>
void each_output_of(std::span<const uint8_t> image, F&& f) {
  const typename Kind::Record r(image);
  const std::string unit(reinterpret_cast<const char*>(image.data()) + Kind::kShape.rating_unit, 2);
  const int outs = std::min(r.outs(), Kind::kOutputs);
  for (int i = 1; i <= outs; ++i) f(r.output(i), unit);
}

// outputs_text and outputs_json for a kind.
template <class Kind>
std::string outputs_text_of(std::span<const uint8_t> image) {
  std::string text;
  each_output_of<Kind>(image, [&](const app::Output& o, const std::string& unit) {
    if (!text.empty()) text += ", ";
    text += platform::cp437_to_utf8(std::string_view(&o.polarity, 1)) + std::to_string(o.volts) + " " +
            platform::cp437_to_utf8(runtime::number_to_text(o.rating()) + runtime::trim_right(unit));
  });
  return text;
}

template <class Kind>
nlohmann::ordered_json outputs_json_of(std::span<const uint8_t> image) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  each_output_of<Kind>(image, [&](const app::Output& o, const std::string& unit) {
    nlohmann::ordered_json j;
    j["polarity"] = platform::cp437_to_utf8(std::string_view(&o.polarity, 1));
    j["volts"] = o.volts;
    j["rating"] = o.rating();
    j["unit"] = platform::cp437_to_utf8(runtime::trim_right(unit));
    list.push_back(std::move(j));
  });
  return list;
}

}  // namespace kx::search
