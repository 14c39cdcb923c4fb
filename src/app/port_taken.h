#pragma once

#include <cstdint>
#include <string>

namespace norvane::host {

// Said to the user when another program holds the asset server's port: the
// window then shows this instead of loading that program's pages.
std::string port_taken_message(std::uint16_t port);

// The window's document for that case: text only, no script.
std::string port_taken_page(std::uint16_t port);

}  // namespace norvane::host
