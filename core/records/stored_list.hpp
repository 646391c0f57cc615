#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/store/store.hpp"

namespace kavro::records {

// A JSON array kept under one store key. Absent, unparsable or non-array values read as the empty
// list. The list in memory is the source of truth: the store is read once, at the first use, and
// never again, so reads on the live event path cost no store work. Whoever changes the key behind
// the list's back must call reload().
class StoredList {
 public:
  StoredList(store::KeyValueStore& store, std::string_view key) : store_(store), key_(key) {}

  // A copy of the list.
  [[nodiscard]] Json read() const;
  // The list itself, without a copy; valid until the next call on this list.
  [[nodiscard]] const Json& view() const;
  // The list, handed over for changing; write() or hold() it back.
  Json take();
  // Stores the list as JSON text (one store write). When the store refuses, the list is kept in
  // memory (reads return it, save() or a later write stores it) and store::StoreError is thrown.
  void write(Json list);
  // Changes the list in memory only: reads return it, and the next save() or write() stores it.
  void hold(Json list);
  // Stores the list when it holds changes the store has not taken yet: one store write, or none.
  // A refusal keeps them for the next try and throws store::StoreError.
  void save();
  // Whether the list holds changes the store has not taken yet.
  [[nodiscard]] bool unsaved() const { return unsaved_; }
  // Forgets the list in memory, unsaved changes included, so the next read takes the stored value
  // (after the key was written by someone else).
  void reload();
  // Called with the list (in memory, as written) after every write or hold, so views follow the
  // records without reading them back.
  void setListener(std::function<void(const Json&)> listener) { listener_ = std::move(listener); }

 private:
  void refresh() const;

  store::KeyValueStore& store_;
  std::string key_;
  mutable Json cachedList_ = Json::array();
  mutable bool cacheValid_ = false;
  bool unsaved_ = false;  // the store does not hold the list in memory yet
  std::function<void(const Json&)> listener_;
};

}  // namespace kavro::records
