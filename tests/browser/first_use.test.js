// The first start as a person lives it: the welcome screen, Connect, the code
// approved on the service's own page in a second browser page, and the
// working screen that follows; then Disconnect back to the welcome screen.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const { after, before, describe, test } = require("node:test");
const { rich } = require("./support/catalogue");
const { launch, openWindow, shoot, until } = require("./support/browser");
const { makeRecorder, removeScratch, startDesktop, startService } = require("./support/processes");

describe("first use", () => {
  let service, desktop, context, recorder;

  before(async () => {
    // No auto-approval: only the click on the approval page links the computer.
    service = await startService({ catalogue: rich, args: ["--interval", "1"] });
    recorder = makeRecorder();
    desktop = await startDesktop({
      settings: { api_base: service.base, site_base: service.base, locale: "en" },
      browser: recorder.prog,
    });
    context = await launch();
  });

  after(async () => {
    await context?.close();
    await desktop?.stop();
    await service?.stop();
    removeScratch();
  });

  test("connect, approve the code on the service's page, work, disconnect", async () => {
    const { page, problems } = await openWindow(context, desktop);
    const text = (sel) => page.textContent(sel);

    // The welcome screen: centred card, no header, the three steps.
    assert.equal(await page.evaluate(() => document.body.className), "welcome");
    assert.equal(await page.isVisible("header"), false);
    assert.equal(await page.isVisible("#app"), false);
    assert.equal(await text("#connectCard h2"), "Connect this computer");
    assert.equal(await text("#connectBtn"), "Connect");
    assert.equal(await text("[data-t=step2]"), "Approve it at velquor.app/connect or in the Velquor mobile app.");
    assert.equal(await page.isVisible("#connectPending"), false);
    // The fonts and the logo come from the window service itself.
    const faces = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.status}`);
    });
    assert.deepEqual(faces, ["Cormorant Garamond 400 700 loaded", "Jost 400 loaded", "Jost 600 loaded"]);
    assert.equal(await page.$eval("#connectCard img", (i) => `${i.naturalWidth}x${i.naturalHeight}`), "192x192");
    await shoot(page, "welcome");

    // Connect: the code appears and the button cannot start a second attempt.
    await page.click("#connectBtn");
    await page.locator("#connectPending").waitFor();
    const code = await text("#userCode");
    assert.match(code, /^[BCDFGHJKLMNPQRSTVWXZ]{8}$/);
    assert.equal(await page.isVisible("#connectIdle"), false);
    assert.equal(await page.isDisabled("#connectBtn"), true);
    assert.equal(await text("#connectStatus"), "Waiting for approval…");
    await shoot(page, "code");

    // "Open in browser" hands the service's approval address to the system's browser.
    await page.click("#openVerify");
    await until(() => recorder.opened().includes(`${service.base}/connect`), { what: "the approval page to be opened" });

    // "Copy code" puts the code on the clipboard and says so.
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: desktop.origin });
    await page.click("#copyCode");
    await until(async () => (await text("#copyCode")) === "Copied", { what: "the copied note" });
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), code);

    // The person approves the code on the service's page in another page.
    const approval = await context.newPage();
    await approval.goto(`${service.base}/connect`);
    await approval.locator("tr", { hasText: code }).getByRole("button", { name: "Approve" }).click();
    await approval.waitForURL(/result=approved/);
    await approval.close();

    // The window notices on its next poll and shows the working screen.
    await page.locator("#app").waitFor({ state: "visible", timeout: 20000 });
    assert.equal(await page.evaluate(() => document.body.classList.contains("welcome")), false);
    assert.equal(await page.isVisible("header"), true);
    assert.equal(await page.isVisible("#connectCard"), false);
    assert.equal(await text("#user span"), "Ada <b>Bold</b> & Co");
    assert.equal(await text("#logout"), "Disconnect");
    assert.equal(await page.locator("#user b").count(), 0);
    await page.locator("#contestSel option").first().waitFor({ state: "attached" });
    assert.equal(await text("#contestSel option"), "Light <i>and</i> Shadow 2026");
    const saved = JSON.parse(fs.readFileSync(desktop.settingsPath, "utf8"));
    assert.match(saved.token, /.+/);

    // Disconnect forgets the account and reloads into the welcome screen.
    await page.click("#logout");
    await page.waitForFunction(() => document.body.classList.contains("welcome"));
    assert.equal(await page.isVisible("#connectIdle"), true);
    assert.equal(await page.isDisabled("#connectBtn"), false);
    assert.equal(JSON.parse(fs.readFileSync(desktop.settingsPath, "utf8")).token ?? "", "");

    assert.deepEqual(problems, []);
  });

  test("a connect request the service refuses is shown in an alert, and Connect works again", async () => {
    await service.addFault({
      route: "/api/v1/connect/device",
      method: "POST",
      kind: "status",
      status: 503,
      code: "maintenance",
      message: "Back soon",
      times: 1,
    });
    const window = await startDesktop({ settings: { api_base: service.base, site_base: service.base, locale: "en" } });
    try {
      const { page, problems } = await openWindow(context, window);
      const alerts = [];
      page.on("dialog", async (d) => {
        alerts.push(`${d.type()}: ${d.message()}`);
        await d.dismiss();
      });
      await page.click("#connectBtn");
      await until(() => alerts.length === 1, { what: "the alert" });
      assert.deepEqual(alerts, ["alert: Back soon"]);
      // Nothing else changed: still idle, and the button is back.
      await page.waitForFunction(() => !document.getElementById("connectBtn").disabled);
      assert.equal(await page.isVisible("#connectIdle"), true);
      assert.equal(await page.isVisible("#connectPending"), false);
      // The fault was for one call: the next click gets a code.
      await page.click("#connectBtn");
      await page.locator("#connectPending").waitFor();
      assert.match(await page.textContent("#userCode"), /^[BCDFGHJKLMNPQRSTVWXZ]{8}$/);
      assert.equal(alerts.length, 1);
      // The refused call is the only one the browser reports.
      assert.deepEqual(problems.filter((p) => !p.includes("/api/connect")), []);
      await page.close();
    } finally {
      await window.stop();
    }
  });

  test("the keep-alive asks for the state every 20 seconds", async () => {
    const timed = await launch();
    try {
      // The page's timers run on a clock the test moves.
      await timed.clock.install();
      const { page } = await openWindow(timed, desktop);
      const calls = [];
      page.on("request", (r) => {
        if (new URL(r.url()).pathname === "/api/state") calls.push(r.method());
      });
      await page.clock.runFor(19000);
      await page.waitForTimeout(300);
      assert.deepEqual(calls, []);
      await page.clock.runFor(1000);
      await until(() => calls.length === 1, { what: "the first keep-alive" });
      await page.clock.runFor(40000);
      await until(() => calls.length === 3, { what: "two more keep-alives" });
      await page.waitForTimeout(300);
      assert.deepEqual(calls, ["GET", "GET", "GET"]);
    } finally {
      await timed.close();
    }
  });

  test("a code that expires unapproved is reported in place of the waiting text", async () => {
    const expiring = await startService({ catalogue: rich, args: ["--code-ttl", "0", "--interval", "1"] });
    const window = await startDesktop({ settings: { api_base: expiring.base, site_base: expiring.base, locale: "en" } });
    try {
      const { page, problems } = await openWindow(context, window);
      await page.click("#connectBtn");
      await page.locator("#connectStatus.err").waitFor({ timeout: 20000 });
      assert.equal(await page.getAttribute("#connectStatus", "class"), "err");
      assert.match(await page.textContent("#connectStatus"), /expired/);
      // No way to start again from here but a reload; the button stays off.
      assert.equal(await page.isDisabled("#connectBtn"), true);
      assert.deepEqual(problems, []);
      await page.close();
    } finally {
      await window.stop();
      await expiring.stop();
    }
  });
});
