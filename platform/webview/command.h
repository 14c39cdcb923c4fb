#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/webview/app_handle.h"

namespace norvane::webview {

using Json = nlohmann::json;

// A command answers exactly once: a JSON result or a plain error string.
using CommandResult = std::expected<Json, std::string>;

// The framework's own error texts (the product's texts are the commands' own).
std::string command_not_found_error(std::string_view command);
std::string operation_refused_error(std::string_view operation);
std::string missing_argument_error(std::string_view command, std::string_view key);
std::string argument_type_error(std::string_view command, std::string_view key,
                                std::string_view expected_type);
std::string unmanaged_state_error(std::string_view command, std::string_view type_name);

// One call as the handler sees it: the command name, its argument object and the
// application handle. Arguments are read one by one, in the order of the
// command's parameters, so the first bad key is the one reported.
class Invocation {
 public:
  Invocation(std::string_view command, const Json& args, AppHandle app)
      : command_(command), args_(args), app_(std::move(app)) {}

  std::string_view command() const { return command_; }
  const Json& args() const { return args_; }
  const AppHandle& app() const { return app_; }

  template <class T>
  std::expected<T, std::string> arg(std::string_view key) const;

  // The managed state of type T, or the framework's error when none is registered.
  template <class T>
  std::expected<T*, std::string> state() const {
    T* found = app_.state<T>();
    if (found == nullptr) return std::unexpected(unmanaged_state_error(command_, typeid(T).name()));
    return found;
  }

 private:
  std::expected<const Json*, std::string> lookup(std::string_view key) const;

  std::string_view command_;
  const Json& args_;
  AppHandle app_;
};

template <>
std::expected<std::string, std::string> Invocation::arg<std::string>(std::string_view key) const;
template <>
std::expected<bool, std::string> Invocation::arg<bool>(std::string_view key) const;
template <>
std::expected<std::int64_t, std::string> Invocation::arg<std::int64_t>(std::string_view key) const;
template <>
std::expected<std::uint32_t, std::string> Invocation::arg<std::uint32_t>(
    std::string_view key) const;
template <>
std::expected<double, std::string> Invocation::arg<double>(std::string_view key) const;
template <>
std::expected<Json, std::string> Invocation::arg<Json>(std::string_view key) const;

using CommandHandler = std::function<CommandResult(const Invocation&)>;

// Named handlers. Product commands use plain names ("read_recordings_index");
// platform-service operations use dotted names ("opener.open") and are further
// filtered by the access-control allow-list.
class CommandTable {
 public:
  // Adds or replaces the handler of `name`.
  CommandTable& add(std::string name, CommandHandler handler);
  const CommandHandler* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Every name, in order.
  std::vector<std::string_view> names() const;
  // Copies every entry of `other` in, replacing same names.
  void merge(const CommandTable& other);

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Operation names the front end may call: exact names, or "service.*" for every
// operation of one service.
class AllowList {
 public:
  AllowList() = default;
  AllowList(std::initializer_list<std::string> patterns) : patterns_(patterns) {}
  void add(std::string pattern) { patterns_.push_back(std::move(pattern)); }
  bool allows(std::string_view operation) const;

 private:
  std::vector<std::string> patterns_;
};

// Runs one call: commands first, then allowed service operations. Exceptions
// thrown by a body become an error answer so that every call is answered.
CommandResult dispatch(const CommandTable& commands, const CommandTable& operations,
                       const AllowList& allowed, std::string_view name, const Json& args,
                       const AppHandle& app);

}  // namespace norvane::webview
