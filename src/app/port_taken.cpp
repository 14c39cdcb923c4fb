/*
 * Builds the French text, and a standalone HTML page around it, shown when another program holds
 * the asset server's port.
 */
#include "src/app/port_taken.h"

namespace norvane::host {

std::string port_taken_message(std::uint16_t port) {
  return "Norvane ne peut pas s'ouvrir : le port " + std::to_string(port) +
         " de cet ordinateur est déjà utilisé par un autre programme. Fermez ce programme, puis "
         "relancez Norvane.";
}

std::string port_taken_page(std::uint16_t port) {
  // The page's own policy allows only inline styles, so nothing loads and no script runs. Only the
  // port number is inserted into the markup, as digits.
  return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\">"
         "<title>Norvane</title><style>"
         "body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
         "font-family:system-ui,sans-serif;background:#f8fafc;color:#0f172a}"
         "main{max-width:520px;padding:32px;background:#fff;border-radius:12px;"
         "box-shadow:0 4px 24px rgba(15,23,42,.08)}"
         "h1{font-size:20px;margin:0 0 12px}p{margin:0;line-height:1.5}"
         "</style></head><body><main role=\"alert\"><h1>Norvane ne peut pas s'ouvrir</h1><p>" +
         port_taken_message(port) + "</p></main></body></html>";
}

}  // namespace norvane::host
