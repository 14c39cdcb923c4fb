// Interface of the audio processors a pipeline runs on every block, on the
// capture thread, before the block goes to the outputs. A processor reads the
// block; it cannot change what the outputs receive.
#pragma once

#include <span>
#include <string_view>

namespace norvane::engine {

class AudioProcessor {
 public:
  virtual ~AudioProcessor() = default;

  // Unique within a pipeline; used to remove the processor again.
  virtual std::string_view name() const = 0;

  // Called on the capture thread: must not lock, wait or allocate.
  virtual void process(std::span<const float> block) = 0;
};

}  // namespace norvane::engine
