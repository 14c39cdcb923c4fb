/*
 * Implements an input unit over a sound-server record stream on the unit's own connection.
 * initialize connects, and the setters only record the device, format, delivery interval and
 * processing wishes while no stream exists. The first stream_format, make_input_buffer_list or
 * start opens the stream corked through connect_stream, which fixes all of them. On the loop
 * thread on_read takes the server's blocks, deliver gathers them into 10 ms periods in staging_,
 * and each full period runs the input callback, inside which render copies that period out. start
 * and stop uncork and cork the stream under the loop lock.
 */
#include "platform/audio/pulse/pulse_input_unit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace norvane::platform::audio::pulse {
namespace {

// Native-endian server formats; I8 is asked for as unsigned 8-bit, and a value outside the
// enumerators as float.
pa_sample_format_t to_pulse(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32:
      return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::I32:
      return PA_SAMPLE_S32NE;
    case SampleFormat::I24:
      return PA_SAMPLE_S24NE;
    case SampleFormat::I16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::I8:
      return PA_SAMPLE_U8;
  }
  return PA_SAMPLE_FLOAT32NE;
}

// Both byte orders give one format, and 24-bit samples in 32-bit containers count as I24.
SampleFormat from_pulse(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleFormat::F32;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return SampleFormat::I32;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::I24;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    default:
      return SampleFormat::I8;  // 8-bit and companded formats
  }
}

struct SourceLookup {
  Connection* connection;
  bool found = false;
  std::string name;
};

struct ModuleLookup {
  Connection* connection;
  bool found = false;
};

}  // namespace

PulseInputUnit::PulseInputUnit(UnitKind kind) : kind_(kind) {}

PulseInputUnit::~PulseInputUnit() {
  (void)uninitialize();
  // Released only after uninitialize has closed the stream and stopped the loop thread, so no
  // cycle can still call into it.
  callback_.reset();
}

Status PulseInputUnit::initialize() {
  // A second call does nothing.
  if (initialized_) return {};
  if (auto connected = connection_.connect("Norvane"); !connected) return connected;
  initialized_ = true;
  return {};
}

Status PulseInputUnit::uninitialize() {
  if (!initialized_) return {};
  {
    Connection::Lock lock(connection_);
    // Closed with the loop lock held and before disconnect, while the context the stream was made
    // on still exists.
    stream_.close();
  }
  connection_.disconnect();
  initialized_ = false;
  return {};
}

Status PulseInputUnit::enable_io(Element element, bool enabled) {
  if (element == Element::Output) {
    if (enabled) return std::unexpected(std::string("output is not supported by an input unit"));
    return {};
  }
  // The flag only gates the callback in each cycle; input is still read and staged while it is
  // false.
  input_enabled_ = enabled;
  return {};
}

Status PulseInputUnit::set_current_device(DeviceId device) {
  if (kind_ == UnitKind::VoiceProcessing) {
    return std::unexpected(std::string("the voice-processing unit always uses the default input"));
  }
  if (!initialized_) return std::unexpected(std::string("the unit is not initialized"));
  Connection::Lock lock(connection_);
  // The source name goes into the stream request, so it can change only before the stream opens.
  if (stream_.get() != nullptr) {
    return std::unexpected(std::string("the device cannot change once the stream exists"));
  }
  SourceLookup lookup{&connection_, false, {}};
  auto on_info = [](pa_context*, const pa_source_info* info, int eol, void* p) {
    auto* l = static_cast<SourceLookup*>(p);
    // Monitor sources are refused like unknown ids; the source's name, not its description, is
    // kept because the stream request names the device by it.
    if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
      l->found = true;
      l->name = info->name;
    }
    if (eol != 0) l->connection->signal();
  };
  connection_.wait(
      pa_context_get_source_info_by_index(connection_.context(), device, on_info, &lookup));
  // A failed request also ends here as not found.
  if (!lookup.found) {
    return std::unexpected("no input device with id " + std::to_string(device));
  }
  device_name_ = lookup.name;
  return {};
}

