// Uploads followed in the window: progress, the done line and its link, a
// refusal while a job runs, a job in which nothing succeeds, and the daily
// theme, after which the window offers no second daily upload.
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { rich } = require("./support/catalogue");
const { launch, openWindow, readCards, shoot, until } = require("./support/browser");
const { makePhotoSet } = require("./support/photos");
const { makeRecorder, removeScratch, startConnected, tempDir } = require("./support/processes");

const STAGES = new Set(["", "Reading", "Preparing", "Uploading", "Previews", "Confirming", "Uploaded", "Failed"]);
// Storage answers slowly enough for the progress to be seen.
const SLOW_STORAGE = { route: "/storage/*", kind: "delay", delay_ms: 700 };

describe("upload", () => {
  let world, context, page, problems, recorder;

  const doneLine = () =>
    page.$eval("#done", (d) => ({
      shown: !d.classList.contains("hidden"),
      text: d.textContent,
      cls: d.firstElementChild?.className,
    }));
  const waitDone = () =>
    page.waitForFunction(() => !document.getElementById("done").classList.contains("hidden"), null, {
      timeout: 60000,
    });
  const inits = async () =>
    (await world.service.requests())
      .filter((r) => r.path === "/api/v1/submissions/init")
      .map((r) => JSON.parse(r.body));

  before(async () => {
    context = await launch();
    const painter = await context.newPage();
    const photos = await makePhotoSet(painter, tempDir("photos"));
    await painter.close();
    recorder = makeRecorder();
    world = await startConnected({ catalogue: rich, photos: [photos.camera, photos.edited], browser: recorder.prog });
    ({ page, problems } = await openWindow(context, world.desktop));
    await until(async () => (await readCards(page)).length === 2, { what: "the staged photos" });
  });

  after(async () => {
    await context?.close();
    await world?.stop();
    removeScratch();
  });

  test("a contest upload is followed to the done line, whose link opens the contest page", async () => {
    await page.selectOption("#categorySel", "k_themes");
    await page.selectOption("#themeSel", "th_water");
    await world.service.addFault(SLOW_STORAGE);

    await page.click("#uploadBtn");
    assert.equal(await page.textContent("#uploadBtn"), "Uploading…");
    assert.equal(await page.isDisabled("#uploadBtn"), true);

    // While the job runs the cards show stages from the table and growing bars.
    const seen = new Set();
    let moving = null;
    await until(
      async () => {
        const cards = await readCards(page);
        for (const c of cards) {
          seen.add(c.stage);
          assert.ok(STAGES.has(c.stage), `unexpected stage text ${c.stage}`);
          assert.match(c.bar, /^(\d+%)?$/);
        }
        moving ??= cards.find((c) => c.stage === "Uploading" && parseInt(c.bar, 10) > 0) ? cards : null;
        return moving;
      },
      { timeout: 30000, what: "a photo in the middle of its upload" },
    );
    await shoot(page, "upload-in-progress");

    await waitDone();
    await world.service.clearFaults();
    assert.deepEqual(await doneLine(), { shown: true, text: "Done. 2/2 · Open the contest page", cls: "ok" });
    assert.ok(seen.has("Uploading"), [...seen].join(","));
    assert.equal(await page.textContent("#uploadBtn"), "Upload");
    await shoot(page, "done");

    // Both photos went to the chosen theme.
    assert.deepEqual(
      (await inits()).map((b) => [b.contest_id, b.category_id, b.theme_id]),
      [
        ["c_main", "k_themes", "th_water"],
        ["c_main", "k_themes", "th_water"],
      ],
    );

    // The catalogue was fetched again: the theme's count has moved.
    await page.selectOption("#categorySel", "k_themes");
    await until(async () => (await page.textContent("#themeSel option")) === "Water · 2/2 uploaded", {
      what: "the new theme count",
    });

    // The link asks the window service to open the contest page; the window stays.
    await page.click("#done a");
    const contestPage = `${world.service.base}/contests/light-shadow`;
    await until(() => recorder.opened().includes(contestPage), { what: "the contest page to be opened" });
    assert.equal(page.url(), world.desktop.url);
  });

  test("an upload refused while another runs says why, and the next one goes through", async () => {
    await page.selectOption("#categorySel", "k_open");
    await world.service.addFault(SLOW_STORAGE);
    await page.click("#uploadBtn");

    // Choosing another category while the job runs gives the button back;
    // a second upload then is refused by the window service.
    await page.selectOption("#categorySel", "k_series");
    assert.equal(await page.isEnabled("#uploadBtn"), true);
    await page.click("#uploadBtn");
    await until(async () => (await doneLine()).shown, { what: "the refusal" });
    assert.deepEqual(await doneLine(), { shown: true, text: "an upload is already running", cls: "err" });
    assert.equal(await page.textContent("#uploadBtn"), "Upload");
    assert.equal(await page.isEnabled("#uploadBtn"), true);
    // The browser notes the refused request in its console; that one is expected.
    const refusal = (p) => p.includes("409 (Conflict)") && p.includes("/api/upload");
    assert.equal(problems.filter(refusal).length, 1, problems.join("\n"));
    problems.splice(0, problems.length, ...problems.filter((p) => !refusal(p)));

    // The first job still ends with its own done line. The catalogue is
    // reloaded after it, which rebuilds the tabs and the lists: mark the
    // tabs of now, so the test knows when the rebuilt ones are in and its
    // next choice of category cannot be undone by the reload.
    await page.$eval("#kindTabs .tab", (tab) => (tab.dataset.before = "job"));
    await until(async () => (await doneLine()).text.startsWith("Done."), { timeout: 60000, what: "the first job" });
    assert.equal((await doneLine()).text, "Done. 2/2 · Open the contest page");
    await page.waitForFunction(() => !document.querySelector("#kindTabs .tab")?.dataset.before);
    await world.service.clearFaults();

    // Now the series upload is accepted: both photos under one series id.
    const before = (await inits()).length;
    await page.selectOption("#categorySel", "k_series");
    await page.click("#uploadBtn");
    await until(async () => (await inits()).length === before + 2, { timeout: 60000, what: "the series upload" });
    await waitDone();
    await until(async () => (await doneLine()).text === "Done. 2/2 · Open the contest page", { what: "done" });
    const series = (await inits()).slice(before);
    assert.deepEqual(
      series.map((b) => b.category_id),
      ["k_series", "k_series"],
    );
    assert.ok(series[0].series_id && series[0].series_id === series[1].series_id, JSON.stringify(series));
  });

  test("a job in which every photo fails ends in the error colour", async () => {
    await page.selectOption("#categorySel", "k_open");
    await world.service.addFault({ route: "/api/v1/submissions/init", kind: "status", status: 503, code: "maintenance", message: "Back soon" });
    await page.click("#uploadBtn");
    await until(async () => (await doneLine()).text === "Done. 0/2 · Open the contest page", {
      timeout: 60000,
      what: "the failed job",
    });
    assert.equal((await doneLine()).cls, "err");
    await world.service.clearFaults();
  });

  test("after a daily upload the window offers no second one", async () => {
    await page.click("#kindTabs .tab:nth-child(2)");
    assert.equal(await page.textContent("#dailyInfo"), "Today's theme: Shadows. You can send one frame.");
    assert.equal(await page.isEnabled("#uploadBtn"), true);
    await page.click("#uploadBtn");
    await until(async () => (await doneLine()).text.startsWith("Done. 1/"), { timeout: 60000, what: "the daily job" });
    // Only the first photo goes to the daily theme; the other stays unsent.
    assert.deepEqual(await doneLine(), { shown: true, text: "Done. 1/2 · Open the contest page", cls: "ok" });

    // The reloaded catalogue marks the day as done; the button stays disabled.
    await until(async () => (await page.textContent("#dailyInfo")) === "You already sent today's frame.", {
      what: "the daily theme marked as sent",
    });
    assert.equal(await page.getAttribute("#dailyInfo", "class"), "warn");
    assert.equal(await page.isDisabled("#uploadBtn"), true);
    assert.equal(await page.textContent("#uploadBtn"), "Upload");

    await page.click("#done a");
    await until(() => recorder.opened().includes(`${world.service.base}/daily`), { what: "the daily page" });

    assert.deepEqual(problems, []);
  });
});
