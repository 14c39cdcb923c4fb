#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/app/config.h"
#include "src/app/record_command.h"
#include "src/app/run.h"
#include "src/lib/test_hooks.h"

namespace {

// Under automation a test may point the page at its own service stand-in:
// NORVANE_TEST_PAGE_SETTINGS holds the JSON object the page reads as
// window.__NORVANE_SETTINGS__ before it loads. Anything but a JSON object is
// ignored, and the value is re-serialised so that only data reaches the page.
void add_test_page_settings(norvane::host::RunOptions& options) {
  const auto raw = norvane::host::test_setting("NORVANE_TEST_PAGE_SETTINGS", options.automation);
  if (!raw) return;
  const auto settings = nlohmann::json::parse(*raw, nullptr, false);
  if (!settings.is_object()) {
    std::cerr << "Norvane: NORVANE_TEST_PAGE_SETTINGS is not a JSON object; ignored\n";
    return;
  }
  const std::string script = "window.__NORVANE_SETTINGS__ = " + settings.dump() + ";";
  options.make_context = [script]() {
    auto context = norvane::host::generate_context(true);
    if (context) context->config.page_scripts.push_back(script);
    return context;
  };
}

}  // namespace

int main(int argc, char** argv) {
  namespace host = norvane::host;
  if (argc > 1 && std::string_view(argv[1]) == host::kRecordCommand) {
    return host::run_record_command(std::vector<std::string>(argv + 2, argv + argc), std::cout,
                                    std::cerr);
  }
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << host::usage_text();
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::cout << host::kProductName << " " << host::kVersion << "\n";
    return 0;
  }
  auto options = host::parse_run_options(argc, argv);
  add_test_page_settings(options);
  return host::run_with(std::move(options));
}
