// Browser tests of the real interface against the program: the test host
// (tests/host, the program `orvane-test-host`) serves the interface on
// 127.0.0.1 over a fake desktop, and Playwright drives Debian's chromium.
//
//   const host = await Host.start();
//   const browser = await launchBrowser();
//   const context = await browser.newContext();
//   const main = await openWindow(context, host, 'main');
//   await invoke(main, 'parse_reference', { text: 'jn 3 16' });
//   ...
//   await browser.close();
//   await host.stop();
//
// The control interface of the host is described in tests/host/server.h.

import { type ChildProcess, spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { createInterface } from 'node:readline';

import { type Browser, type BrowserContext, chromium, type Page } from 'playwright-core';

import type {} from '../src/ipc';

export interface Monitor {
  name?: string | null;
  position?: { x: number; y: number };
  size: { width: number; height: number };
  work_position?: { x: number; y: number };
  work_size?: { width: number; height: number };
  scale?: number;
}

export interface WindowInfo {
  label: string;
  page: string;
  url: string;
  title: string;
  visible: boolean;
  focused: boolean;
  maximized: boolean;
  minimized: boolean;
  inner_size: { width: number; height: number };
  position: { x: number; y: number };
  min_inner_size: { width: number; height: number } | null;
  scale: number;
  connected: boolean;
}

export interface CallEntry {
  window: string;
  page: number;
  kind: 'invoke' | 'listen' | 'unlisten' | 'emit' | 'invalid';
  id?: number;
  command?: string;
  args?: unknown;
  event?: string;
  target?: string | null;
  payload?: unknown;
  at_ms: number;
  answer?: { ok: true; value: unknown } | { ok: false; error: unknown } | null;
  answered_ms?: number | null;
  error?: string;
}

export interface CallLog {
  calls: CallEntry[];
  events: Array<{ event: string; target: string | null; payload: unknown; reached: string[]; at_ms: number }>;
  window_events: Array<{ window: string; kind: string; at_ms: number; [key: string]: unknown }>;
}

// A dialog answer: the chosen paths ([] cancels), or the failure the dialog reports.
export type DialogAnswer = string[] | { error: string };

// A window event the desktop delivers (sizes and positions in physical pixels).
export type WindowEvent =
  | { kind: 'resized'; width: number; height: number }
  | { kind: 'moved'; x: number; y: number }
  | { kind: 'close-requested' }
  | { kind: 'focused'; focused: boolean }
  | { kind: 'scale-factor-changed'; scale: number; width: number; height: number }
  | { kind: 'theme-changed'; dark: boolean }
  // The page's web process ended (crashed or killed): it can no longer answer.
  | { kind: 'page-stopped' };

export interface HostOptions {
  // The desktop's monitors at start (default: one 1920 x 1080 at scale 1).
  monitors?: Monitor[];
  // Modules in the host's JSON form (tests/host/seed.h), written into the
  // data folder before the program starts.
  modules?: unknown[];
  // The folder of files installed with the program.
  resources?: string;
  // The host's own test commands instead of the program's (tests of the host).
  testCommands?: boolean;
  // The outside services' endpoints file (tests/host/endpoints_file.h), for
  // example a stand-in's (`StandIn.endpoints`, stand_in.ts). Default: no
  // outside service is reachable.
  endpoints?: string;
  // The Base64 text of the Ed25519 public key whose release signatures the
  // self-update trusts (a test's own signer). Default: the build's.
  updatesKey?: string;
  // More environment for the program.
  env?: Record<string, string>;
  // The fake user's folders: a folder the test made, kept when the host
  // stops (a second host over it is the program's next start). Default: a
  // new temporary folder, removed when the host stops.
  root?: string;
  // Another copy of the test host to run (default: hostProgram()), for
  // example one beside a reader run-time folder of the test's own.
  program?: string;
}

// Where the test host program is: ORVANE_TEST_HOST (ctest sets it), else
// the default build's.
export function hostProgram(): string {
  return process.env.ORVANE_TEST_HOST ?? join(import.meta.dirname, '../../build/default/tests/host/orvane-test-host');
}

type Line =
  | { origin: string; root: string; data: string; pid: number }
  | { window: string; opened: boolean; url?: string }
  | { exit: number };

export class Host {
  private exitStatus: number | null = null;
  private readonly exitWaiters: Array<(status: number) => void> = [];
  private stderrText = '';

  private constructor(
    private readonly child: ChildProcess,
    private readonly folder: string,
    private readonly ownsFolder: boolean,
    readonly origin: string,
    readonly root: string,
    readonly data: string,
  ) {}

  static async start(options: HostOptions = {}): Promise<Host> {
    const folder = options.root ?? mkdtempSync(join(tmpdir(), 'orvane-browser-'));
    const args = ['--root', folder];
    if (options.monitors) args.push('--monitors', JSON.stringify(options.monitors));
    if (options.resources) args.push('--resources', options.resources);
    if (options.testCommands) args.push('--test-commands');
    if (options.endpoints) args.push('--endpoints', options.endpoints);
    if (options.updatesKey) args.push('--updates-key', options.updatesKey);
    (options.modules ?? []).forEach((module, index) => {
      const file = join(folder, `seed-${index}.json`);
      writeFileSync(file, JSON.stringify(module));
      args.push('--module', file);
    });
    const child = spawn(options.program ?? hostProgram(), args, {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, ...options.env },
    });
    let stderr = '';
    child.stderr!.setEncoding('utf8');
    child.stderr!.on('data', (text: string) => {
      stderr += text;
      if (host) host.stderrText += text;
    });
    let host: Host | undefined;
    const lines = createInterface({ input: child.stdout! });
    const ready = new Promise<Host>((resolve, reject) => {
      child.once('error', reject);
      child.once('exit', (code) =>
        reject(new Error(`The test host ended (${code}) before it listened: ${stderr.trim()}`)),
      );
      lines.on('line', (text) => {
        const line = JSON.parse(text) as Line;
        if ('origin' in line) {
          host = new Host(child, folder, options.root === undefined, line.origin, line.root, line.data);
          host.stderrText = stderr;
          resolve(host);
        } else if (host) {
          host.heard(line);
        }
      });
    });
    return ready;
  }

  // Everything the host wrote on standard error so far.
  get stderr(): string {
    return this.stderrText;
  }

  url(page = 'index.html'): string {
    return `${this.origin}/${page.replace(/^\//, '')}`;
  }

  async control<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.origin}/control/${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as T & { error?: string };
    if (!response.ok) throw new Error(answer.error ?? `${method} ${path} failed with ${response.status}`);
    return answer;
  }

  state(): Promise<Record<string, unknown> & { windows: WindowInfo[]; exit: number | null }> {
    return this.control('GET', 'state');
  }
  windows(): Promise<WindowInfo[]> {
    return this.control('GET', 'windows');
  }
  log(): Promise<CallLog> {
    return this.control('GET', 'log');
  }
  // A close request for the window, as its close button makes.
  async requestClose(label: string): Promise<void> {
    await this.control('POST', `windows/${encodeURIComponent(label)}/close`);
  }
  async windowEvent(label: string, event: WindowEvent): Promise<void> {
    await this.control('POST', `windows/${encodeURIComponent(label)}/event`, event);
  }
  // Opens a window the program did not open itself.
  async createWindow(window: {
    label: string;
    page?: string;
    title?: string;
    width?: number;
    height?: number;
  }): Promise<void> {
    await this.control('POST', 'windows', window);
  }
  // Sends an event as the program does: to one window, or (target null) to all.
  async emit(event: string, payload: unknown = null, target: string | null = null): Promise<void> {
    await this.control('POST', 'emit', { event, payload, target });
  }
  async queueDialogs(...answers: DialogAnswer[]): Promise<void> {
    await this.control('POST', 'dialogs', answers);
  }
  async setMonitors(monitors: Monitor[]): Promise<void> {
    await this.control('PUT', 'monitors', monitors);
  }
  // Writes a module into the data folder's modules (the library sees it at
  // its next scan); answers the file's path.
  async seedModule(module: unknown): Promise<string> {
    return (await this.control<{ path: string }>('POST', 'modules', module)).path;
  }

  // The window once it is open.
  async waitForWindow(label: string, timeoutMs = 30_000): Promise<WindowInfo> {
    return this.until(`window ${label} to open`, timeoutMs, async () => {
      const found = (await this.windows()).find((window) => window.label === label);
      if (!found && this.exitStatus !== null) {
        throw new Error(`The program exited with status ${this.exitStatus}: ${this.stderrText.trim()}`);
      }
      return found;
    });
  }

  // The first logged call that `matches`, once it has its answer.
  async waitForCall(matches: (call: CallEntry) => boolean, timeoutMs = 30_000): Promise<CallEntry> {
    return this.until('the call', timeoutMs, async () =>
      (await this.log()).calls.find((call) => matches(call) && call.answer != null),
    );
  }

  // The application's exit status, once it has exited.
  waitForExit(timeoutMs = 30_000): Promise<number> {
    if (this.exitStatus !== null) return Promise.resolve(this.exitStatus);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('The program did not exit in time')), timeoutMs);
      this.exitWaiters.push((status) => {
        clearTimeout(timer);
        resolve(status);
      });
    });
  }

  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const ended = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGTERM');
      await ended;
    }
    if (this.ownsFolder) rmSync(this.folder, { recursive: true, force: true });
  }

  private heard(line: Line): void {
    if ('exit' in line) {
      this.exitStatus = line.exit;
      for (const waiter of this.exitWaiters.splice(0)) waiter(line.exit);
    }
  }

  private async until<T>(what: string, timeoutMs: number, look: () => Promise<T | undefined>): Promise<T> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = await look();
      if (found !== undefined) return found;
      if (Date.now() > deadline) throw new Error(`Waited ${timeoutMs} ms for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
}

// The chromium found on PATH (CHROMIUM overrides): the browser is never
// downloaded.
export function chromiumPath(): string {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(folder, name);
      try {
        accessSync(path, constants.X_OK);
        return path;
      } catch {
        // not here
      }
    }
  }
  throw new Error('No chromium on PATH: run scripts/install-deps');
}

// Headless chromium with a fresh profile (Playwright makes one per launch)
// and none of its own network traffic.
export function launchBrowser(): Promise<Browser> {
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// Opens the page of window `label` once the program has opened that window,
// and waits until the page is connected.
export async function openWindow(
  context: BrowserContext,
  host: Host,
  label = 'main',
  timeoutMs = 30_000,
): Promise<Page> {
  const opened = await host.waitForWindow(label, timeoutMs);
  const page = await context.newPage();
  await page.goto(opened.url);
  await page.waitForFunction(() => window.__ORVANE_HOST__ !== undefined, null, { timeout: timeoutMs });
  const deadline = Date.now() + timeoutMs;
  while (!(await host.windows()).find((open) => open.label === label)?.connected) {
    if (Date.now() > deadline) throw new Error(`The page of window ${label} did not connect`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return page;
}

// Calls a command from inside the page, through the page's own connection;
// resolves with the answer, or rejects with the program's sentence.
export function invoke<T = unknown>(page: Page, cmd: string, args: unknown = {}): Promise<T> {
  return page
    .evaluate(
      async ({ cmd, args }) => {
        try {
          return { ok: true, value: await window.__ORVANE_HOST__!.invoke(cmd, args) };
        } catch (error) {
          return { ok: false, error: error instanceof Error ? error.message : error };
        }
      },
      { cmd, args },
    )
    .then((answer) => {
      if (answer.ok) return answer.value as T;
      throw answer.error;
    });
}
