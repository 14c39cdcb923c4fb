#pragma once

namespace norvane::host {

// What a running or paused recording owns (sources, writer, stop flag, clock).
// The recorder defines its members; the managed state only holds one.
struct ActiveRecording {};

}  // namespace norvane::host
