// End-to-end harness: the real executable under Xvfb, driven by WebKitWebDriver.
// Each app runs with HOME and the XDG folders in a temporary folder of its own.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync, existsSync, readFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import WebDriver from 'webdriver';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
export const artifactsDir = join(here, 'artifacts');
export const fakeClaudeDir = join(repoRoot, 'tests/fake-claude');

export function binaryPath() {
  return process.env.VARNU_BINARY ? resolve(process.env.VARNU_BINARY) : join(repoRoot, 'build/varnu');
}

/** A fresh temporary HOME with the XDG folders the host uses. */
export function makeHome(prefix = 'varnu-e2e-') {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const home = join(root, 'home');
  for (const d of ['.config', '.local/state', '.local/share', '.cache', 'Documents']) {
    mkdirSync(join(home, d), { recursive: true });
  }
  return home;
}

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  return new Promise((res, rej) => {
    const attempt = () => {
      const sock = connect(port, '127.0.0.1');
      sock.once('connect', () => {
        sock.destroy();
        res();
      });
      sock.once('error', () => {
        sock.destroy();
        if (Date.now() > deadline) rej(new Error(`port ${port} did not open`));
        else setTimeout(attempt, 50);
      });
    };
    attempt();
  });
}

let xvfb = null;
let xvfbDisplay = null;

/** The X display to use: $DISPLAY when set by the runner, else an Xvfb of our own. */
export async function ensureDisplay() {
  if (process.env.VARNU_E2E_DISPLAY) return process.env.VARNU_E2E_DISPLAY;
  if (xvfbDisplay) return xvfbDisplay;
  const proc = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const number = await new Promise((res, rej) => {
    let out = '';
    const t = setTimeout(() => rej(new Error('Xvfb did not start')), 10000);
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(t);
        res(out.trim());
      }
    });
    proc.once('exit', (code) => rej(new Error(`Xvfb exited with ${code}`)));
  });
  xvfb = proc;
  xvfbDisplay = `:${number}`;
  process.once('exit', () => xvfb && xvfb.kill());
  return xvfbDisplay;
}

function xdgEnv(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_STATE_HOME: join(home, '.local/state'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
  };
}

function pageFunction(fnOrSource) {
  return typeof fnOrSource === 'function' ? fnOrSource.toString() : String(fnOrSource);
}

/**
 * Starts the real executable and opens a WebDriver session on its window.
 * options: home (from makeHome, reused across restarts), env (extra variables),
 * pathPrefix (folders put first on PATH), binary, startTimeout.
 */
