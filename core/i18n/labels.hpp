#pragma once

#include <string>
#include <string_view>

#include "core/i18n/localisation.hpp"

// Display texts for program values (statuses, kinds, widget keys) and for the fixed English
// sentences of the engine and the OBS client. "As is" below means the value itself.
namespace kavro::i18n {

// Label of a section, widget, style or source key: `access.<key>` when the dictionary has it,
// else a fixed English label for the well-known widget keys, else the key's words
// ("widget.obs-scene" gives "Widget OBS Scene"). Without a translator the first step is skipped.
std::string sectionLabel(std::string_view key);
std::string sectionLabel(const Translator& translator, std::string_view key);

// `runtime.<status>` when present, else as is.
std::string runtimeStatusLabel(const Translator& translator, std::string_view status);
// `capture.status.<status>` when present, else as is.
std::string captureStatusLabel(const Translator& translator, std::string_view status);
// `sync.status.<status>` when present, else as is.
std::string liveSessionStatusLabel(const Translator& translator, std::string_view status);
// `release.status.<status>` when present, else as is.
std::string releaseStatusLabel(const Translator& translator, std::string_view status);
// `engine.<word>` when present, else as is.
std::string engineWordLabel(const Translator& translator, std::string_view word);
// `tiktok.state.<state>`; `tiktok.state.unknown` for an empty state.
std::string tiktokStateLabel(const Translator& translator, std::string_view state);
// `rankings.metric.<metric>`.
std::string rankingMetricLabel(const Translator& translator, std::string_view metric);
// `obs.result.<result>`.
std::string obsResultLabel(const Translator& translator, std::string_view result);
// The desktop sync state: "online", "syncing", "offline"; anything else as is.
std::string syncStateLabel(const Translator& translator, std::string_view state);
// The live network state: "online", "connecting", "offline"; anything else as is.
std::string liveNetworkLabel(const Translator& translator, std::string_view state);
// A capability name of the sync document; unknown ones with "_" shown as spaces.
std::string capabilityLabel(const Translator& translator, std::string_view capability);
// `event.<kind>` when present, else the section label of the kind.
std::string eventKindLabel(const Translator& translator, std::string_view kind);

// A rule filter value (a trigger or an output): "all", `trigger.<value>`, `output.<value>`, else
// the camel-case words of the value ("topFanEmote" gives "Top Fan Emote"). Without a translator
// only the last step applies.
std::string ruleFilterLabel(std::string_view value);
std::string ruleFilterLabel(const Translator& translator, std::string_view value);
// `engine.output.<output>` when present, else the rule filter label.
std::string ruleOutputLabel(const Translator& translator, std::string_view output);

// Adds an event kind's label as the value of "{name}": by its key when the dictionary has one,
// so that the text follows a language switch.
void addEventKind(LocalText& text, const Translator& translator, std::string_view name,
                  std::string_view kind);

// The live input's status line: the poller's own sentences translated, "<kind> from <who>" (its
// last event, when `kind` and `who` are the event's) with the kind's label and the name isolated;
// anything else (the service's own words) as it is.
std::string liveInputStatusText(const Translator& translator, std::string_view text,
                                std::string_view kind = {}, std::string_view who = {});
// Where mirrored settings came from (a settings `source`; empty when absent).
std::string settingsSourceLabel(const Translator& translator, std::string_view source);
// The OBS connection pill from the client's `connected` and `connecting` flags.
std::string obsConnectionLabel(const Translator& translator, bool connected, bool connecting);

// The engine's last decision for display: a known sentence (whole-sentence match) becomes its
// dictionary text, any other sentence is returned unchanged.
std::string translateEngineMessage(const Translator& translator, std::string_view sentence);

// The OBS client's status message for display, given the page's current scene and source
// settings; a message about other names, like any unknown message, is returned unchanged.
std::string translateObsMessage(const Translator& translator, std::string_view message,
                                std::string_view scene, std::string_view source);

}  // namespace kavro::i18n
