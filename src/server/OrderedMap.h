#pragma once
// A map that keeps its entries in insertion order; replacing a value keeps the
// entry where it was. The lookups of the server lists answer "in map order" with
// this order. Nothing is ever removed from those maps, so there is no erase.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace arstage {

template <class K, class V>
class OrderedMap {
  static constexpr bool kStringKey = std::is_same_v<K, std::string>;
  // String keys are indexed by views into the entries' own keys: a deque never
  // moves its elements on push_back, so the views stay valid.
  using IndexKey = std::conditional_t<kStringKey, std::string_view, K>;
  using LookupKey = std::conditional_t<kStringKey, std::string_view, const K&>;

 public:
  using value_type = std::pair<const K, V>;

  OrderedMap() = default;
  OrderedMap(const OrderedMap& other) : entries_(other.entries_) { Reindex(); }
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      entries_ = other.entries_;
      Reindex();
    }
    return *this;
  }
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  // Returns true when the key was new.
  bool InsertOrReplace(K key, V value) {
    if (auto it = index_.find(IndexKey(key)); it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return false;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    index_.emplace(IndexKey(entries_.back().first), entries_.size() - 1);
    return true;
  }
  // Adds a new entry; false (nothing changed) when the key is already present.
  bool Add(K key, V value) {
    if (Contains(key)) return false;
    InsertOrReplace(std::move(key), std::move(value));
    return true;
  }

  const V* Find(LookupKey key) const {
    auto it = index_.find(IndexKey(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  V* Find(LookupKey key) {
    auto it = index_.find(IndexKey(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool Contains(LookupKey key) const { return index_.count(IndexKey(key)) != 0; }
  // A key that is not present is a failure (std::out_of_range).
  const V& At(LookupKey key) const {
    const V* v = Find(key);
    if (!v) throw std::out_of_range("key not present");
    return *v;
  }

  void Reserve(size_t n) { index_.reserve(n); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    index_.clear();
    entries_.clear();
  }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  void Reindex() {
    index_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(IndexKey(entries_[i].first), i);
  }

  std::deque<std::pair<K, V>> entries_;
  std::unordered_map<IndexKey, size_t> index_;
};

}  // namespace arstage
