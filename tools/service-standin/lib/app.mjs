// Assembles the stand-in: contract routes (one file per resource in routes/,
// all loaded automatically), bearer-token authentication, the realtime socket
// and the test-only control routes under /__control.
import { createServer } from "node:http";
import { readdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Database, seedSettings } from "./data.mjs";
import { Readable } from "node:stream";
import { acceptsGzip, HttpError, readBody, sendJson } from "./http.mjs";
import { setPublicOrigin } from "./audio.mjs";
import { Realtime } from "./realtime.mjs";
import { Router } from "./router.mjs";
import { registerControl } from "./control.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const routesDir = join(here, "..", "routes");

export async function loadRouteFiles(api, dir = routesDir) {
  const files = (await readdir(dir)).filter((f) => f.endsWith(".mjs")).sort();
  for (const file of files) {
    const module = await import(pathToFileURL(join(dir, file)).href);
    if (typeof module.default !== "function") {
      throw new Error(
        `routes/${file} must export a default function (api) => void`,
      );
    }
    module.default(api);
  }
  return files;
}

function corsHeaders(request) {
  const origin = request.headers.origin;
  return {
    "Access-Control-Allow-Origin": origin ?? "*",
    ...(origin
      ? { "Access-Control-Allow-Credentials": "true", Vary: "Origin" }
      : {}),
    "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
    "Access-Control-Allow-Headers":
      request.headers["access-control-request-headers"] ??
      "Authorization, Content-Type, x-client-source",
    "Access-Control-Expose-Headers":
      "Content-Disposition, Content-Range, Content-Length, Accept-Ranges, file_name",
    "Access-Control-Max-Age": "600",
  };
}

