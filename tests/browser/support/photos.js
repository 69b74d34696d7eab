// Test photos: JPEGs encoded by the browser's own canvas (no image tool needs
// to be installed), with an Exif block written byte by byte where a test
// wants camera data or an editing program's name.
"use strict";

const fs = require("node:fs");
const path = require("node:path");

// Paints a small landscape so that previews and screenshots look like photos
// and each photo can be told apart by its hue. Returns the JPEG's bytes.
async function paintJPEG(page, { width = 640, height = 480, hue = 30 } = {}) {
  const b64 = await page.evaluate(
    ({ width, height, hue }) => {
      const c = document.createElement("canvas");
      c.width = width;
      c.height = height;
      const g = c.getContext("2d");
      const sky = g.createLinearGradient(0, 0, 0, height);
      sky.addColorStop(0, `hsl(${hue}, 45%, 22%)`);
      sky.addColorStop(1, `hsl(${hue + 20}, 60%, 62%)`);
      g.fillStyle = sky;
      g.fillRect(0, 0, width, height);
      g.fillStyle = `hsl(${hue + 40}, 80%, 80%)`;
      g.beginPath();
      g.arc(width * 0.7, height * 0.35, height * 0.12, 0, Math.PI * 2);
      g.fill();
      g.fillStyle = `hsl(${hue + 180}, 25%, 14%)`;
      g.beginPath();
      g.moveTo(0, height);
      g.lineTo(0, height * 0.7);
      g.quadraticCurveTo(width * 0.35, height * 0.45, width * 0.6, height * 0.72);
      g.quadraticCurveTo(width * 0.8, height * 0.85, width, height * 0.66);
      g.lineTo(width, height);
      g.fill();
      return c.toDataURL("image/jpeg", 0.85).split(",")[1];
    },
    { width, height, hue },
  );
  return Buffer.from(b64, "base64");
}

const TAGS = { make: 0x010f, model: 0x0110, software: 0x0131 };

// An APP1 segment holding a little-endian TIFF block with one directory of
// ASCII entries: { make, model, software }.
function exifSegment(fields) {
  const entries = Object.entries(fields)
    .filter(([, v]) => v)
    .map(([k, v]) => ({ tag: TAGS[k], data: Buffer.from(v + "\0", "utf8") }))
    .sort((a, b) => a.tag - b.tag);
  const dirSize = 2 + entries.length * 12 + 4;
  let dataOffset = 8 + dirSize;
  const dir = Buffer.alloc(dirSize);
  const data = [];
  dir.writeUInt16LE(entries.length, 0);
  entries.forEach((e, i) => {
    const at = 2 + i * 12;
    dir.writeUInt16LE(e.tag, at);
    dir.writeUInt16LE(2, at + 2); // ASCII
    dir.writeUInt32LE(e.data.length, at + 4);
    if (e.data.length <= 4) {
      e.data.copy(dir, at + 8);
    } else {
      dir.writeUInt32LE(dataOffset, at + 8);
      const padded = e.data.length % 2 ? Buffer.concat([e.data, Buffer.alloc(1)]) : e.data;
      data.push(padded);
      dataOffset += padded.length;
    }
  });
  // dir's last four bytes stay zero: no further directory.
  const tiff = Buffer.concat([Buffer.from([0x49, 0x49, 0x2a, 0x00, 8, 0, 0, 0]), dir, ...data]);
  const payload = Buffer.concat([Buffer.from("Exif\0\0", "latin1"), tiff]);
  const head = Buffer.alloc(4);
  head.writeUInt16BE(0xffe1, 0);
  head.writeUInt16BE(payload.length + 2, 2);
  return Buffer.concat([head, payload]);
}

// Puts the Exif segment after the JFIF header the canvas writes (or right
// after the start marker when there is none).
function withExif(jpeg, fields) {
  if (jpeg[0] !== 0xff || jpeg[1] !== 0xd8) throw new Error("not a JPEG");
  let at = 2;
  if (jpeg[2] === 0xff && jpeg[3] === 0xe0) at = 4 + jpeg.readUInt16BE(4);
  return Buffer.concat([jpeg.subarray(0, at), exifSegment(fields), jpeg.subarray(at)]);
}

// Writes the usual set of photos into `dir` and returns their paths by role.
async function makePhotoSet(page, dir) {
  const write = (name, bytes) => {
    const p = path.join(dir, name);
    fs.writeFileSync(p, bytes);
    return p;
  };
  return {
    camera: write("harbour.jpg", withExif(await paintJPEG(page, { hue: 200 }), { make: "Velq", model: "<b>X100</b>" })),
    plain: write("no-camera.jpg", await paintJPEG(page, { hue: 20 })),
    edited: write(
      "edited.jpg",
      withExif(await paintJPEG(page, { hue: 280 }), { make: "Velq", model: "M2", software: "<i>Darkroom</i> 7" }),
    ),
    notes: write("notes.txt", "not a photo\n"),
  };
}

module.exports = { paintJPEG, withExif, makePhotoSet };
