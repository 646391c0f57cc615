#include "core/records/stored_list.hpp"

#include "core/common/json_parse.hpp"
#include "core/common/note.hpp"
#include "core/common/text.hpp"

namespace kavro::records {

void StoredList::refresh() const {
  // A list the store refused is the newest there is until a later write saves it.
  if (unsaved_ && cacheValid_) return;
  std::optional<std::string> raw = store_.get(key_);
  if (!raw) {
    cachedText_.clear();
    cachedList_ = Json::array();
    cacheValid_ = false;
    return;
  }
  if (!cacheValid_ || *raw != cachedText_) {
    common::ParsedJson parsed = common::parseJsonLimited(*raw);
    if (!parsed.ok()) {
      common::operatorNote("records", "stored " + key_ + " unreadable, read as empty: " +
                                          common::truncateUtf16(parsed.error, 200));
    }
    cachedList_ =
        parsed.ok() && parsed.value->is_array() ? std::move(*parsed.value) : Json::array();
    cachedText_ = std::move(*raw);
    cacheValid_ = true;
  }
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
  cacheValid_ = false;
  return std::move(cachedList_);
}

void StoredList::hold(Json list) {
  cachedText_.clear();
  cachedList_ = std::move(list);
  cacheValid_ = true;
  unsaved_ = true;
  if (listener_) listener_(cachedList_);
}

void StoredList::write(Json list) {
  std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
  cacheValid_ = false;
  auto keep = [&](bool saved) {
    unsaved_ = !saved;
    cachedText_ = std::move(text);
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
