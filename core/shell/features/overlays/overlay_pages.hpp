#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"
#include "core/shell/app/mirror_kit.hpp"
#include "core/shell/features/overlays/overlay_settings.hpp"

// The view models of the overlay studio, alert, goals and effects pages, built from the sync
// document and the widget token alone, so they can be checked and timed without an application.
namespace kavro::shell::app::overlays {

struct PageInputs {
  const i18n::Translator& t;
  const Json* syncDocument = nullptr;
  mirror::WidgetAccess access;
  std::string localOverlayUrl;
};

// The 15 cloud widgets of the overlay studio.
struct CloudWidget {
  std::string_view key;
  std::string_view groupKey;
  std::string_view labelKey;
  std::string_view path;
};
std::span<const CloudWidget> cloudWidgets();
const CloudWidget* findCloudWidget(std::string_view key);

// The four effect widget types and their label keys.
struct EffectWidget {
  std::string_view type;
  std::string_view labelKey;
};
std::span<const EffectWidget> effectWidgets();

// The alert kind a page starts with: "like" on alerts-likes, "follow" on alerts-followers, else
// "gift".
std::string_view initialAlertKind(std::string_view pageId);
// `event.gift`, `event.like` or `event.follow`.
std::string alertKindKey(std::string_view kind);  // the dictionary key of the label
std::string alertKindLabel(const i18n::Translator& t, std::string_view kind);
// `event.gift`, `event.follow`, `event.like` or `snapshot.giftCoins` by goal id.
std::string goalKindLabel(const i18n::Translator& t, std::string_view goalId);

// The links each page builds (empty without a token).
std::string alertLink(const mirror::WidgetAccess& access, std::string_view kind);
std::string goalLink(const mirror::WidgetAccess& access, const Goal& goal);
std::string effectLink(const mirror::WidgetAccess& access, std::string_view type);

Json overlaysPage(const PageInputs& in);
Json alertsPage(const PageInputs& in, std::string_view pageId, std::string_view selectedKind);
Json goalsPage(const PageInputs& in);
Json effectsPage(const PageInputs& in, std::string_view selectedType);

}  // namespace kavro::shell::app::overlays
