#pragma once

namespace norvane::host {

// What a running live stream owns (sources, mixing thread, stop flag). The
// streamer defines its members; the managed state only holds one.
struct ActiveStream {};

}  // namespace norvane::host
