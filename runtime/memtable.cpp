#include "runtime/memtable.h"

#include <array>
#include <bit>
#include <cstddef>
#include <memory>

#include "platform/memory.h"

namespace kx::runtime::detail {

namespace {

// The order by comparisons, for inputs too small for the passes to pay.
void compared_order(std::span<const KeyPrefix> prefixes, uint32_t* order) {
  for (size_t i = 0; i < prefixes.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order, order + prefixes.size(), [&](uint32_t a, uint32_t b) { return prefixes[a] < prefixes[b]; });
}

// prefix_order written into out[0, prefixes.size()); work holds 2 words an item, or is null
// (memory of its own). When places is true and it costs nothing more, out gets the places
// instead (prefix_places): the result says which.
bool order_into(std::span<const KeyPrefix> prefixes, uint32_t* out, uint64_t* work, bool places) {
  const size_t n = prefixes.size();
  constexpr size_t kFewItems = 2048;
  if (n < kFewItems) {
    compared_order(prefixes, out);
    return false;
  }

  // The byte positions whose value varies; the others order nothing.
  uint64_t vary_hi = 0, vary_lo = 0;
  for (const KeyPrefix& p : prefixes) {
    vary_hi |= p.hi ^ prefixes[0].hi;
    vary_lo |= p.lo ^ prefixes[0].lo;
  }
  std::array<unsigned, 16> varying{};
  unsigned count = 0;
  for (unsigned j = 0; j < 16; ++j) {
    const uint64_t byte_mask = uint64_t{0xFF} << (j < 8 ? 56 - 8 * j : 120 - 8 * j);
    if ((j < 8 ? vary_hi : vary_lo) & byte_mask) varying[count++] = j;
  }
  if (count == 0) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(i);
    return false;
  }

  // Where byte j of a prefix lies in its object representation, for reading it with one
  // load.
  std::array<size_t, 16> offset{};
  for (unsigned k = 0; k < count; ++k) {
    const unsigned j = varying[k];
    const size_t in_word = std::endian::native == std::endian::little ? 7 - j % 8 : j % 8;
    offset[k] = (j < 8 ? offsetof(KeyPrefix, hi) : offsetof(KeyPrefix, lo)) + in_word;
  }
  auto byte_at = [&](const KeyPrefix& p, unsigned k) { return reinterpret_cast<const uint8_t*>(&p)[offset[k]]; };

  // Each varying byte is replaced by its rank among the values it takes, in as few bits as
  // those ranks need; the ranks, most significant byte first, make a packed key with the
  // order of the prefixes.
  std::array<std::array<bool, 256>, 16> seen{};
  for (const KeyPrefix& p : prefixes)
    for (unsigned k = 0; k < count; ++k) seen[k][byte_at(p, k)] = true;
  std::array<std::array<uint8_t, 256>, 16> rank{};
  std::array<unsigned, 16> bits{};
  unsigned key_bits = 0;
  for (unsigned k = 0; k < count; ++k) {
    unsigned r = 0;
    for (unsigned v = 0; v < 256; ++v)
      if (seen[k][v]) rank[k][v] = static_cast<uint8_t>(r++);
    bits[k] = static_cast<unsigned>(std::bit_width(r - 1));
    key_bits += bits[k];
  }
  const auto index_bits = static_cast<unsigned>(std::bit_width(n - 1));
  // Keys too varied for one word keep their most significant bytes in it; items that tie
  // on those are put in order by their whole prefixes afterwards.
  const unsigned all = count;
  while (key_bits + index_bits > 64) key_bits -= bits[--count];

