// The JSON writer: one document per answer. A listing is {"query": {...}, "exact": [...],
// "alternate": [...]} (and "near_misses", "why_not"), each model an object of the dump's
// fields by name, numbers as numbers, empty fields as null, with "position", "outputs"
// (every output of the model), "served_by" (per requested output the number of the model
// output serving it, null for none) and for near misses "rule"; it is written as it goes,
// one model object a line, so that a list of a million models is never one document in
// memory.
#include <nlohmann/json.hpp>

#include "search/kind_rows.h"
#include "search/output.h"
#include "search/search_kind.h"
#include "search/writer_parts.h"

namespace kx::search {

using namespace writer_parts;

namespace {

using nlohmann::ordered_json;

class JsonWriter : public DocumentWriter {
 public:
  using DocumentWriter::DocumentWriter;

  void begin(const CatalogRows& rows, const ListOutput& what) override {
    take(rows, what);
    stopped_ = false;
    text_ = "{\n  \"query\": " + query_json(rows, what).dump();
  }

  void list(int which) override {
    if (stopped_) return;
    static const char* kKeys[] = {"exact", "alternate", "near_misses"};
    const CatalogRows& s = *rows_;
    const ListOutput& w = *what_;
    text_ += std::string(",\n  \"") + kKeys[which] + "\": [";
    const std::vector<Row>& rows = list_of(w.listing, which);
    const size_t n = wanted(w.request, which) ? rows.size() : 0;
    for (size_t i = 0; i < n; ++i) {
      ordered_json m;
      m["position"] = i + 1;
      add_model_fields(m, s, rows[i].entry, s.memo(rows[i].entry));
      ordered_json served = ordered_json::array();
      for (int k = 0; k < w.criteria.want_count; ++k) {
        const int j = rows[i].served_by[static_cast<size_t>(k)];
        served.push_back(j ? ordered_json(j) : ordered_json(nullptr));
      }
      m["served_by"] = served;
      if (which == 2) m["rule"] = rows[i].rule;
      text_ += (i ? ",\n    " : "\n    ") + m.dump();
      if (text_.size() > (1u << 20)) {
        out_ << text_;
        text_.clear();
        // A full disk stops the listing here rather than after every row is made.
        if (!out_) {
          stopped_ = true;
          return;
        }
      }
    }
    text_ += n ? "\n  ]" : "]";
  }

  void end() override {
    if (stopped_) return;
    const WhyNot* why = what_->why_not;
    if (why) text_ += ",\n  \"why_not\": " + why_json(*why).dump();
    out_ << text_ << "\n}\n";
    text_.clear();
    if (why) write_suggestions(err_, *why);
  }

  void not_found(const Request& r, const std::string&, const std::vector<NotFound>& lists,
                 const std::vector<std::string>& suggestions) override {
    ordered_json doc;
    doc["query"] = {{"model", r.model}};
    doc["in_catalog"] = false;
    doc["suggestions"] = suggestions;
    ordered_json near = ordered_json::object();
    for (const NotFound& l : lists) near[kind_word(l.kind)] = l.models;
    doc["nearby"] = near;
    out_ << doc.dump(2) << "\n";
  }

  void compare(const Comparison& c) override {
    ordered_json doc;
    doc["catalog"] = kind_word(c.source.kind());
    ordered_json models = ordered_json::array();
    for (size_t i = 0; i < c.records.size(); ++i) {
      ordered_json m;
      const auto image = c.source.image(c.entries[i]);
      for (size_t k = 0; k < c.columns.size(); ++k) m[c.columns[k].name] = field_value(c.columns[k], image, c.records[i][k]);
      models.push_back(std::move(m));
    }
    doc["models"] = models;
    ordered_json diff = ordered_json::array();
    for (size_t k = 0; k < c.columns.size(); ++k)
      if (c.differs[k]) diff.push_back(c.columns[k].name);
    doc["differing"] = diff;
    out_ << doc.dump(2) << "\n";
  }

  void models(const Request& r, const std::vector<ModelMatch>& found) override {
    ordered_json query;
    query["pattern"] = r.pattern;
    query["type"] = r.kind == app::CatalogKind::kNone ? ordered_json(nullptr) : ordered_json(kind_word(r.kind));
    query["total"] = found.size();
    std::string text = "{\n  \"query\": " + query.dump() + ",\n  \"models\": [";
    for (size_t i = 0; i < found.size(); ++i) {
      CatalogSource& s = *found[i].source;
      ordered_json m;
      m["catalog"] = kind_word(s.kind());
      m["position"] = i + 1;
      add_model_fields(m, s, found[i].entry, found[i].memo);
      text += (i ? ",\n    " : "\n    ") + m.dump();
    }
    text += found.empty() ? "]" : "\n  ]";
    out_ << text << "\n}\n";
  }

 private:
  std::string text_;
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<Writer> make_json_writer(std::ostream& out, std::ostream& err) {
  return std::make_unique<JsonWriter>(out, err);
}

}  // namespace kx::search
