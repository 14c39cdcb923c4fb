// A signed-out reader in Debian's Chromium: opens a public transcript link
// and prints, as one JSON line, what the page shows. Driven by the desktop
// end-to-end tests, which have no Chromium driver of their own.
//   node public_reader.mjs <link> <service origin> <evidence folder>
// The front end's playwright-core drives the browser; with no answer in
// time, the page's screenshot and console lines go to the evidence folder.
import { mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const [link, service, evidence] = process.argv.slice(2);
const source =
  process.env.NORVANE_SOURCE_DIR ??
  resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const { chromium } = createRequire(join(source, "front", "package.json"))(
  "playwright-core",
);

const browser = await chromium.launch({
  executablePath: process.env.NORVANE_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  chromiumSandbox: false,
  args: ["--no-first-run", "--disable-gpu", "--disable-background-networking"],
});
const lines = [];
let page;
try {
  // The public web site is configured for the service it reads from.
  const context = await browser.newContext();
  await context.addInitScript((api) => {
    window.__NORVANE_SETTINGS__ = {
      apiBaseUrl: api,
      realtimeBaseUrl: api.replace(/^http/, "ws"),
    };
  }, service);
  page = await context.newPage();
  page.on("console", (m) => lines.push(`console.${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => lines.push(`page error: ${e.message}`));
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(link);
  await page
    .getByTestId("transcript-body")
    .locator("[data-sentence-id]")
    .first()
    .waitFor({ timeout: 30000 });
  const shown = await page.evaluate(() => ({
    url: location.href,
    signedIn: localStorage.getItem("authToken") !== null,
    title:
      document.querySelector("[aria-label='Nom de la transcription']")?.value ??
      null,
    speakers: [
      ...new Set(
        [...document.querySelectorAll(".speaker-chip")].map((e) =>
          "value" in e ? e.value : e.textContent.trim(),
        ),
      ),
    ],
    sentences: [...document.querySelectorAll("[data-sentence-id]")].map((e) =>
      e.textContent.trim(),
    ),
  }));
  process.stdout.write(JSON.stringify(shown) + "\n");
} catch (error) {
  mkdirSync(evidence, { recursive: true });
  if (page) {
    await page
      .screenshot({ path: join(evidence, "public-reader.png") })
      .catch(() => {});
  }
  lines.push(`reader failed: ${error.message}`);
  writeFileSync(join(evidence, "public-reader.log"), lines.join("\n") + "\n");
  process.stdout.write(JSON.stringify({ error: error.message }) + "\n");
  process.exitCode = 1;
} finally {
  await browser.close();
}