  // Packed key above the index: one word per item. A least-significant-digit radix sort on
  // the key bits, 11 bits a pass, is stable, so equal keys keep their ascending index.
  // placed[k][v]: the rank of value v of varying byte k, shifted to its place in the word.
  std::vector<std::array<uint64_t, 256>> placed(count);
  for (unsigned k = 0, above = key_bits; k < count; ++k) {
    above -= bits[k];
    for (unsigned v = 0; v < 256; ++v) placed[k][v] = uint64_t{rank[k][v]} << (index_bits + above);
  }
  constexpr unsigned kDigitBits = 11;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  const unsigned passes = (key_bits + kDigitBits - 1) / kDigitBits;
  auto digit = [&](uint64_t v, unsigned pass) { return (v >> (index_bits + pass * kDigitBits)) & (kBuckets - 1); };
  std::vector<std::array<size_t, kBuckets>> start(passes, std::array<size_t, kBuckets>{});
  // Not value-initialised: every word is written before it is read.
  std::unique_ptr<uint64_t[]> own;
  if (!work) {
    own.reset(new uint64_t[2 * n]);
    platform::prefer_large_pages(own.get(), 2 * n * sizeof(uint64_t));
    work = own.get();
  }
  uint64_t* items = work;
  uint64_t* other = work + n;
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = i;
    for (unsigned k = 0; k < count; ++k) v |= placed[k][byte_at(prefixes[i], k)];
    items[i] = v;
    for (unsigned pass = 0; pass < passes; ++pass) ++start[pass][digit(v, pass)];
  }
  for (auto& s : start) {
    size_t sum = 0;
    for (size_t& c : s) {
      const size_t here = c;
      c = sum;
      sum += here;
    }
  }
  for (unsigned pass = 0; pass < passes; ++pass) {
    auto& s = start[pass];
    for (size_t i = 0; i < n; ++i) {
      const uint64_t v = items[i];
      other[s[digit(v, pass)]++] = v;
    }
    std::swap(items, other);
  }
  const uint64_t index_mask = (uint64_t{1} << index_bits) - 1;
  if (places && count == all) {
    for (size_t t = 0; t < n; ++t) out[items[t] & index_mask] = static_cast<uint32_t>(t);
    return true;
  }
  uint32_t* order = out;
  for (size_t t = 0; t < n; ++t) order[t] = static_cast<uint32_t>(items[t] & index_mask);
  if (count < all) {
    // A run of equal packed keys is in ascending index: a stable sort by the prefixes keeps
    // that order among equal prefixes.
    for (size_t t = 0; t < n;) {
      size_t end = t + 1;
      while (end < n && (items[end] >> index_bits) == (items[t] >> index_bits)) ++end;
      if (end - t > 1)
        std::stable_sort(order + t, order + end, [&](uint32_t a, uint32_t b) { return prefixes[a] < prefixes[b]; });
      t = end;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<uint32_t[]> place_indices(size_t n) {
  std::unique_ptr<uint32_t[]> p(new uint32_t[n]);
  platform::prefer_large_pages(p.get(), n * sizeof(uint32_t));
  return p;
}

std::vector<uint32_t> prefix_order(std::span<const KeyPrefix> prefixes) {
  std::vector<uint32_t> order(prefixes.size());
  order_into(prefixes, order.data(), nullptr, false);
  return order;
}

void prefix_places(std::span<const KeyPrefix> prefixes, uint32_t* places, std::byte* work) {
  const size_t n = prefixes.size();
  uint64_t* words = work ? reinterpret_cast<uint64_t*>(work) : nullptr;
  if (order_into(prefixes, places, words, true)) return;
  // places holds the order: it is turned round through a copy.
  std::unique_ptr<uint32_t[]> own_order;
  uint32_t* order;
  if (work) {
    order = reinterpret_cast<uint32_t*>(work + 2 * n * sizeof(uint64_t));
  } else {
    own_order = place_indices(n);
    order = own_order.get();
  }
  std::copy(places, places + n, order);
  for (size_t t = 0; t < n; ++t) places[order[t]] = static_cast<uint32_t>(t);
}

std::unique_ptr<uint32_t[]> prefix_places(std::span<const KeyPrefix> prefixes) {
  std::unique_ptr<uint32_t[]> places = place_indices(prefixes.size());
  prefix_places(prefixes, places.get(), nullptr);
  return places;
}

}  // namespace kx::runtime::detail
