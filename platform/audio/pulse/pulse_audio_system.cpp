/*
 * Answers the Linux audio layer's device queries over one sound-server connection that
 * PulseAudioSystem keeps, and makes input units, each of which owns a connection of its own. Each
 * device query takes the object's mutex, makes sure the connection is up and takes the loop lock.
 * It then sends a request whose callback fills a Query on the caller's stack and signals, while
 * Connection::wait sleeps with the lock released until the request ends. Monitor sources, which
 * record what a sink plays, are never reported as microphones.
 */
#include "platform/audio/audio_unit.h"
#include "platform/audio/pulse/pulse_connection.h"
#include "platform/audio/pulse/pulse_input_unit.h"

#include <mutex>

namespace norvane::platform::audio {
namespace pulse {
namespace {

// Device queries over one connection kept between calls and remade when the
// server went away.
class PulseAudioSystem final : public AudioSystem {
 public:
  // The server reports its default source by name, and source_by_name turns that name into an
  // index; a failed connection, a failed request or an empty name all give nullopt.
  std::optional<DeviceId> default_input_device() override {
    std::lock_guard guard(mutex_);
    if (!ensure()) return std::nullopt;
    Connection::Lock lock(connection_);
    struct Query {
      Connection* connection;
      std::string name;
    } query{&connection_, {}};
    auto on_server = [](pa_context*, const pa_server_info* info, void* p) {
      auto* q = static_cast<Query*>(p);
      if (info != nullptr && info->default_source_name != nullptr)
        q->name = info->default_source_name;
      q->connection->signal();
    };
    connection_.wait(pa_context_get_server_info(connection_.context(), on_server, &query));
    if (query.name.empty()) return std::nullopt;
    auto source = source_by_name(query.name);
    // A monitor is not a microphone.
    if (!source || source->monitor) return std::nullopt;
    return source->index;
  }

  std::expected<std::vector<DeviceId>, std::string> input_devices() override {
    std::lock_guard guard(mutex_);
    if (auto ok = ensure(); !ok) return std::unexpected(ok.error());
    Connection::Lock lock(connection_);
    struct Query {
      Connection* connection;
      std::vector<DeviceId> ids;
    } query{&connection_, {}};
    auto on_source = [](pa_context*, const pa_source_info* info, int eol, void* p) {
      auto* q = static_cast<Query*>(p);
      // Only calls before the end marker carry a source; eol is nonzero once, at the end of the
      // list or on an error, and only that call signals, so wait wakes when the whole list is in.
      if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
        q->ids.push_back(info->index);
      }
      if (eol != 0) q->connection->signal();
    };
    if (!connection_.wait(
            pa_context_get_source_info_list(connection_.context(), on_source, &query))) {
      return std::unexpected(connection_.last_error());
    }
    return query.ids;
  }

  std::expected<std::string, std::string> device_name(DeviceId device) override {
    std::lock_guard guard(mutex_);
    if (auto ok = ensure(); !ok) return std::unexpected(ok.error());
    Connection::Lock lock(connection_);
    struct Query {
      Connection* connection;
      bool found = false;
      std::string name;
    } query{&connection_, false, {}};
    auto on_source = [](pa_context*, const pa_source_info* info, int eol, void* p) {
      auto* q = static_cast<Query*>(p);
      if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
        q->found = true;
        q->name = info->description != nullptr ? info->description : info->name;
      }
      if (eol != 0) q->connection->signal();
    };
    connection_.wait(
        pa_context_get_source_info_by_index(connection_.context(), device, on_source, &query));
    // Not found covers an unknown index, a monitor source and a request that failed.
    if (!query.found) return std::unexpected("no input device with id " + std::to_string(device));
    return query.name;
  }

  std::expected<Component, std::string> find_component(UnitKind kind) override {
    // Any kind is accepted; the unit made from it decides what it supports.
    return Component{kind};
  }

  std::expected<std::unique_ptr<InputUnit>, std::string> new_instance(
      const Component& component) override {
    // The unit's capture runs on its own connection and loop, apart from these queries.
    return std::make_unique<PulseInputUnit>(component.kind);
  }

 private:
  struct SourceRef {
    DeviceId index;
    bool monitor;
  };

  // connect returns at once while a loop exists, so a connection whose server went away is torn
  // down first and built again from scratch.
  std::expected<void, std::string> ensure() {
    if (connection_.connected()) return {};
    connection_.disconnect();
    return connection_.connect("Norvane");
  }

  std::optional<SourceRef> source_by_name(const std::string& name) {
    struct Query {
      Connection* connection;
      std::optional<SourceRef> ref;
    } query{&connection_, std::nullopt};
    auto on_source = [](pa_context*, const pa_source_info* info, int eol, void* p) {
      auto* q = static_cast<Query*>(p);
      if (eol == 0 && info != nullptr) {
        // The monitor flag is kept so default_input_device can reject a monitor that is set as the
        // default source.
        q->ref = SourceRef{info->index, info->monitor_of_sink != PA_INVALID_INDEX};
      }
      if (eol != 0) q->connection->signal();
    };
    connection_.wait(
        pa_context_get_source_info_by_name(connection_.context(), name.c_str(), on_source, &query));
    return query.ref;
  }

  // Serializes whole queries, so ensure never tears the connection down while another caller waits
  // on it.
  std::mutex mutex_;
  Connection connection_;
};

}  // namespace
}  // namespace pulse

AudioSystem& system_audio() {
  static pulse::PulseAudioSystem system;
  return system;
}

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I24:
      return "I24";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I8:
      return "I8";
  }
  // Reached only for a value outside the enumerators.
  return "F32";
}

}  // namespace norvane::platform::audio
