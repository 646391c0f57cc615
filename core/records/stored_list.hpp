#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/store/store.hpp"

namespace kavro::records {

// A JSON array kept under one store key. Absent, unparsable or non-array values read as the empty
// list. The parsed list is reused while the stored text is unchanged, so a write on the live event
// path does not parse the whole list again; every read still goes to the store first, so a change
// made by another writer is always seen.
class StoredList {
 public:
  StoredList(store::KeyValueStore& store, std::string_view key) : store_(store), key_(key) {}

  // A copy of the stored list.
  [[nodiscard]] Json read() const;
  // The stored list itself, without a copy; valid until the next call on this list.
  [[nodiscard]] const Json& view() const;
  // The stored list, handed over for changing; write() it back.
  Json take();
  // Stores the list as JSON text (one store write). When the store refuses, the list is kept in
  // memory (reads return it until a later write is saved) and store::StoreError is thrown.
  void write(Json list);
  // Changes the list in memory only: reads return it, and the next write() stores it. For a
  // change its owner keeps elsewhere in the store (the active live session's own record).
  void hold(Json list);
  // Called with the list (in memory, as written) after every write, so views follow the records
  // without reading them back.
  void setListener(std::function<void(const Json&)> listener) { listener_ = std::move(listener); }

 private:
  void refresh() const;

  store::KeyValueStore& store_;
  std::string key_;
  mutable std::string cachedText_;
  mutable Json cachedList_ = Json::array();
  mutable bool cacheValid_ = false;
  bool unsaved_ = false;  // the store refused the last write; the list lives in memory
  std::function<void(const Json&)> listener_;
};

}  // namespace kavro::records
