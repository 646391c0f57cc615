#pragma once

#include <array>
#include <string_view>

namespace kavro::store::keys {

// Every persisted item has exactly one key; the values are written as the owning feature says
// (JSON text or plain text).
inline constexpr std::string_view kServer = "seltavo.desktop.server.v1";
inline constexpr std::string_view kSession = "seltavo.desktop.session.v1";
inline constexpr std::string_view kDevice = "seltavo.desktop.device.v1";
inline constexpr std::string_view kActionsConfig = "seltavo.desktop.actionsConfig.v1";
inline constexpr std::string_view kActiveScreen = "seltavo.desktop.activeScreen.v1";
inline constexpr std::string_view kLocalActionsPaused = "seltavo.desktop.localActionsPaused.v1";
inline constexpr std::string_view kTtsSettings = "seltavo.desktop.ttsSettings.v1";
inline constexpr std::string_view kOverlay = "seltavo.desktop.overlay.v1";
inline constexpr std::string_view kLocalAssets = "seltavo.desktop.localAssets.v1";
inline constexpr std::string_view kObsUrl = "seltavo.obs.url";
inline constexpr std::string_view kObsScene = "seltavo.obs.scene";
inline constexpr std::string_view kObsSource = "seltavo.obs.source";
inline constexpr std::string_view kLogs = "seltavo.desktop.logs.v1";
inline constexpr std::string_view kLiveSessions = "seltavo.desktop.liveSessions.v1";
inline constexpr std::string_view kActiveLiveSession = "seltavo.desktop.liveSession.active.v1";
// The active session's record as of its last event: written on every event instead of the whole
// archive, and folded back into the archive at the next start.
inline constexpr std::string_view kActiveLiveSessionRecord =
    "seltavo.desktop.liveSession.activeRecord.v1";
inline constexpr std::string_view kLocale = "seltavo-locale";
// The digits of the Arabic interface: "region" (absent), "western" or "arabic".
inline constexpr std::string_view kDigits = "kavro.desktop.digits.v1";
inline constexpr std::string_view kKeyboardTestKey = "seltavo.desktop.keyboardTestKey.v1";
// "true" when key presses go as hardware scan codes (for games).
inline constexpr std::string_view kKeyboardScanCodes = "kavro.desktop.keyboardScanCodes.v1";
// The overlay page's per-install key (hex): in its address, so that only OBS's page gets sound.
inline constexpr std::string_view kOverlayPageKey = "kavro.desktop.overlayPageKey.v1";

inline constexpr std::array<std::string_view, 21> kAll = {kServer,
                                                          kSession,
                                                          kDevice,
                                                          kActionsConfig,
                                                          kActiveScreen,
                                                          kLocalActionsPaused,
                                                          kTtsSettings,
                                                          kOverlay,
                                                          kLocalAssets,
                                                          kObsUrl,
                                                          kObsScene,
                                                          kObsSource,
                                                          kLogs,
                                                          kLiveSessions,
                                                          kActiveLiveSession,
                                                          kLocale,
                                                          kKeyboardTestKey,
                                                          kActiveLiveSessionRecord,
                                                          kKeyboardScanCodes,
                                                          kOverlayPageKey,
                                                          kDigits};

}  // namespace kavro::store::keys
