// The registry's dispatch: the type menu's choice to a kind, a kind to its descriptor, and
// the counts taken over every kind.
#include "app/catalog_kind.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/selector_kind.h"

namespace kx::app {
namespace {

TEST(KindRegistry, ChoicesNameTheKindsInMenuOrderAndNothingElse) {
  std::vector<int> choices;
  for_each_kind([&](auto kind) {
    using Kind = decltype(kind);
    choices.push_back(Kind::kChoice);
    EXPECT_EQ(kind_of_choice(Kind::kChoice), Kind::kKind) << Kind::kTag;
    EXPECT_STREQ(with_kind(Kind::kKind, [](auto k) { return decltype(k)::kTag; }), Kind::kTag);
    EXPECT_STREQ(with_selector_kind(Kind::kKind, [](auto k) { return decltype(k)::kTag; }), Kind::kTag);
  });
  // The type menu's items, 1 first, each one kind.
  for (size_t k = 0; k < choices.size(); ++k) EXPECT_EQ(choices[k], static_cast<int>(k) + 1);
  for (int choice : {0, -1, static_cast<int>(choices.size()) + 1, 255})
    EXPECT_EQ(kind_of_choice(choice), CatalogKind::kNone) << choice;
}

// No kind chosen is no kind: dispatching it is a fault of the caller, not DC/DC.
TEST(KindRegistry, NoKindIsNotDispatched) {
  EXPECT_THROW(with_kind(CatalogKind::kNone, [](auto k) { return decltype(k)::kOutputs; }), std::logic_error);
  EXPECT_THROW(with_selector_kind(CatalogKind::kNone, [](auto k) { return decltype(k)::kOutputs; }),
               std::logic_error);
}

TEST(KindRegistry, ArraysForAnyKindHoldTheLargestCount) {
  int most = 0;
  for_each_kind([&](auto kind) { most = std::max(most, decltype(kind)::kOutputs); });
  EXPECT_EQ(kMaxOutputs, most);
  EXPECT_EQ(LeastCurrents{}.size(), static_cast<size_t>(most));
  EXPECT_GE(kWantOutputs, most);
}

}  // namespace
}  // namespace kx::app
