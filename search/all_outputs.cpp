#include "search/all_outputs.h"

#include <algorithm>

#include "platform/cp437.h"
#include "runtime/text.h"

namespace kx::search {

namespace {

// Calls f(output) for each output the record shows.
template <class F>
void each_output(app::CatalogKind kind, std::span<const uint8_t> image, F&& f) {
  app::with_kind(kind, [&](auto k) {
    using Kind = decltype(k);
    const typename Kind::Record r(image);
    const int outs = std::min(r.outs(), Kind::kOutputs);
    for (int i = 1; i <= outs; ++i) f(r.output(i), r.rating_unit());
  });
}

std::string utf8_char(char cp437) { return platform::cp437_to_utf8(std::string_view(&cp437, 1)); }

}  // namespace

std::string outputs_text(app::CatalogKind kind, std::span<const uint8_t> image) {
  std::string text;
  each_output(kind, image, [&](const app::Output& o, const std::string& unit) {
    if (!text.empty()) text += ", ";
    text += utf8_char(o.polarity) + std::to_string(o.volts) + " " +
            platform::cp437_to_utf8(runtime::number_to_text(o.rating()) + runtime::trim_right(unit));
  });
  return text;
}

nlohmann::ordered_json outputs_json(app::CatalogKind kind, std::span<const uint8_t> image) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  each_output(kind, image, [&](const app::Output& o, const std::string& unit) {
    nlohmann::ordered_json j;
    j["polarity"] = utf8_char(o.polarity);
    j["volts"] = o.volts;
    j["rating"] = o.rating();
    j["unit"] = platform::cp437_to_utf8(runtime::trim_right(unit));
    list.push_back(std::move(j));
  });
  return list;
}

}  // namespace kx::search
