#pragma once
// A map that keeps its entries in insertion order; replacing a value keeps the
// entry where it was. The lookups of the server lists answer "in map order" with
// this order. Nothing is ever removed from those maps, so there is no erase.
//
// Entries live in one vector; an open-addressing table of entry positions finds
// them. Lists of thousands of markers fill five of these maps per reply, so an
// insert costs no allocation of its own.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace arstage {

template <class K, class V>
class OrderedMap {
  static constexpr bool kStringKey = std::is_same_v<K, std::string>;
  using LookupKey = std::conditional_t<kStringKey, std::string_view, const K&>;

 public:
  // Returns true when the key was new.
  bool InsertOrReplace(K key, V value) {
    const size_t h = Hash(key);
    if (!slots_.empty()) {
      const size_t slot = FindSlot(key, h);
      if (slots_[slot]) {
        entries_[slots_[slot] - 1].second = std::move(value);
        return false;
      }
    }
    Append(std::move(key), std::move(value), h);
    return true;
  }
  // Adds a new entry; false (nothing changed) when the key is already present.
  bool Add(K key, V value) { return TryAdd(std::move(key), std::move(value)) != nullptr; }
  // The same, giving the stored value, or null when the key is already present.
  V* TryAdd(K key, V value) {
    if (Contains(key)) return nullptr;
    const size_t h = Hash(key);
    Append(std::move(key), std::move(value), h);
    return &entries_.back().second;
  }

  const V* Find(LookupKey key) const {
    if (slots_.empty()) return nullptr;
    const uint32_t s = slots_[FindSlot(key, Hash(key))];
    return s ? &entries_[s - 1].second : nullptr;
  }
  V* Find(LookupKey key) { return const_cast<V*>(static_cast<const OrderedMap*>(this)->Find(key)); }
  bool Contains(LookupKey key) const { return Find(key) != nullptr; }
  // A key that is not present is a failure (std::out_of_range).
  const V& At(LookupKey key) const {
    const V* v = Find(key);
    if (!v) throw std::out_of_range("key not present");
    return *v;
  }

  void Reserve(size_t n) {
    entries_.reserve(n);
    if (SlotsFor(n) > slots_.size()) Rehash(SlotsFor(n));
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    entries_.clear();
    slots_.clear();
  }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  static size_t Hash(LookupKey key) {
    if constexpr (kStringKey) {
      return std::hash<std::string_view>{}(key);
    } else {
      // Spread small integer keys (client ids) over the table.
      return size_t(std::hash<K>{}(key)) * 0x9E3779B97F4A7C15ull;
    }
  }
  // Keeps the table at most three quarters full.
  static size_t SlotsFor(size_t n) {
    size_t slots = 8;
    while (slots * 3 < n * 4 + 4) slots *= 2;
    return slots;
  }
  size_t FindSlot(LookupKey key, size_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint32_t s = slots_[i];
      if (!s || LookupKey(entries_[s - 1].first) == key) return i;
    }
  }
  void Append(K key, V value, size_t h) {
    if (SlotsFor(entries_.size() + 1) > slots_.size()) Rehash(SlotsFor(entries_.size() + 1) * 2);
    entries_.emplace_back(std::move(key), std::move(value));
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = uint32_t(entries_.size());
  }
  void Rehash(size_t slots) {
    slots_.assign(slots, 0);
    const size_t mask = slots - 1;
    for (size_t e = 0; e < entries_.size(); ++e) {
      size_t i = Hash(entries_[e].first) & mask;
      while (slots_[i]) i = (i + 1) & mask;
      slots_[i] = uint32_t(e + 1);
    }
  }

  std::vector<std::pair<K, V>> entries_;
  std::vector<uint32_t> slots_;  // entry position + 1; 0 is an empty slot
};

}  // namespace arstage