export async function createStandin(options = {}) {
  const db = new Database(options.settings ?? seedSettings(options.env));
  const realtime = new Realtime(db);
  const router = new Router();
  const control = new Router();
  const state = { forced: [], requests: [], outage: false };
  // Extra socket paths (pathname → handler(request, socket, head, url)) besides /ws.
  const upgrades = new Map();

  // What a route file receives. Handlers get { params, query, body, user, headers }
  // and return a JSON-able value (200), reply(status, body), or throw HttpError.
  const api = {
    db,
    realtime,
    /** Pushes a realtime message to the users concerned by a team (or one user). */
    push: (userIds, type, payload) => realtime.push(userIds, type, payload),
    get: (pattern, handler, opts) => router.add("GET", pattern, handler, opts),
    post: (pattern, handler, opts) =>
      router.add("POST", pattern, handler, opts),
    put: (pattern, handler, opts) => router.add("PUT", pattern, handler, opts),
    patch: (pattern, handler, opts) =>
      router.add("PATCH", pattern, handler, opts),
    delete: (pattern, handler, opts) =>
      router.add("DELETE", pattern, handler, opts),
    /** A test-only route under /__control (pattern given without that prefix). */
    control: (method, pattern, handler) =>
      control.add(method, "/__control" + pattern, handler),
    /** Another socket endpoint: `match(pathname)` picks the requests it takes. */
    upgrade: (match, handler) => upgrades.set(match, handler),
  };
  await loadRouteFiles(api, options.routesDir);
  registerControl(control, { db, realtime, state });

  function takeForced(method, path) {
    const index = state.forced.findIndex(
      (f) =>
        (f.method === "*" || f.method === method) &&
        (f.path === "*" || f.path === path),
    );
    if (index === -1) return null;
    const forced = state.forced[index];
    if (forced.times !== null) {
      forced.times -= 1;
      if (forced.times <= 0) state.forced.splice(index, 1);
    }
    return forced;
  }

  async function handle(request, response) {
    const cors = corsHeaders(request);
    // A forced outage: the connection drops without an answer, preflights too.
    if (state.outage && !request.url.startsWith("/__control")) {
      request.socket.destroy();
      return;
    }
    if (request.method === "OPTIONS") {
      response.writeHead(204, cors);
      response.end();
      return;
    }
    const url = new URL(request.url, "http://localhost");
    const method = request.method.toUpperCase();
    let path = url.pathname;
    if (path === "/api" || path.startsWith("/api/"))
      path = path.slice(4) || "/";
    try {
      if (path.startsWith("/__control/") || path === "/__control") {
        if (options.control === false) throw new HttpError(404, "Not Found");
        const found = control.match(method, path);
        if (!found?.route) throw new HttpError(found ? 405 : 404, "Not Found");
        const body = await readBody(request);
        const result = await found.route.handler({
          params: found.params,
          query: url.searchParams,
          body,
        });
        return send(response, result, cors);
      }

      const found = router.match(method, path);
      const body = await readBody(request);
      state.requests.push({
        method,
        path,
        query: url.search,
        body,
        at: Date.now(),
      });
      if (state.requests.length > 500) state.requests.shift();

      const forced = takeForced(method, path);
      if (forced) return sendJson(response, forced.status, forced.body, cors);

      if (!found) throw new HttpError(404, "Not Found");
      if (found.methodNotAllowed)
        throw new HttpError(405, "Method Not Allowed");

      let user = null;
      if (found.route.options.auth !== false) {
        const header = request.headers.authorization ?? "";
        const token = header.startsWith("Bearer ") ? header.slice(7) : null;
        user = db.userForToken(token);
        if (!user) throw new HttpError(401, "Not authenticated");
      }
      const result = await found.route.handler({
        params: found.params,
        query: url.searchParams,
        body,
        user,
        headers: request.headers,
      });
      send(response, result, cors, acceptsGzip(request));
    } catch (error) {
      if (error instanceof HttpError)
        return sendJson(response, error.status, error.body, cors);
      console.error("stand-in: handler failed", error);
      sendJson(response, 500, { detail: "Internal Server Error" }, cors);
    }
  }

  const onRequest = (request, response) => {
    handle(request, response).catch((error) => {
      console.error("stand-in:", error);
      if (!response.headersSent)
        sendJson(response, 500, { detail: "Internal Server Error" });
    });
  };
  const onUpgrade = (request, socket, head) => {
    if (state.outage) {
      socket.destroy();
      return;
    }
    const url = new URL(request.url, "http://localhost");
    for (const [match, handler] of upgrades) {
      if (match(url.pathname)) return handler(request, socket, head, url);
    }
    realtime.handleUpgrade(request, socket, head);
  };
  const server = createServer(onRequest);
  server.on("upgrade", onUpgrade);
  // "localhost" may resolve to ::1 first; answer there too when the machine has it.
  let ipv6 = null;

  return {
    db,
    realtime,
    state,
    server,
    async listen(port = 8787, host = "127.0.0.1") {
      const actual = await new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, host, () => {
          server.off("error", reject);
          resolve(server.address().port);
        });
      });
      setPublicOrigin(
        process.env.STANDIN_PUBLIC_ORIGIN ??
          `http://${host === "127.0.0.1" || host === "0.0.0.0" ? "localhost" : host}:${actual}`,
      );
      if (host === "127.0.0.1") {
        const second = createServer(onRequest);
        second.on("upgrade", onUpgrade);
        await new Promise((resolve) => {
          second.once("error", () => resolve(undefined));
          second.listen(actual, "::1", () => {
            ipv6 = second;
            resolve(undefined);
          });
        });
      }
      return actual;
    },
    close() {
      realtime.close();
      const servers = [server, ...(ipv6 ? [ipv6] : [])];
      return Promise.all(
        servers.map(
          (s) =>
            new Promise((resolve) => {
              s.closeAllConnections?.();
              s.close(() => resolve(undefined));
            }),
        ),
      ).then(() => undefined);
    },
  };
}

function send(response, result, cors, gzip = false) {
  if (result && result.__stream) return result.run(response, cors);
  if (result && result.__binary) {
    response.writeHead(result.status, { ...cors, ...result.headers });
    if (Buffer.isBuffer(result.body)) return response.end(result.body);
    const stream = Readable.from(result.body);
    response.on("close", () => stream.destroy());
    return stream.pipe(response);
  }
  if (result && result.__reply)
    return sendJson(
      response,
      result.status,
      result.body,
      { ...cors, ...result.headers },
      gzip,
    );
  if (result === undefined || result === null)
    return sendJson(response, 204, null, cors);
  return sendJson(response, 200, result, cors, gzip);
}
