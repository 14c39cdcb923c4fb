/*
 * Assembles the Context the application is built from, and can build it on a thread with a chosen
 * stack size. generate_context fills AppConfig from the product constants, the settings in
 * config.cpp and the embedded assets. build_context_on_thread runs any maker through run_job on a
 * new pthread and joins that thread, so the Job on the caller's stack outlives it.
 */
#include "src/app/context.h"

#include <pthread.h>

#include <optional>

#include "platform/webview/asset_table.h"
#include "src/app/config.h"
#include "src/recorder/recordings.h"

namespace norvane::host {

std::expected<Context, std::string> generate_context(bool automation) {
  Context context;
  webview::AppConfig& config = context.config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kBundleIdentifier);
  config.windows = {main_window_config()};
  config.content_security_policy = content_security_policy();
  config.assets = &webview::embedded_assets();
  config.automation = automation;
  config.file_route = recording_file_route(config.identifier);
  context.allowed = allowed_operations();
  // Checked only after every field is filled; an empty version or identifier discards the whole
  // context.
  if (config.version.empty() || config.identifier.empty()) {
    return std::unexpected(std::string("configuration without version or identifier"));
  }
  return context;
}

namespace {

struct Job {
  const std::function<std::expected<Context, std::string>()>* make;
  std::optional<std::expected<Context, std::string>> result;
};

void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  // An exception leaving a pthread start routine would end the process, so every exception becomes
  // an error string.
  try {
    job->result = (*job->make)();
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  } catch (...) {
    job->result = std::unexpected(std::string("unknown failure"));
  }
  return nullptr;
}

}  // namespace

std::expected<Context, ContextError> build_context_on_thread(
    const std::function<std::expected<Context, std::string>()>& make, std::size_t stack_size) {
  Job job{&make, std::nullopt};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return std::unexpected(ContextError{ContextFailure::ThreadNotStarted, ""});
  }
  pthread_t thread;
  // The stack size is set first; if the size is refused, no thread is created and ThreadNotStarted
  // is returned.
  const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                       pthread_create(&thread, &attributes, &run_job, &job) == 0;
  // Destroying the attributes after create does not change the running thread, which keeps its
  // stack size.
  pthread_attr_destroy(&attributes);
  if (!started) return std::unexpected(ContextError{ContextFailure::ThreadNotStarted, ""});
  pthread_join(thread, nullptr);
  // A maker's error text is carried on as the message of CreationFailed.
  if (!job.result || !*job.result) {
    return std::unexpected(ContextError{ContextFailure::CreationFailed,
                                        job.result ? job.result->error() : std::string()});
  }
  return std::move(**job.result);
}

}  // namespace norvane::host
