// The stand-in for the program's outside services (tests/stand-in/serve.py:
// its README gives the scenario form and the request log) for browser
// tests: an HTTPS server on 127.0.0.1 answering from a scenario, and the
// endpoints file that points the test host's program at it.
//
//   const standIn = await StandIn.start({ routes: [...] });
//   const session = useHost(() => ({ endpoints: standIn.endpoints }));
//   ...
//   standIn.serve({ routes: [...] });   // answers the next requests
//   standIn.requests();                 // what it was asked so far
//   await standIn.stop();

import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

// The seven host names of the stand-in's certificate.
export const standInHosts = [
  'books.test',
  'update.test',
  'ebible.test',
  'crosswire.test',
  'sefaria.test',
  'api.anthropic.test',
  'api.openai.test',
] as const;

export interface Scenario {
  routes: unknown[];
}

export interface StandInRequest {
  host: string;
  method: string;
  path: string;
  headers: Array<[string, string]>;
  body: string;
}

// The server script (ORVANE_STAND_IN, which ctest sets) and the folder of
// its certificates (ORVANE_STAND_IN_CERTIFICATES), else the default build's.
function script(): string {
  return process.env.ORVANE_STAND_IN ?? join(import.meta.dirname, '../../tests/stand-in/serve.py');
}
function certificates(): string {
  return process.env.ORVANE_STAND_IN_CERTIFICATES ?? join(import.meta.dirname, '../../build/default/tests/stand-in');
}

export class StandIn {
  private constructor(
    private readonly child: ChildProcess,
    readonly folder: string,
    readonly port: number,
    // The endpoints file for the test host (`useHost({ endpoints })`):
    // every test host on this server, trusting only the test root.
    readonly endpoints: string,
  ) {}

  static async start(scenario: Scenario = { routes: [] }): Promise<StandIn> {
    const folder = mkdtempSync(join(tmpdir(), 'orvane-stand-in-'));
    const scenarioFile = join(folder, 'scenario.json');
    writeFileSync(scenarioFile, JSON.stringify(scenario));
    writeFileSync(join(folder, 'requests.jsonl'), '');
    const child = spawn(
      'python3',
      [
        script(),
        '--scenario',
        scenarioFile,
        '--log',
        join(folder, 'requests.jsonl'),
        '--certificate',
        join(certificates(), 'server.pem'),
        '--key',
        join(certificates(), 'server.key'),
        '--until-stdin-closes',
      ],
      { stdio: ['pipe', 'pipe', 'inherit'] },
    );
    const port = await new Promise<number>((resolve, reject) => {
      child.once('error', reject);
      child.once('exit', (code) => reject(new Error(`The stand-in ended (${code}) before it listened`)));
      createInterface({ input: child.stdout! }).once('line', (line) => {
        const said = JSON.parse(line) as { port?: number };
        if (typeof said.port === 'number') resolve(said.port);
        else reject(new Error(`The stand-in did not say its port: ${line}`));
      });
    });
    const endpoints = join(folder, 'endpoints.json');
    writeFileSync(
      endpoints,
      JSON.stringify({
        trust: join(certificates(), 'root.pem'),
        loopback: Object.fromEntries(standInHosts.map((host) => [host, port])),
      }),
    );
    return new StandIn(child, folder, port, endpoints);
  }

  // Replaces the scenario: requests from now on are answered from it.
  serve(scenario: Scenario): void {
    const written = join(this.folder, 'scenario.json.new');
    writeFileSync(written, JSON.stringify(scenario));
    renameSync(written, join(this.folder, 'scenario.json'));
  }

  // Every request received so far, in order.
  requests(): StandInRequest[] {
    return readFileSync(join(this.folder, 'requests.jsonl'), 'utf8')
      .split('\n')
      .filter((line) => line !== '')
      .map((line) => JSON.parse(line) as StandInRequest);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const ended = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.stdin!.end();
      this.child.kill('SIGTERM');
      await ended;
    }
    rmSync(this.folder, { recursive: true, force: true });
  }
}
