// Stored values are outside input too (a data folder edited by hand or restored from elsewhere):
// each reader takes a value nested up to the limit and refuses a deeper one as unreadable.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/assets/local_assets.hpp"
#include "core/engine/tts_settings.hpp"
#include "core/records/stored_list.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/shell/app/overlay_channel.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"

namespace kavro::shell::app {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(StoredJson, EachReaderTakesTheLimitAndRefusesDeeper) {
  struct Case {
    std::string_view key;
    // The stored text with `extra` levels inside a member no reader looks at.
    std::function<std::string(std::size_t extra)> text;
    // True when the reader took the value (false: it read the default).
    std::function<bool(store::KeyValueStore&, runtime::Scheduler&)> taken;
    std::size_t extraAtLimit;
  };
  const Case cases[] = {
      {store::keys::kLogs,
       [](std::size_t extra) { return R"([{"message":"kept","x":)" + nested(extra) + "}]"; },
       [](store::KeyValueStore& s, runtime::Scheduler&) {
         return records::StoredList(s, store::keys::kLogs).read().size() == 1;
       },
       62},
      {store::keys::kLocalAssets,
       [](std::size_t extra) {
         return R"([{"id":"a","name":"A","type":"audio","url":"/a.mp3","x":)" + nested(extra) +
                "}]";
       },
       [](store::KeyValueStore& s, runtime::Scheduler&) {
         return assets::loadLocalAssets(s).size() == 1;
       },
       62},
      {store::keys::kTtsSettings,
       [](std::size_t extra) { return R"({"customCommand":"!tts","x":)" + nested(extra) + "}"; },
       [](store::KeyValueStore& s, runtime::Scheduler&) {
         return engine::loadTtsSettings(s).customCommand == "!tts";
       },
       63},
      {store::keys::kOverlay,
       [](std::size_t extra) {
         return R"({"overlay":{"title":"Hi"},"at":5,"x":)" + nested(extra) + "}";
       },
       [](store::KeyValueStore& s, runtime::Scheduler& clock) {
         return OverlayChannel(s, clock).read().at == 5;
       },
       63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    for (std::size_t extra : {c.extraAtLimit, c.extraAtLimit + 1, std::size_t{50'000}}) {
      store::MemoryStore store;
      runtime::ManualScheduler clock;
      store.set(c.key, c.text(extra));
      EXPECT_EQ(c.taken(store, clock), extra == c.extraAtLimit) << extra << " levels inside";
    }
  }
}

}  // namespace
}  // namespace kavro::shell::app