Status PulseInputUnit::set_stream_format(const StreamFormat& format) {
  if (!format.interleaved) {
    return std::unexpected(std::string("the sound server delivers interleaved samples only"));
  }
  // The rate is rounded to the nearest integer, so 44099.6 becomes 44100. Channels are clamped to
  // 255 for the 8-bit field so a count such as 256 cannot wrap to 0, while the check below still
  // sees the unclamped count.
  pa_sample_spec spec{to_pulse(format.sample_format),
                      static_cast<std::uint32_t>(format.sample_rate + 0.5),
                      static_cast<std::uint8_t>(std::min<std::uint32_t>(format.channels, 255))};
  if (format.channels == 0 || format.channels > PA_CHANNELS_MAX ||
      pa_sample_spec_valid(&spec) == 0) {
    return std::unexpected(std::string("invalid stream format"));
  }
  Connection::Lock lock(connection_);
  if (stream_.get() != nullptr) {
    return std::unexpected(std::string("the format cannot change once the stream exists"));
  }
  requested_ = spec;
  return {};
}

std::expected<StreamFormat, std::string> PulseInputUnit::stream_format() {
  // The loop thread holds the lock already in its callbacks and Hold is not meant for it, so this
  // path reads delivered_ without locking.
  if (connection_.in_loop_thread()) {
    // From the input callback: the stream exists and its format is fixed.
    if (stream_.get() == nullptr) return std::unexpected(std::string("no stream"));
    return delivered_;
  }
  if (!initialized_) return std::unexpected(std::string("the unit is not initialized"));
  Connection::Lock lock(connection_);
  // Reading the format opens the stream, which fixes the device, format and delivery interval set
  // so far; delivered_ holds what the server chose, which may differ from the request.
  if (stream_.get() == nullptr) {
    if (auto connected = connect_stream(); !connected) return std::unexpected(connected.error());
  }
  return delivered_;
}

Status PulseInputUnit::set_voice_processing_property(VoiceProcessingProperty property, Element,
                                                     std::uint32_t value) {
  if (kind_ != UnitKind::VoiceProcessing) {
    return std::unexpected(std::string("not a voice-processing unit"));
  }
  // Ducking and output muting need nothing here: the stream never asks the
  // server to cork or lower other applications' audio.
  if (property == VoiceProcessingProperty::AutomaticGainControl) agc_off_ = value == 0;
  // Only a value of 0 for automatic gain control changes anything, and only for a stream opened
  // afterwards; any other property, and the element, are accepted and ignored.
  return {};
}

Status PulseInputUnit::set_delivery_interval(std::chrono::milliseconds interval) {
  // It becomes the stream's fragment request when the stream opens.
  if (interval.count() <= 0) return std::unexpected(std::string("invalid delivery interval"));
  Connection::Lock lock(connection_);
  if (stream_.get() != nullptr) {
    return std::unexpected(
        std::string("the delivery interval cannot change once the stream exists"));
  }
  delivery_interval_ = interval;
  return {};
}

Status PulseInputUnit::set_wake_interval(std::chrono::milliseconds interval) {
  // Zero means no pacing; the connection applies the interval to a running loop at once.
  if (interval.count() < 0) return std::unexpected(std::string("invalid wake interval"));
  connection_.set_wake_interval(interval);
  return {};
}

std::expected<AudioBufferList, std::string> PulseInputUnit::make_input_buffer_list() {
  auto format = stream_format();
  if (!format) return std::unexpected(format.error());
  if (format->sample_format != SampleFormat::F32) {
    return std::unexpected(std::string("only float input is supported"));
  }
  AudioBufferList list;
  list.buffers.resize(1);
  list.buffers[0].channels = format->channels;
  // One interleaved buffer holds one period: 480 frames of stereo at 48 kHz give 960 floats, as
  // much as render ever copies.
  list.buffers[0].data.assign(std::size_t{period_frames_} * format->channels, 0.0f);
  return list;
}

Status PulseInputUnit::set_input_callback(std::unique_ptr<InputCallback> callback) {
  // Taken under the loop lock so the swap cannot happen while the loop thread runs a cycle.
  Connection::Lock lock(connection_);
  callback_ = std::move(callback);
  return {};
}

