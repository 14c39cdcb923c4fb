/*
 * Reads typed arguments out of a call's JSON object and routes each call to its handler. dispatch
 * picks the table by the shape of the name, checks dotted names against the AllowList, builds an
 * Invocation over the caller's arguments and turns any exception into an error answer. Handlers
 * then read arguments one by one through arg<T>, which shares lookup's missing-key rules and adds
 * one type check for each specialization.
 */
#include "platform/webview/command.h"

#include <exception>
#include <limits>

namespace norvane::webview {

std::string command_not_found_error(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string operation_refused_error(std::string_view operation) {
  return "operation " + std::string(operation) + " not allowed";
}

std::string missing_argument_error(std::string_view command, std::string_view key) {
  return "invalid args for command " + std::string(command) + ": missing required key " +
         std::string(key);
}

std::string argument_type_error(std::string_view command, std::string_view key,
                                std::string_view expected_type) {
  return "invalid args for command " + std::string(command) + ": key " + std::string(key) +
         " must be " + std::string(expected_type);
}

std::string unmanaged_state_error(std::string_view command, std::string_view type_name) {
  return "command " + std::string(command) +
         " needs a state that is not managed: " + std::string(type_name);
}

std::expected<const Json*, std::string> Invocation::lookup(std::string_view key) const {
  // Arguments that are not an object, such as an array, report every key as missing.
  if (!args_.is_object()) return std::unexpected(missing_argument_error(command_, key));
  auto it = args_.find(key);
  // An explicit null counts as absent, as for an optional that was never sent.
  if (it == args_.end() || it->is_null()) {
    return std::unexpected(missing_argument_error(command_, key));
  }
  return &*it;
}

template <>
std::expected<std::string, std::string> Invocation::arg<std::string>(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string())
    return std::unexpected(argument_type_error(command_, key, "a string"));
  return (*value)->get<std::string>();
}

template <>
std::expected<bool, std::string> Invocation::arg<bool>(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) {
    return std::unexpected(argument_type_error(command_, key, "a boolean"));
  }
  return (*value)->get<bool>();
}

template <>
std::expected<std::int64_t, std::string> Invocation::arg<std::int64_t>(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  const Json& v = **value;
  // Floats such as 1.0 do not count as integers here. Unsigned values above the int64 maximum,
  // such as 9223372036854775808, are refused rather than wrapped.
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(argument_type_error(command_, key, "a 64-bit integer"));
    }
    return v.get<std::int64_t>();
  }
  return std::unexpected(argument_type_error(command_, key, "an integer"));
}

template <>
std::expected<std::uint32_t, std::string> Invocation::arg<std::uint32_t>(
    std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  const Json& v = **value;
  // Only values stored as unsigned pass, which is how the JSON parser stores non-negative integer
  // literals. So -1, 2.5 and 4294967296 are all refused.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  return std::unexpected(argument_type_error(command_, key, "an unsigned 32-bit integer"));
}

template <>
std::expected<double, std::string> Invocation::arg<double>(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  // Any number is accepted, integers included, and converted to double.
  if (!(*value)->is_number())
    return std::unexpected(argument_type_error(command_, key, "a number"));
  return (*value)->get<double>();
}

template <>
std::expected<Json, std::string> Invocation::arg<Json>(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  // Any non-null value is returned as a copy, whatever its type.
  return **value;
}

CommandTable& CommandTable::add(std::string name, CommandHandler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
  return *this;
}

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> names;
  names.reserve(handlers_.size());
  // The map keeps names sorted, so the list is in lexicographic order. The views point into the
  // table's keys and stay valid only while those entries exist.
  for (const auto& [name, handler] : handlers_) names.push_back(name);
  return names;
}

const CommandHandler* CommandTable::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

void CommandTable::merge(const CommandTable& other) {
  for (const auto& [name, handler] : other.handlers_) handlers_.insert_or_assign(name, handler);
}

bool AllowList::allows(std::string_view operation) const {
  for (const std::string& pattern : patterns_) {
    if (pattern == operation) return true;
    // A trailing ".*" matches by a prefix that includes the dot: "opener.*" allows "opener.open"
    // and "opener.a.b", but neither "opener." nor "opener".
    if (pattern.size() >= 2 && pattern.ends_with(".*")) {
      std::string_view prefix(pattern.data(), pattern.size() - 1);  // keeps the dot
      if (operation.size() > prefix.size() && operation.starts_with(prefix)) return true;
    }
  }
  return false;
}

CommandResult dispatch(const CommandTable& commands, const CommandTable& operations,
                       const AllowList& allowed, std::string_view name, const Json& args,
                       const AppHandle& app) {
  const CommandHandler* handler = nullptr;
  // Plain names go to the command table without any allow-list check. Dotted names are checked
  // before lookup, so a refused name reports "not allowed" even when no such operation exists.
  if (name.find('.') == std::string_view::npos) {
    handler = commands.find(name);
  } else {
    if (!allowed.allows(name)) return std::unexpected(operation_refused_error(name));
    handler = operations.find(name);
  }
  if (handler == nullptr) return std::unexpected(command_not_found_error(name));

  // A handler must not keep the invocation beyond its call, since it holds a view of name and a
  // reference to args.
  const Invocation invocation(name, args, app);
  try {
    return (*handler)(invocation);
  } catch (const std::exception& e) {
    return std::unexpected("command " + std::string(name) + " failed: " + e.what());
  } catch (...) {
    return std::unexpected("command " + std::string(name) + " failed");
  }
}

}  // namespace norvane::webview
