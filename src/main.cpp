#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "src/lib/run.h"
#include "src/recorder/record_command.h"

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
  return host::run(argc, argv);
}
