// Debian's chromium, headless, driven by playwright-core. Nothing here
// downloads a browser.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { artifactsDir, tempDir } = require("./processes");

const WIDE = { width: 1180, height: 900 };
const NARROW = { width: 560, height: 900 };

async function launch() {
  const context = await chromium.launchPersistentContext(tempDir("profile"), {
    executablePath: process.env.VELQUOR_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    viewport: WIDE,
    args: [
      "--no-sandbox",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  return context;
}

// Opens the window's page and waits until the script has decided which
// screen to show. Script errors and refused loads are collected so a test
// can insist there were none.
async function openWindow(context, desktop) {
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`script error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console: ${m.text()} (${m.location().url})`);
  });
  page.on("requestfailed", (r) => {
    // A picture abandoned because its card was rebuilt is not a fault.
    if (r.failure()?.errorText !== "net::ERR_ABORTED") problems.push(`request failed: ${r.url()}`);
  });
  await page.goto(desktop.url);
  await page.waitForFunction(
    () =>
      document.body.classList.contains("welcome") ||
      document.getElementById("app")?.classList.contains("hidden") === false ||
      document.querySelector("body > p.err") !== null,
  );
  return { page, problems };
}

async function shoot(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  for (const [label, size] of [
    ["1180", WIDE],
    ["560", NARROW],
  ]) {
    await page.setViewportSize(size);
    // Let layout-dependent transitions settle before the picture.
    await page.waitForTimeout(350);
    await page.screenshot({ path: path.join(artifactsDir, `${name}-${label}.png`), fullPage: true });
  }
  await page.setViewportSize(WIDE);
}

module.exports = { launch, openWindow, shoot, WIDE, NARROW };

// What each photo card shows, read the way a person sees it.
function readCards(page) {
  return page.$$eval("#files .file", (cards) =>
    cards.map((c) => {
      const body = c.querySelector(".body");
      const img = c.firstElementChild.tagName === "IMG" ? c.firstElementChild : null;
      return {
        id: c.dataset.id,
        name: body.querySelector(".name").textContent,
        tooltip: body.querySelector(".name").title,
        facts: body.children[2].textContent,
        flags: [...body.children[3].children].map((s) => ({ cls: s.className, text: s.textContent })),
        preview: img ? { src: img.getAttribute("src"), loaded: img.complete && img.naturalWidth > 0 } : null,
        titleField: !!body.querySelector("input[data-title]"),
        descField: !!body.querySelector("textarea[data-desc]"),
        stage: body.querySelector(".stage").textContent,
        bar: body.querySelector(".bar > div").style.width,
      };
    }),
  );
}

// Polls `check` until it returns something truthy, then returns that.
async function until(check, { timeout = 15000, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

module.exports.readCards = readCards;
module.exports.until = until;
