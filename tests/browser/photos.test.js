// Photos in the window: chosen through the file chooser and dropped on the
// zone, listed with previews, sizes, camera and editing notes, an unusable
// file in the error colour, removal, and the required title and description
// that keep an upload from starting.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const { after, before, describe, test } = require("node:test");
const { rich } = require("./support/catalogue");
const { launch, openWindow, readCards, shoot, until } = require("./support/browser");
const { makePhotoSet, paintJPEG, withExif } = require("./support/photos");
const { removeScratch, startConnected, tempDir } = require("./support/processes");

const mb = (file) => (fs.statSync(file).size / 1048576).toFixed(1);

describe("photos", () => {
  let world, context, page, problems, photos;
  const dialogs = [];

  before(async () => {
    world = await startConnected({ catalogue: rich });
    context = await launch();
    ({ page, problems } = await openWindow(context, world.desktop));
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      d.dismiss();
    });
    photos = await makePhotoSet(page, tempDir("photos"));
  });

  after(async () => {
    await context?.close();
    await world?.stop();
    removeScratch();
  });

  test("photos chosen through the file chooser are listed with what is known of them", async () => {
    assert.equal(await page.textContent("#summary"), "");
    assert.equal(await page.isDisabled("#uploadBtn"), true);

    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#drop")]);
    assert.equal(chooser.isMultiple(), true);
    await chooser.setFiles([photos.camera, photos.plain, photos.edited, photos.notes]);
    await until(async () => (await readCards(page)).length === 4, { what: "four cards" });
    await page.waitForFunction(() => [...document.querySelectorAll("#files img")].every((i) => i.complete));

    const cards = await readCards(page);
    const expected = [
      { file: photos.camera, name: "harbour.jpg", facts: `640×480 · ${mb(photos.camera)} MB · Velq <b>X100</b>`, flags: [] },
      { file: photos.plain, name: "no-camera.jpg", facts: `640×480 · ${mb(photos.plain)} MB`, flags: [{ cls: "warn", text: "No EXIF" }] },
      {
        file: photos.edited,
        name: "edited.jpg",
        facts: `640×480 · ${mb(photos.edited)} MB · Velq M2`,
        flags: [{ cls: "muted", text: "Editing software: <i>Darkroom</i> 7" }],
      },
      { file: photos.notes, name: "notes.txt", facts: "0.0 MB", flags: [{ cls: "err", text: "invalid_file_type" }], unusable: true },
    ];
    expected.forEach((want, i) => {
      const card = cards[i];
      // Dropped and chosen files are shown under the name of their copy: a time, a hyphen, the name.
      assert.match(card.name, new RegExp(`^\\d+-${want.name.replace(".", "\\.")}$`), want.name);
      assert.equal(card.tooltip, card.name);
      assert.equal(card.facts, want.facts, want.name);
      assert.deepEqual(card.flags, want.flags, want.name);
      if (want.unusable) {
        assert.equal(card.preview, null);
      } else {
        assert.equal(card.preview.src, `/api/preview?id=${encodeURIComponent(card.id)}&k=${world.desktop.key}`);
        assert.equal(card.preview.loaded, true, `${want.name} preview`);
      }
    });
    // The markup in camera and software names stayed text.
    assert.equal(await page.locator("#files b, #files i").count(), 0);
    assert.equal(await page.textContent("#summary"), "3 photos");
    assert.equal(await page.isEnabled("#uploadBtn"), true);
    await shoot(page, "working-with-photos");
  });

  test("photos dropped on the zone are sent and listed", async () => {
    const drop = page.locator("#drop");
    await drop.dispatchEvent("dragenter");
    assert.equal(await drop.getAttribute("class"), "drop over");
    await drop.dispatchEvent("dragleave");
    assert.equal(await drop.getAttribute("class"), "drop");

    const bytes = withExif(await paintJPEG(page, { hue: 120 }), { make: "Velq", model: "Z" });
    const files = [
      { name: "dropped.jpg", b64: bytes.toString("base64") },
      // Entities would turn into markup if the name went in as HTML.
      { name: "&lt;img src=x onerror=alert(1)&gt;.jpg", b64: bytes.toString("base64") },
    ];
    const transfer = await page.evaluateHandle((files) => {
      const dt = new DataTransfer();
      for (const f of files) {
        const raw = Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0));
        dt.items.add(new File([raw], f.name, { type: "image/jpeg" }));
      }
      return dt;
    }, files);
    await drop.dispatchEvent("dragover", { dataTransfer: transfer });
    assert.equal(await drop.getAttribute("class"), "drop over");
    await drop.dispatchEvent("drop", { dataTransfer: transfer });
    assert.equal(await drop.getAttribute("class"), "drop");

    await until(async () => (await readCards(page)).length === 6, { what: "the dropped cards" });
    const cards = (await readCards(page)).slice(4);
    assert.match(cards[0].name, /^\d+-dropped\.jpg$/);
    assert.match(cards[1].name, /^\d+-&lt;img src=x onerror=alert\(1\)&gt;\.jpg$/);
    assert.deepEqual(
      cards.map((c) => c.flags),
      [[], []],
    );
    await page.waitForFunction(() => [...document.querySelectorAll("#files img")].every((i) => i.complete));
    // One picture per usable card, none made from the file name.
    assert.equal(await page.locator("#files img").count(), 5);
    assert.equal(await page.textContent("#summary"), "5 photos");
    assert.deepEqual(dialogs, []);
  });

  test("removing a photo takes it out of the window and the staging area", async () => {
    const before = await readCards(page);
    const gone = before.find((c) => c.name.endsWith("-no-camera.jpg"));
    await page.locator(`#files .file[data-id="${gone.id}"] .x`).click();
    await until(async () => (await readCards(page)).length === before.length - 1, { what: "the card to go" });
    assert.ok(!(await readCards(page)).some((c) => c.id === gone.id));
    assert.equal(await page.textContent("#summary"), "4 photos");
    const staged = (await world.desktop.api("/api/staged")).body;
    assert.ok(!staged.some((f) => f.id === gone.id));
  });

  test("a required title or description left blank keeps the upload from starting", async () => {
    await page.selectOption("#categorySel", "k_story");
    const cards = await readCards(page);
    const usable = cards.filter((c) => !c.name.endsWith("-notes.txt"));
    assert.deepEqual(
      cards.map((c) => [c.titleField, c.descField]),
      cards.map(() => [true, true]),
    );
    const first = page.locator(`#files .file[data-id="${usable[0].id}"]`);
    assert.equal(await first.locator("label").first().textContent(), "Title *");
    assert.equal(await first.locator("input").getAttribute("placeholder"), "Title required");
    assert.equal(await first.locator("label").nth(1).textContent(), "Description *");
    assert.equal(await first.locator("textarea").getAttribute("placeholder"), "Description required");

    const focusedCard = () => page.evaluate(() => document.activeElement.closest(".file")?.dataset.id ?? null);
    const focusedField = () => page.evaluate(() => document.activeElement.tagName);

    // Nothing typed: the first photo's title gets the focus.
    await page.click("#uploadBtn");
    assert.equal(await focusedCard(), usable[0].id);
    assert.equal(await focusedField(), "INPUT");

    // Spaces are no title; a title without description is not enough either,
    // and the focus goes to that card's first field.
    await first.locator("input").fill("   ");
    await first.locator("textarea").fill("a harbour at dusk");
    await page.click("#uploadBtn");
    assert.equal(await focusedCard(), usable[0].id);
    for (const c of usable) {
      const card = page.locator(`#files .file[data-id="${c.id}"]`);
      await card.locator("input").fill(`Title of ${c.id}`);
      await card.locator("textarea").fill(c === usable[2] ? "" : "described");
    }
    await page.click("#uploadBtn");
    assert.equal(await focusedCard(), usable[2].id);
    assert.equal(await focusedField(), "INPUT");

    // Nothing was sent and the button kept its text.
    assert.equal(await page.textContent("#uploadBtn"), "Upload");
    assert.deepEqual((await world.desktop.api("/api/progress")).body, { running: false });
    assert.ok(!(await world.service.requests()).some((r) => r.path.startsWith("/api/v1/submissions")));

    // Changing the category rebuilds the cards and drops what was typed.
    await page.selectOption("#categorySel", "k_open");
    await page.selectOption("#categorySel", "k_story");
    assert.equal(await first.locator("input").inputValue(), "");

    assert.deepEqual(problems, []);
  });
});
