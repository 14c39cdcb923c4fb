#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/webview/asset_table.h"
#include "platform/webview/file_route.h"
#include "platform/webview/service.h"

namespace norvane::webview {

inline constexpr std::string_view kUnableToSpawnServer = "Unable to spawn server";

// The asset answering `request_path` ("/x/y"): the exact path, else the path
// with ".html" appended, else "index.html". Null only when the table has no
// "index.html" either.
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path);

// The Cache-Control of an embedded asset. The build's hashed files (named by
// their content) never change: the web view keeps them, so the files the page
// preloads are not fetched a second time when its scripts import them.
// Everything else is checked again on every load.
std::string_view cache_control_for(const EmbeddedAsset& asset);

// HTTP/1.1 server of the embedded front end, listening on 127.0.0.1 and ::1
// only (the window's "localhost" may resolve to either).
class AssetServer {
 public:
  // Binds both loopback addresses on `port` (0: any free port, the same for
  // both) and serves from background threads. A taken port yields
  // "Unable to spawn server".
  // `files`, when given, is served beside the assets.
  static std::expected<std::unique_ptr<AssetServer>, std::string> start(
      const AssetTable& table, std::string csp, std::uint16_t port,
      std::shared_ptr<const FileRoute> files = nullptr);
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  std::uint16_t port() const;
  void stop();

  struct Impl;

 private:
  explicit AssetServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The service that starts the server when the application is built. A bind
// failure does not stop the application: the window must then show why
// instead of loading whatever answers on the port (see `serving`).
class AssetServerService final : public Service {
 public:
  explicit AssetServerService(std::uint16_t port) : port_(port) {}
  std::string_view name() const override { return "localhost"; }
  std::expected<void, std::string> init(const AppHandle& app) override;
  const AssetServer* server() const { return server_.get(); }
  std::uint16_t port() const { return port_; }
  // Whether both loopback listeners are ours; false before init.
  bool serving() const { return server_ != nullptr; }
  // Why the server did not start ("Unable to spawn server"), or "".
  const std::string& failure() const { return failure_; }

 private:
  std::uint16_t port_;
  std::unique_ptr<AssetServer> server_;
  std::string failure_;
};

}  // namespace norvane::webview
