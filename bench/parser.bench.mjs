// The stream parser over a recorded 20,000-line stream of the fake claude, in lines
// per second, beside JSON.parse of the same lines alone (the floor of any parser).
// Usage: node bench/parser.bench.mjs [lines]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import ts from 'typescript';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const count = Number(process.argv[2] ?? 20000);
const ROUNDS = 15;

// Record the stream once, as the host would relay it: one line per event.
const recorded = execFileSync(join(root, 'tests/fake-claude/claude'), ['-p', 'bench', '--output-format', 'stream-json'], {
  env: { ...process.env, FAKE_CLAUDE_SCENARIO: 'flood', FAKE_CLAUDE_COUNT: String(count) },
  maxBuffer: 1 << 30,
});
const lines = recorded.toString('utf8').split('\n').filter((l) => l !== '');
const bytes = lines.reduce((n, l) => n + Buffer.byteLength(l), 0);

// The parser as the interface ships it, transpiled alone (it imports types only).
const dir = mkdtempSync(join(tmpdir(), 'varnu-parser-bench-'));
const source = readFileSync(join(root, 'ui/claude/stream-parser.ts'), 'utf8');
const { outputText } = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
});
writeFileSync(join(dir, 'stream-parser.mjs'), outputText);
const { parseStreamLine } = await import(pathToFileURL(join(dir, 'stream-parser.mjs')).href);
rmSync(dir, { recursive: true, force: true });

function measure(fn) {
  let sink = 0;
  const times = [];
  for (let round = 0; round < ROUNDS + 3; round++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < lines.length; i++) sink += fn(lines[i]) ? 1 : 0;
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (round >= 3) times.push(ms); // the first rounds warm the JIT up
  }
  if (sink !== lines.length * (ROUNDS + 3)) throw new Error('lost a line');
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], best: times[0] };
}

const kinds = {};
for (const l of lines) {
  const t = parseStreamLine(l).type;
  kinds[t] = (kinds[t] ?? 0) + 1;
}

const floor = measure((l) => JSON.parse(l));
const parser = measure((l) => parseStreamLine(l));
const rate = (ms) => Math.round((lines.length / ms) * 1000).toLocaleString('en-US');

console.log(`stream: ${lines.length} lines, ${(bytes / 1e6).toFixed(2)} MB, events ${JSON.stringify(kinds)}`);
console.log(`JSON.parse alone   median ${floor.median.toFixed(2)} ms  ${rate(floor.median)} lines/s (best ${rate(floor.best)})`);
console.log(`parseStreamLine    median ${parser.median.toFixed(2)} ms  ${rate(parser.median)} lines/s (best ${rate(parser.best)})`);
console.log(`parser cost over the floor: ${((parser.median / floor.median - 1) * 100).toFixed(1)} %`);
