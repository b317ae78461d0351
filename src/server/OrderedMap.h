#pragma once
// A map that keeps its entries in insertion order; replacing a value keeps the
// entry where it was. The lookups of the server lists answer "in map order" with
// this order. Nothing is ever removed from those maps, so there is no erase.
//
// Entries live in one vector; an open-addressing table of entry positions, each
// with part of its key's hash, finds them: a probe compares keys only where the
// hashes agree. Lists of thousands of markers fill five of these maps per reply, so
// an insert costs no allocation of its own, and a caller that files one key in
// several maps hashes it once (HashOf).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "server/SharedText.h"

namespace arstage {

template <class K, class V>
class OrderedMap {
  static constexpr bool kTextKey = std::is_same_v<K, std::string> || std::is_same_v<K, SharedText>;

 public:
  using LookupKey = std::conditional_t<kTextKey, std::string_view, const K&>;

  static size_t HashOf(LookupKey key) {
    if constexpr (kTextKey) {
      return std::hash<std::string_view>{}(key);
    } else {
      // Spread small integer keys (client ids) over the table.
      return size_t(std::hash<K>{}(key)) * 0x9E3779B97F4A7C15ull;
    }
  }

  // Returns true when the key was new.
  bool InsertOrReplace(K key, V value) {
    const size_t h = HashOf(key);
    return InsertOrReplace(std::move(key), std::move(value), h);
  }
  // The same with the key's HashOf.
  bool InsertOrReplace(K key, V value, size_t hash) {
    if (!slots_.empty()) {
      const size_t slot = FindSlot(key, hash);
      if (slots_[slot].entry) {
        entries_[slots_[slot].entry - 1].second = std::move(value);
        return false;
      }
    }
    Append(std::move(key), std::move(value), hash);
    return true;
  }
  // Adds a new entry; false (nothing changed) when the key is already present.
  bool Add(K key, V value) { return TryAdd(std::move(key), std::move(value)) != nullptr; }
  // The same, giving the stored value, or null when the key is already present.
  V* TryAdd(K key, V value) {
    const size_t h = HashOf(key);
    if (!slots_.empty() && slots_[FindSlot(key, h)].entry) return nullptr;
    Append(std::move(key), std::move(value), h);
    return &entries_.back().second;
  }

  const V* Find(LookupKey key) const {
    if (slots_.empty()) return nullptr;
    const uint32_t e = slots_[FindSlot(key, HashOf(key))].entry;
    return e ? &entries_[e - 1].second : nullptr;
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
  struct Slot {
    uint32_t entry = 0;  // entry position + 1; 0 is an empty slot
    uint32_t hash = 0;   // the key's hash, high half
  };
  static uint32_t Tag(size_t h) { return uint32_t(uint64_t(h) >> 32); }

  // Keeps the table at most three quarters full.
  static size_t SlotsFor(size_t n) {
    size_t slots = 8;
    while (slots * 3 < n * 4 + 4) slots *= 2;
    return slots;
  }
  size_t FindSlot(LookupKey key, size_t h) const {
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = Tag(h);
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.entry || (s.hash == tag && LookupKey(entries_[s.entry - 1].first) == key)) return i;
    }
  }
  void Append(K key, V value, size_t h) {
    if (SlotsFor(entries_.size() + 1) > slots_.size()) Rehash(SlotsFor(entries_.size() + 1) * 2);
    entries_.emplace_back(std::move(key), std::move(value));
    Place(uint32_t(entries_.size()), h);
  }
  void Place(uint32_t entry, size_t h) {
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i].entry) i = (i + 1) & mask;
    slots_[i] = Slot{entry, Tag(h)};
  }
  void Rehash(size_t slots) {
    slots_.assign(slots, Slot{});
    for (size_t e = 0; e < entries_.size(); ++e) Place(uint32_t(e + 1), HashOf(entries_[e].first));
  }

  std::vector<std::pair<K, V>> entries_;
  std::vector<Slot> slots_;
};

// An OrderedMap whose values are immutable records shared between entries: many
// keys file one value without copies of it, and a lookup gives the value itself.
template <class K, class V>
class SharedValueMap {
  using Map = OrderedMap<K, std::shared_ptr<const V>>;

 public:
  using LookupKey = typename Map::LookupKey;
  static size_t HashOf(LookupKey key) { return Map::HashOf(key); }

  bool InsertOrReplace(K key, V value) {
    return map_.InsertOrReplace(std::move(key), std::make_shared<const V>(std::move(value)));
  }
  // value must not be null.
  bool InsertOrReplace(K key, std::shared_ptr<const V> value, size_t hash) {
    return map_.InsertOrReplace(std::move(key), std::move(value), hash);
  }
  const V* Find(LookupKey key) const {
    const auto* v = map_.Find(key);
    return v ? v->get() : nullptr;
  }
  bool Contains(LookupKey key) const { return map_.Contains(key); }
  const V& At(LookupKey key) const { return *map_.At(key); }
  void Reserve(size_t n) { map_.Reserve(n); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  // Entries of a key and its shared value.
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }

 private:
  Map map_;
};

}  // namespace arstage
