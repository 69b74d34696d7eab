// The working screen's language and its choice of target: Turkish and
// English texts and names, contests, categories (unsupported ones, a contest
// with nothing to choose, series), themes with their counts, the daily theme,
// and a catalogue without contests. Names carry markup throughout to show
// that they are put in as text.
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { empty, rich } = require("./support/catalogue");
const { launch, openWindow, readCards } = require("./support/browser");
const { makePhotoSet } = require("./support/photos");
const { connectAccount, removeScratch, startDesktop, startService, tempDir } = require("./support/processes");

const options = (page, sel) =>
  page.$$eval(`${sel} option`, (os) => os.map((o) => ({ value: o.value, text: o.textContent, disabled: o.disabled })));

describe("target choice", () => {
  let service, account, context, photos;
  const desktops = [];

  async function windowFor(locale, catalogueService = service, acct = account) {
    const desktop = await startDesktop({
      settings: { api_base: catalogueService.base, site_base: catalogueService.base, ...acct, locale },
      photos: [photos.camera],
    });
    desktops.push(desktop);
    const opened = await openWindow(context, desktop);
    await opened.page.locator("#files .file").first().waitFor();
    return opened;
  }

  before(async () => {
    service = await startService({ catalogue: rich, args: ["--auto-approve", "1"] });
    account = await connectAccount(service.base);
    context = await launch();
    const painter = await context.newPage();
    photos = await makePhotoSet(painter, tempDir("photos"));
    await painter.close();
  });

  after(async () => {
    await context?.close();
    for (const d of desktops) await d.stop();
    await service?.stop();
    removeScratch();
  });

  const languages = [
    {
      locale: "tr-TR",
      lang: "tr",
      texts: {
        "[data-t=targetTitle]": "Nereye yükleniyor?",
        "[data-t=photosTitle]": "Fotoğraflar",
        "[data-t=dropHint]": "Fotoğrafları buraya bırakın ya da tıklayıp seçin (JPG, PNG)",
        "label[for=categorySel]": "Kategori",
        "#uploadBtn": "Yükle",
        "#logout": "Bağlantıyı kes",
        "#summary": "1 fotoğraf",
        "#catInfo": "0/4 yüklendi",
      },
      tabs: ["Yarışma", "Günün Teması"],
      contest: "Işık <i>ve</i> Gölge 2026",
      categories: ["Baskı ✕", "Açık", "Temalı", "Seri", "Hikâye", "Yalnız Türkçe"],
      removeTip: "Kaldır",
      daily: "Bugünün teması: Gölgeler. Tek bir kare gönderebilirsiniz.",
    },
    {
      // No table of its own: English texts, English names first.
      locale: "de",
      lang: "de",
      texts: {
        "[data-t=targetTitle]": "Where is this going?",
        "[data-t=photosTitle]": "Photos",
        "[data-t=dropHint]": "Drop photos here or click to choose (JPG, PNG)",
        "label[for=categorySel]": "Category",
        "#uploadBtn": "Upload",
        "#logout": "Disconnect",
        "#summary": "1 photos",
        "#catInfo": "0/4 uploaded",
      },
      tabs: ["Contest", "Daily Theme"],
      contest: "Light <i>and</i> Shadow 2026",
      categories: ["Print ✕", "Open", "Themed", "Series", "Story", "Yalnız Türkçe"],
      removeTip: "Remove",
      daily: "Today's theme: Shadows. You can send one frame.",
    },
  ];

  for (const want of languages) {
    test(`locale ${want.locale}: language, texts and names`, async () => {
      const { page, problems } = await windowFor(want.locale);
      assert.equal(await page.evaluate(() => document.documentElement.lang), want.lang);
      for (const [sel, text] of Object.entries(want.texts)) assert.equal(await page.textContent(sel), text, sel);
      assert.deepEqual(await page.$$eval("#kindTabs .tab", (ts) => ts.map((t) => t.textContent)), want.tabs);
      assert.equal((await options(page, "#contestSel"))[0].text, want.contest);
      assert.deepEqual(
        (await options(page, "#categorySel")).map((o) => o.text),
        want.categories,
      );
      assert.equal(await page.getAttribute("#files .x", "title"), want.removeTip);
      await page.click("#kindTabs .tab:nth-child(2)");
      assert.equal(await page.textContent("#dailyInfo"), want.daily);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test("contests, categories and themes follow the catalogue", async () => {
    const { page, problems } = await windowFor("en");
    const upload = page.locator("#uploadBtn");

    // The contest list: titles with their edition, markup kept as text.
    assert.deepEqual(
      (await options(page, "#contestSel")).map((o) => o.text),
      ["Light <i>and</i> Shadow 2026", "Prints Only"],
    );
    assert.equal(await page.locator("#app i, #app b, #user b").count(), 0);
    assert.equal(await page.textContent("#user span"), "Ada <b>Bold</b> & Co");

    // The unsupported category is listed but cannot be chosen; the first
    // supported one is selected and has no themes.
    const cats = await options(page, "#categorySel");
    assert.deepEqual(
      cats.map((o) => [o.value, o.disabled]),
      [
        ["k_print", true],
        ["k_open", false],
        ["k_themes", false],
        ["k_series", false],
        ["k_story", false],
        ["k_tr_only", false],
      ],
    );
    assert.equal(await page.inputValue("#categorySel"), "k_open");
    assert.equal(await page.isVisible("#themeWrap"), false);
    assert.equal(await upload.isEnabled(), true);

    // A category with themes lists them with their own counts.
    await page.selectOption("#categorySel", "k_themes");
    assert.equal(await page.isVisible("#themeWrap"), true);
    assert.deepEqual(
      (await options(page, "#themeSel")).map((o) => [o.value, o.text]),
      [
        ["th_water", "Water · 0/2 uploaded"],
        ["th_city", "City · 0/1 uploaded"],
      ],
    );
    assert.equal(await page.textContent("#catInfo"), "0/3 uploaded");

    // A series category says so and asks no title, although it requires one.
    await page.selectOption("#categorySel", "k_series");
    assert.equal(
      await page.textContent("#catInfo"),
      "0/6 uploaded · Series category: all selected frames become one series.",
    );
    assert.equal(await page.isVisible("#themeWrap"), false);
    assert.equal((await readCards(page))[0].titleField, false);

    // A contest whose categories are all unsupported: nothing selected, no
    // note, uploading blocked.
    await page.selectOption("#contestSel", "c_prints");
    assert.deepEqual(
      (await options(page, "#categorySel")).map((o) => [o.text, o.disabled]),
      [
        ["Large ✕", true],
        ["Small ✕", true],
      ],
    );
    assert.equal(await page.$eval("#categorySel", (s) => s.selectedIndex), -1);
    assert.equal(await page.textContent("#catInfo"), "");
    assert.equal(await upload.isDisabled(), true);

    // Back to the first contest: the category starts again at the first supported one.
    await page.selectOption("#contestSel", "c_main");
    assert.equal(await page.inputValue("#categorySel"), "k_open");
    assert.equal(await page.isVisible("#themeWrap"), false);
    assert.equal(await upload.isEnabled(), true);

    // The daily theme has a tab of its own.
    await page.click("#kindTabs .tab:nth-child(2)");
    assert.deepEqual(await page.$$eval("#kindTabs .tab", (ts) => ts.map((t) => t.className)), ["tab", "tab on"]);
    assert.equal(await page.isVisible("#contestPick"), false);
    assert.equal(await page.isVisible("#dailyPick"), true);
    assert.equal(await upload.isEnabled(), true);
    await page.click("#kindTabs .tab:nth-child(1)");
    assert.equal(await page.isVisible("#contestPick"), true);

    assert.deepEqual(problems, []);
    await page.close();
  });

  test("no contests at all", async () => {
    const bare = await startService({ catalogue: empty, args: ["--auto-approve", "1"] });
    try {
      const { page, problems } = await windowFor("en", bare, await connectAccount(bare.base));
      assert.deepEqual(await options(page, "#contestSel"), [
        { value: "", text: "No contest is accepting uploads right now.", disabled: false },
      ]);
      assert.deepEqual(await options(page, "#categorySel"), []);
      assert.equal(await page.textContent("#catInfo"), "");
      assert.equal(await page.isVisible("#themeWrap"), false);
      // Without a daily theme there is only the contest tab.
      assert.deepEqual(await page.$$eval("#kindTabs .tab", (ts) => ts.map((t) => t.textContent)), ["Contest"]);
      assert.equal(await page.textContent("#summary"), "1 photos");
      assert.equal(await page.isDisabled("#uploadBtn"), true);
      assert.deepEqual(problems, []);
      await page.close();
    } finally {
      await desktops.pop().stop();
      await bare.stop();
    }
  });

  test("a catalogue that cannot be fetched at start replaces the page by the error", async () => {
    const failing = await startService({
      catalogue: rich,
      args: ["--auto-approve", "1", "--fault", "route=/api/v1/connect/targets,kind=status,status=503,code=maintenance,message=Back <soon>"],
    });
    const desktop = await startDesktop({
      settings: { api_base: failing.base, site_base: failing.base, ...(await connectAccount(failing.base)), locale: "en" },
    });
    desktops.push(desktop);
    try {
      const { page } = await openWindow(context, desktop);
      await page.locator("body > p.err").waitFor();
      assert.deepEqual(
        await page.$eval("body", (b) => [...b.children].map((c) => [c.tagName, c.className, c.textContent])),
        [["P", "err", "Back <soon>"]],
      );
      await page.close();
    } finally {
      await desktops.pop().stop();
      await failing.stop();
    }
  });
});