Status PulseInputUnit::connect_stream() {
  // Runs with the loop lock held, from stream_format or start.
  const bool voice = kind_ == UnitKind::VoiceProcessing;
  pa_proplist* props = pa_proplist_new();
  // No media role: the server corks or ducks other streams for "phone".
  if (voice) {
    // Asks the server to route the capture through its echo canceller, whose parameters turn both
    // gain stages off when gain control was switched off.
    pa_proplist_sets(props, PA_PROP_FILTER_WANT, "echo-cancel");
    if (agc_off_) {
      pa_proplist_sets(props, "filter.apply.echo-cancel.parameters",
                       "aec_method=webrtc aec_args=\"analog_gain_control=0 "
                       "digital_gain_control=0\"");
    }
  }
  RecordStream::Request request{"Norvane microphone", requested_};
  request.properties = props;
  request.device = device_name_.empty() ? nullptr : device_name_.c_str();
  // Opened corked, so no data arrives until start uncorks it.
  request.flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
  request.on_read = &PulseInputUnit::on_read;
  request.reader = this;
  request.fragment = delivery_interval_;
  auto opened = stream_.open(request);
  // Freed whether or not the stream opened.
  pa_proplist_free(props);
  if (!opened) return opened;

  const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_.get());
  delivered_ = StreamFormat{static_cast<double>(spec->rate), spec->channels,
                            from_pulse(spec->format), true, true};
  // A period is 10 ms of frames: 48000 Hz gives 480, 44100 Hz gives 441, and any rate under 100
  // still gets one frame.
  period_frames_ = std::max<std::uint32_t>(1, spec->rate / 100);
  staging_.assign(std::size_t{period_frames_} * spec->channels, 0.0f);
  staged_ = 0;

  if (voice) {
    ModuleLookup lookup{&connection_, false};
    auto on_module = [](pa_context*, const pa_module_info* info, int eol, void* p) {
      auto* l = static_cast<ModuleLookup*>(p);
      if (eol == 0 && info != nullptr && std::string_view(info->name) == "module-filter-apply") {
        l->found = true;
      }
      if (eol != 0) l->connection->signal();
    };
    // A failed module query counts as no module.
    connection_.wait(pa_context_get_module_info_list(connection_.context(), on_module, &lookup));
    // Servers without that module (PipeWire) cancel echo through a filter
    // source of their own, which then has to be the default input.
    if (stream_.device().find("echo-cancel") != std::string_view::npos) lookup.found = true;
    if (!lookup.found) {
      diagnostic("the sound server has no echo canceller; the microphone is captured unprocessed");
    }
    // A voice stream follows the default source each time the server reports a change.
    stream_.on_server_change(
        [this](pa_context*, const pa_server_info& info) { follow_default_source(info); });
  }
  return {};
}

void PulseInputUnit::follow_default_source(const pa_server_info& info) {
  if (info.default_source_name == nullptr) return;
  const std::string_view wanted = info.default_source_name;
  // With wanted "mic", a current source "mic" or "mic.echo-cancel" counts as the default, but
  // "mic2" does not, since the character after the prefix must be a dot.
  const std::string_view current = stream_.device();
  // An echo-cancelling filter source is named after its master source.
  const bool on_default =
      current == wanted || (current.starts_with(wanted) && current.size() > wanted.size() &&
                            current[wanted.size()] == '.');
  if (!on_default) stream_.move_to(info.default_source_name);
}

// With readable 0 there is no limit, so the loop reads until a peek finds nothing.
void PulseInputUnit::on_read(pa_stream* s, size_t readable, void* p) {
  auto* self = static_cast<PulseInputUnit*>(p);
  // Stops once what the library said is readable is taken, rather than asking
  // again for nothing: a round through the library less per 10 ms block.
  for (std::size_t unread = readable > 0 ? readable : SIZE_MAX; unread > 0;) {
    const void* data = nullptr;
    size_t bytes = 0;
    // An empty peek means nothing is buffered and is not dropped; a failed peek also ends the
    // round.
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
    // Saturating, so a fragment larger than what is left ends the loop instead of wrapping.
    unread -= std::min(unread, bytes);
    // Blocks in any format but float are dropped unread.
    if (self->delivered_.sample_format == SampleFormat::F32 && !self->staging_.empty()) {
      // count is in samples across all channels, not in frames.
      const std::size_t count = bytes / sizeof(float);
      if (data == nullptr) {
        // A hole in the capture: keep the timeline with silence.
        std::size_t left = count;
        // Silence is staged in pieces that fit, and each full period is flushed: with 960 slots,
        // 900 staged and a 200-sample hole, 60 complete the period, which runs, then 140 start the
        // next.
        while (left > 0) {
          const std::size_t take = std::min(left, self->staging_.size() - self->staged_);
          std::fill_n(self->staging_.data() + self->staged_, take, 0.0f);
          self->staged_ += take;
          left -= take;
          if (self->staged_ == self->staging_.size()) self->deliver(self->staging_.data(), 0);
        }
      } else {
        self->deliver(static_cast<const float*>(data), count);
      }
    }
    // Dropped for data and holes alike, once the samples have been copied out.
    pa_stream_drop(s);
  }
}