export async function startApp(options = {}) {
  const home = options.home ?? makeHome();
  const display = await ensureDisplay();
  const port = await freePort();
  const prefix = [].concat(options.pathPrefix ?? []);
  const env = {
    ...process.env,
    ...xdgEnv(home),
    DISPLAY: display,
    PATH: [...prefix, process.env.PATH].join(':'),
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
    ...(options.env ?? {}),
  };
  delete env.WAYLAND_DISPLAY;
  const binary = options.binary ?? binaryPath();
  if (!existsSync(binary)) throw new Error(`no executable at ${binary}; run make build`);

  let stdout = '';
  let stderr = '';
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  driver.stdout.on('data', (d) => (stdout += d));
  driver.stderr.on('data', (d) => (stderr += d));
  const driverExit = new Promise((res) => driver.once('exit', res));

  let client;
  const startedAt = Date.now();
  try {
    await waitForPort(port, 10000);
    client = await WebDriver.newSession({
      hostname: '127.0.0.1',
      port,
      path: '/',
      logLevel: 'silent',
      connectionRetryCount: 0,
      connectionRetryTimeout: options.startTimeout ?? 60000,
      capabilities: {
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
      },
    });
  } catch (e) {
    driver.kill('SIGKILL');
    throw new Error(`could not start ${binary}: ${e.message}\n${stderr}`);
  }
  await client.setTimeouts(undefined, 120000, undefined);

  const app = {
    home,
    display,
    binary,
    client,
    startedAt,
    driverPid: driver.pid,
    configDir: join(home, '.config', 'app.varnu'),
    logDir: join(home, '.local/state', 'app.varnu'),
    stdout: () => stdout,
    stderr: () => stderr,

    /** Runs a function (or source of one) in the page and returns its value. */
    async exec(fnOrSource, ...args) {
      return client.executeScript(`return (${pageFunction(fnOrSource)}).apply(null, arguments);`, args);
    },

    /** Awaits a page function's promise; a rejection becomes a thrown Error with its text. */
    async execAsync(fnOrSource, ...args) {
      const script = `
        const done = arguments[arguments.length - 1];
        const args = Array.prototype.slice.call(arguments, 0, -1);
        Promise.resolve()
          .then(() => (${pageFunction(fnOrSource)}).apply(null, args))
          .then((value) => done({ ok: true, value: value === undefined ? null : value }),
                (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));`;
      const r = await client.executeAsyncScript(script, args);
      if (!r || !r.ok) throw new Error(r ? r.error : 'no answer from the page');
      return r.value;
    },

    async waitUntil(fnOrSource, { timeout = 15000, interval = 50, message } = {}) {
      const deadline = Date.now() + timeout;
      let last;
      for (;;) {
        try {
          last = await app.exec(fnOrSource);
          if (last) return last;
        } catch (e) {
          last = e;
        }
        if (Date.now() > deadline) {
          throw new Error(message ?? `timed out waiting for ${pageFunction(fnOrSource)} (last: ${last})`);
        }
        await new Promise((r) => setTimeout(r, interval));
      }
    },

    async waitFor(selector, { timeout = 15000 } = {}) {
      return app.waitUntil(`() => !!document.querySelector(${JSON.stringify(selector)})`, {
        timeout,
        message: `no element matches ${selector}`,
      });
    },

    /** The host process launched by the driver, or null once it has ended. */
    hostPid() {
      const r = spawnSync('pgrep', ['-P', String(driver.pid)], { encoding: 'utf8' });
      const pid = r.stdout.trim().split('\n').filter(Boolean)[0];
      return pid ? Number(pid) : null;
    },

    /** Waits until the host process has ended; returns false on time-out. */
    async waitHostExit(timeout = 10000) {
      const deadline = Date.now() + timeout;
      while (Date.now() < deadline) {
        if (app.hostPid() === null) return true;
        await new Promise((r) => setTimeout(r, 50));
      }
      return false;
    },

    async screenshot(name) {
      mkdirSync(artifactsDir, { recursive: true });
      const file = join(artifactsDir, `${name}.png`);
      // WebDriver screenshots hang when the page is not composited on the GPU:
      // capture the window from the X server instead.
      const env = { ...process.env, DISPLAY: display };
      const win = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Varnu$'], { env, encoding: 'utf8' });
      const id = win.stdout.trim().split('\n')[0];
      const r = spawnSync('import', ['-window', id || 'root', file], { env, encoding: 'utf8' });
      if (r.status !== 0) throw new Error(`screenshot failed: ${r.stderr}`);
      return file;
    },

    async stop() {
      try {
        await client.deleteSession();
      } catch {
        // the window may already be gone
      }
      // The driver ends the browser it launched; make sure nothing of this run is left.
      spawnSync('pkill', ['-KILL', '-P', String(driver.pid)]);
      driver.kill('SIGTERM');
      const timer = setTimeout(() => driver.kill('SIGKILL'), 3000);
      await driverExit;
      clearTimeout(timer);
    },
  };

  if (options.waitForHost === false) return app;
  try {
    await app.waitUntil(() => document.readyState === 'complete' && !!window.__VARNU_HOST__, {
      timeout: 30000,
    });
  } catch (e) {
    await app.stop();
    throw e;
  }
  return app;
}

/** Runs fn(app) and always stops the app; on failure saves a screenshot and prints the host's output. */
export async function withApp(options, name, fn) {
  const app = await startApp(options);
  try {
    return await fn(app);
  } catch (e) {
    try {
      await app.screenshot(`failure-${name}`);
    } catch {
      // no window to capture
    }
    console.error(`--- host output (${name}) ---\n${app.stdout()}\n${app.stderr()}`);
    throw e;
  } finally {
    await app.stop();
  }
}

export function readText(file) {
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

/** Runs the sqlite3 command on a database file and returns its output. */
export function sqlite(file, sql) {
  const r = spawnSync('sqlite3', [file, sql], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`sqlite3 failed: ${r.stderr}`);
  return r.stdout.trim();
}
