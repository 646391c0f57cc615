#include "core/records/stored_list.hpp"

#include "core/common/json_parse.hpp"
#include "core/common/note.hpp"
#include "core/common/text.hpp"

namespace kavro::records {

void StoredList::refresh() const {
  // Nobody else writes the key, so what is in memory is the newest there is.
  if (cacheValid_) return;
  std::optional<std::string> raw = store_.get(key_);
  cacheValid_ = true;
  if (!raw) {
    cachedList_ = Json::array();
    return;
  }
  common::ParsedJson parsed = common::parseJsonLimited(*raw);
  if (!parsed.ok()) {
    common::operatorNote("records", "stored " + key_ + " unreadable, read as empty: " +
                                        common::truncateUtf16(parsed.error, 200));
  }
  cachedList_ = parsed.ok() && parsed.value->is_array() ? std::move(*parsed.value) : Json::array();
}

Json StoredList::read() const {
  refresh();
  return cachedList_;
}

const Json& StoredList::view() const {
  refresh();
  return cachedList_;
}

Json StoredList::take() {
  refresh();
  Json list = std::move(cachedList_);
  // Never back to the store for it: the stored value may be older than what was taken.
  cachedList_ = Json::array();
  return list;
}

void StoredList::hold(Json list) {
  cachedList_ = std::move(list);
  cacheValid_ = true;
  unsaved_ = true;
  if (listener_) listener_(cachedList_);
}

void StoredList::save() {
  if (!unsaved_) return;
  std::string text = cachedList_.dump(-1, ' ', false, Json::error_handler_t::replace);
  // A refusal leaves the changes unsaved for the next try.
  store_.set(key_, text);
  unsaved_ = false;
}

void StoredList::reload() {
  cachedList_ = Json::array();
  cacheValid_ = false;
  unsaved_ = false;
}

void StoredList::write(Json list) {
  std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto keep = [&](bool saved) {
    unsaved_ = !saved;
    cachedList_ = std::move(list);
    cacheValid_ = true;
    if (listener_) listener_(cachedList_);
  };
  try {
    store_.set(key_, text);
  } catch (const store::StoreError&) {
    // Kept in memory, so nothing shown is lost while the disk is full; the next write saves it.
    keep(false);
    throw;
  }
  keep(true);
}

}  // namespace kavro::records