// Stages `count` samples and runs one callback cycle per full period. With a
// count of 0 it only flushes a full staging buffer.
void PulseInputUnit::deliver(const float* samples, std::size_t count) noexcept {
  // current_ points at the period only while the callback runs, the only time render has data;
  // staged_ is reset even when no callback runs, so a disabled input discards its periods.
  auto run_cycle = [this] {
    current_ = staging_.data();
    if (callback_ != nullptr && input_enabled_) (void)callback_->on_input(period_frames_);
    current_ = nullptr;
    staged_ = 0;
  };
  if (count == 0) {
    if (staged_ == staging_.size()) run_cycle();
    return;
  }
  // With 960 slots, 900 staged and 1000 new samples, 60 complete a cycle and the other 940 wait in
  // staging for the next block.
  while (count > 0) {
    const std::size_t take = std::min(count, staging_.size() - staged_);
    std::memcpy(staging_.data() + staged_, samples, take * sizeof(float));
    staged_ += take;
    samples += take;
    count -= take;
    if (staged_ == staging_.size()) run_cycle();
  }
}

std::int32_t PulseInputUnit::render(AudioBufferList& list, std::uint32_t frames) noexcept {
  if (current_ == nullptr) return kStatusNoData;
  const std::uint32_t channels = delivered_.channels;
  // Never more than one period, and never more than the buffer holds.
  const std::size_t available = std::size_t{std::min(frames, period_frames_)};
  // A single buffer takes the samples interleaved; a mono stream always lands here.
  if (list.buffers.size() == 1) {
    AudioBuffer& buffer = list.buffers[0];
    const std::size_t count = std::min(available * channels, buffer.data.size());
    std::memcpy(buffer.data.data(), current_, count * sizeof(float));
    buffer.byte_size = static_cast<std::uint32_t>(count * sizeof(float));
    return 0;
  }
  // One buffer per channel takes them de-interleaved: sample i of channel ch is read from i *
  // channels + ch.
  if (list.buffers.size() == channels) {
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
      AudioBuffer& buffer = list.buffers[ch];
      const std::size_t count = std::min(available, buffer.data.size());
      for (std::size_t i = 0; i < count; ++i) buffer.data[i] = current_[i * channels + ch];
      buffer.byte_size = static_cast<std::uint32_t>(count * sizeof(float));
    }
    return 0;
  }
  return kStatusBadBufferList;
}

Status PulseInputUnit::start() {
  if (!initialized_) return std::unexpected(std::string("the unit is not initialized"));
  Connection::Lock lock(connection_);
  if (stream_.get() == nullptr) {
    if (auto connected = connect_stream(); !connected) return connected;
  }
  // A partial period left from before is discarded; with the loop lock held, on_read cannot be
  // adding to it.
  staged_ = 0;
  // The cork callback signals so wait can return; a failed uncork reports the server's error.
  if (!connection_.wait(pa_stream_cork(
          stream_.get(), 0, [](pa_stream*, int, void* p) { static_cast<Connection*>(p)->signal(); },
          &connection_))) {
    return std::unexpected(connection_.last_error());
  }
  stream_.set_running(true);
  return {};
}

Status PulseInputUnit::stop() {
  if (!initialized_) return std::unexpected(std::string("the unit is not initialized"));
  Connection::Lock lock(connection_);
  if (stream_.get() == nullptr) return {};
  // Stopped even when the server is gone: it comes back corked.
  stream_.set_running(false);
  if (!connection_.wait(pa_stream_cork(
          stream_.get(), 1, [](pa_stream*, int, void* p) { static_cast<Connection*>(p)->signal(); },
          &connection_))) {
    return std::unexpected(connection_.last_error());
  }
  // A partial period is dropped so the next start begins on a fresh one.
  staged_ = 0;
  return {};
}

}  // namespace norvane::platform::audio::pulse
