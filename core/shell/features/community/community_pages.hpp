#pragma once

#include <string>
#include <vector>

#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/time.hpp"
#include "core/i18n/localisation.hpp"
#include "core/shell/app/mirror_kit.hpp"
#include "core/shell/features/community/community_records.hpp"

// The view models of the rankings, supporters, analytics, comments, bot replies and loyalty
// pages, built from the sync document, the merged live sessions and the widget token alone, so
// they can be checked and timed without an application.
namespace kavro::shell::app::community {

struct PageInputs {
  const i18n::Translator& t;
  const Json* syncDocument = nullptr;
  mirror::WidgetAccess access;
  const Json& sessions;  // the merged live session list
  common::EpochMs now = 0;
  // The metrics ("supporters", "all") whose reset is waiting for the service.
  std::vector<std::string> resetsOpen = {};
};

// The overlay message of the rankings preview and of the comments and loyalty previews.
std::string rankingPreviewMessage(const i18n::Translator& t, const Json* syncDocument);
std::string commentsPreviewMessage(const Json* syncDocument);
std::string loyaltyPreviewMessage(const i18n::Translator& t, const Json* syncDocument);

Json rankingsPage(const PageInputs& in, std::string_view pageId);
Json supportersPage(const PageInputs& in, std::string_view selectedSession);
Json analyticsPage(const PageInputs& in);
// `link`: "chat" or "dock".
Json commentsPage(const PageInputs& in, std::string_view link);
Json botRepliesPage(const PageInputs& in, std::string_view testText);
// `link`: "store" or "bot".
Json loyaltyPage(const PageInputs& in, std::string_view link);

}  // namespace kavro::shell::app::community
