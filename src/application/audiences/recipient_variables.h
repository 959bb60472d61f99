#pragma once
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Named values of one recipient for the message's "{{name}}" placeholders: a
// map from text key to text value with unique keys and no order. An audience
// holds up to 50,000 of them with some thirty entries each, so the entries
// live in one text buffer with a small index beside it (two allocations per
// recipient, however many values) instead of a node per entry. Lookups scan
// the index, which is short for every source the system builds.
class RecipientVariables {
 public:
  using value_type = std::pair<std::string_view, std::string_view>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RecipientVariables::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const_iterator() = default;
    value_type operator*() const { return owner_->entry(i_); }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    friend class RecipientVariables;
    const_iterator(const RecipientVariables* owner, size_t i) : owner_(owner), i_(i) {}
    const RecipientVariables* owner_ = nullptr;
    size_t i_ = 0;
  };

  RecipientVariables() = default;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, entries_.size()); }

  // The value under `key`, or nullopt when there is none.
  std::optional<std::string_view> get(std::string_view key) const {
    size_t i = index_of(key);
    if (i == npos) return std::nullopt;
    return value_at(i);
  }
  bool contains(std::string_view key) const { return index_of(key) != npos; }

  // Adds the entry when the key is not there yet; true when it was added.
  bool try_emplace(std::string_view key, std::string_view value) {
    if (index_of(key) != npos) return false;
    append(key, value);
    return true;
  }
  // Sets the key's value, replacing an earlier one.
  void insert_or_assign(std::string_view key, std::string_view value);
  // Adds an entry whose key the caller knows to be new: no lookup.
  void append(std::string_view key, std::string_view value);

  void reserve(size_t entries, size_t bytes) {
    entries_.reserve(entries);
    buf_.reserve(bytes);
  }

  // Equal when both hold the same keys with the same values, in any order.
  friend bool operator==(const RecipientVariables& a, const RecipientVariables& b);
  friend bool operator!=(const RecipientVariables& a, const RecipientVariables& b) { return !(a == b); }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  struct Entry {
    uint32_t key_at, key_len, value_at, value_len;
  };

  size_t index_of(std::string_view key) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.key_len == key.size() && std::string_view(buf_.data() + e.key_at, e.key_len) == key) return i;
    }
    return npos;
  }
  std::string_view value_at(size_t i) const {
    const Entry& e = entries_[i];
    return std::string_view(buf_.data() + e.value_at, e.value_len);
  }
  value_type entry(size_t i) const {
    const Entry& e = entries_[i];
    return {std::string_view(buf_.data() + e.key_at, e.key_len), value_at(i)};
  }
  uint32_t put(std::string_view bytes);

  std::string buf_;
  std::vector<Entry> entries_;
};
