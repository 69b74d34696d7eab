// Starts the real stand-in service and the real window service as child
// processes on loopback ports chosen by the system, each in folders of its
// own, and stops them again.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");

const root = path.resolve(__dirname, "..", "..", "..");
const buildDir = path.resolve(root, process.env.VELQUOR_BUILD_DIR || "build");
const devservicePath = path.join(buildDir, "devservice", "velquor-devservice");
const desktopPath = path.join(buildDir, "src", "desktop", "velquor-desktop");
const artifactsDir = path.join(buildDir, "browser-artifacts");

const scratch = [];

function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `velquor-browser-${prefix}-`));
  scratch.push(dir);
  return dir;
}

function removeScratch() {
  while (scratch.length) fs.rmSync(scratch.pop(), { recursive: true, force: true });
}

// Resolves with the first line the child prints, which both programs use to
// say where they listen. Whatever the child writes to stderr is kept for the
// failure message.
function firstLine(child, what) {
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => fail(new Error(`${what} printed no address in 15 s`)), 15000);
    const fail = (err) => {
      clearTimeout(timer);
      lines.close();
      reject(new Error(`${err.message}\n${what} stderr:\n${stderr}`));
    };
    lines.once("line", (line) => {
      clearTimeout(timer);
      // Keep draining stdout so the child never blocks on a full pipe.
      child.stdout.resume();
      resolve(line);
    });
    child.once("error", fail);
    child.once("exit", (code) => fail(new Error(`${what} exited with ${code}`)));
  });
}

function waitExit(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}

async function terminate(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  if (!(await waitExit(child, 5000))) {
    child.kill("SIGKILL");
    await waitExit(child, 5000);
  }
}

// The stand-in photo service. `catalogue` (an object) replaces its built-in
// catalogue; `args` are further flags.
async function startService({ catalogue, args = [] } = {}) {
  const dir = tempDir("service");
  const flags = ["--listen", "127.0.0.1:0", "--data", path.join(dir, "data"), ...args];
  if (catalogue) {
    const file = path.join(dir, "catalogue.json");
    fs.writeFileSync(file, JSON.stringify(catalogue));
    flags.push("--catalogue", file);
  }
  const child = spawn(devservicePath, flags, { stdio: ["ignore", "pipe", "pipe"] });
  const base = (await firstLine(child, "velquor-devservice")).trim();
  if (!/^http:\/\/127\.0\.0\.1:\d+$/.test(base)) throw new Error(`unexpected stand-in address line: ${base}`);

  const control = async (method, route, body) => {
    const res = await fetch(base + route, {
      method,
      headers: body ? { "Content-Type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${await res.text()}`);
    return res.json();
  };
  return {
    base,
    addFault: (fault) => control("POST", "/_control/faults", fault),
    clearFaults: () => control("DELETE", "/_control/faults"),
    requests: async () => (await control("GET", "/_control/requests")).requests,
    stop: () => terminate(child),
  };
}

// Links a computer the way the program itself does, so that a window can
// start out connected: the stand-in must run with --auto-approve 1.
async function connectAccount(base) {
  const post = async (route, body) => {
    const res = await fetch(base + route, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const data = await res.json();
    if (!res.ok) throw new Error(`${route}: ${res.status} ${JSON.stringify(data)}`);
    return data;
  };
  const start = await post("/api/v1/connect/device", { version: "1.0.0", client: "desktop", name: "browser tests" });
  const { token, user } = await post("/api/v1/connect/device/token", { device_code: start.device_code });
  return { token, user };
}

// A program that stands in for the browsers: it notes every start, one line
// of arguments joined by tabs, so tests can see which address was opened.
function makeRecorder() {
  const dir = tempDir("recorder");
  const log = path.join(dir, "opened.txt");
  const prog = path.join(dir, "browser");
  fs.writeFileSync(prog, `#!/bin/sh\nIFS='\t'\nprintf '%s\\n' "$*" >> '${log}'\n`, { mode: 0o755 });
  return {
    prog,
    // The addresses handed to the default-browser opener (a single argument,
    // unlike the app window's start).
    opened: () =>
      fs.existsSync(log)
        ? fs.readFileSync(log, "utf8").split("\n").filter((l) => l && !l.includes("\t") && !l.startsWith("--"))
        : [],
  };
}

// The window service. `settings` become desktop.json; `photos` are staged
// from the command line; `browser` is VELQUOR_BROWSER ("none" by default).
async function startDesktop({ settings = {}, photos = [], browser = "none" } = {}) {
  const config = tempDir("config");
  const tmp = tempDir("tmp");
  fs.mkdirSync(path.join(config, "velquor"));
  fs.writeFileSync(path.join(config, "velquor", "desktop.json"), JSON.stringify(settings));
  const env = { ...process.env, XDG_CONFIG_HOME: config, TMPDIR: tmp, VELQUOR_BROWSER: browser };
  const args = photos.length ? ["gui", ...photos] : [];
  const child = spawn(desktopPath, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const line = await firstLine(child, "velquor-desktop");
  const m = /^Velquor Desktop: (http:\/\/127\.0\.0\.1:\d+)\/\?k=([0-9a-f]{32})$/.exec(line.trim());
  if (!m) throw new Error(`unexpected window address line: ${line}`);
  const [, origin, key] = m;

  const api = async (route, options = {}) => {
    const res = await fetch(origin + route, { ...options, headers: { "X-Velquor-Key": key, ...options.headers } });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : null };
  };
  return {
    url: `${origin}/?k=${key}`,
    origin,
    key,
    api,
    settingsPath: path.join(config, "velquor", "desktop.json"),
    async stop() {
      try {
        await api("/api/quit", { method: "POST" });
      } catch {
        // already gone
      }
      if (!(await waitExit(child, 5000))) await terminate(child);
    },
  };
}

// A stand-in with the given catalogue and a window already linked to it.
async function startConnected({ catalogue, locale = "en", photos = [], browser, serviceArgs = [] } = {}) {
  const service = await startService({ catalogue, args: ["--auto-approve", "1", ...serviceArgs] });
  const { token, user } = await connectAccount(service.base);
  const desktop = await startDesktop({
    settings: { api_base: service.base, site_base: service.base, token, user, locale },
    photos,
    browser,
  });
  return {
    service,
    desktop,
    async stop() {
      await desktop.stop();
      await service.stop();
    },
  };
}

module.exports = {
  root,
  artifactsDir,
  tempDir,
  removeScratch,
  startService,
  startDesktop,
  startConnected,
  connectAccount,
  makeRecorder,
};
