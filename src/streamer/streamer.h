#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/webview/app_handle.h"
#include "platform/webview/command.h"
#include "src/lib/bridge_contract.h"
#include "src/streamer/streamer_state.h"

namespace norvane::host {

inline constexpr std::string_view kLiveAudioChunkEvent = bridge::kLiveAudioChunk;

// What start_live_stream answers: the chunks' format.
struct LiveStreamInfo {
  std::uint32_t sample_rate = 16000;
  std::uint32_t channels = 1;
};
void to_json(nlohmann::json& json, const LiveStreamInfo& info);

// Starts the microphone (and, when asked, the system audio) and the mixing
// thread that emits "live-audio-chunk" through `app`. At most one at a time.
std::expected<LiveStreamInfo, std::string> start_live_stream(const webview::AppHandle& app,
                                                             StreamerState& state,
                                                             bool include_system_audio);
// Never fails once a stream was active.
std::expected<void, std::string> stop_live_stream(StreamerState& state);

// "start_live_stream", "stop_live_stream".
void add_streamer_commands(webview::CommandTable& table);

}  // namespace norvane::host
