import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { withApp, makeHome } from '../harness.mjs';

// Every call in the page answers {ok, value} or {ok: false, error}.
async function calls(app, list) {
  return app.execAsync(async (list) => {
    const out = [];
    for (const [name, args] of list) {
      try {
        out.push({ ok: true, value: await window.__VARNU_HOST__.invoke(name, args) });
      } catch (e) {
        out.push({ ok: false, error: String(e) });
      }
    }
    return out;
  }, list);
}

test('the permission set refuses and answers page calls through the real web view', async () => {
  const home = makeHome();
  const project = join(home, 'proj');
  mkdirSync(join(project, '.git'), { recursive: true });
  writeFileSync(join(project, '.git', 'MERGE_HEAD'), 'abc\n');
  writeFileSync(join(project, '.gitignore'), 'node_modules/\n');
  const outside = mkdtempSync(join(tmpdir(), 'varnu-outside-'));
  writeFileSync(join(outside, 'notes.txt'), 'outside\n');
  writeFileSync(join(outside, '.gitignore'), 'x\n');
  const parent = dirname(home);

  try {
    await withApp({ home }, 'permissions', async (app) => {
      const refused = await calls(app, [
        ['plugin:fs|size', { path: project }],
        ['plugin:shell|execute', { program: 'which', args: ['git'] }],
        ['plugin:shell|spawn', { program: 'git-ops', args: ['status'] }],
        ['plugin:fs|read_file', { path: `${project}/.gitignore` }],
        ['plugin:fs|exists', { path: `${project}/.git/MERGE_HEAD` }],
        ['plugin:fs|write_text_file', { path: `${home}/../escaped.txt`, data: 'x' }],
        ['plugin:fs|read_text_file', { path: `${outside}/notes.txt` }],
        ['plugin:fs|read_text_file', { path: 'proj/.gitignore' }],
      ]);
      assert.deepEqual(refused.map((r) => r.error), [
        'Command plugin:fs|size not allowed by ACL',
        'program not allowed on the configured shell scope: which',
        'program not allowed on the configured shell scope: git-ops',
        `forbidden path: ${project}/.gitignore`,
        `forbidden path: ${project}/.git/MERGE_HEAD`,
        `forbidden path: ${home}/../escaped.txt`,
        `forbidden path: ${outside}/notes.txt`,
        'forbidden path: proj/.gitignore',
      ]);
      assert.equal(existsSync(join(parent, 'escaped.txt')), false);

      const answered = await calls(app, [
        ['plugin:fs|write_text_file', { path: `${project}/.gitignore`, data: '.varnu/\n', options: { append: true } }],
        ['plugin:fs|read_text_file', { path: `${project}/.gitignore` }],
        ['plugin:fs|mkdir', { path: `${project}/.varnu/workspaces`, options: { recursive: true } }],
        ['plugin:path|resolve_directory', { directory: 'AppLog' }],
        ['plugin:shell|execute', { program: 'git', args: ['--version'] }],
      ]);
      for (const r of answered) assert.ok(r.ok, r.error);
      assert.equal(answered[1].value, 'node_modules/\n.varnu/\n');
      assert.equal(answered[3].value, join(home, '.local/state/app.varnu'));
      assert.equal(answered[4].value.code, 0);
      assert.match(answered[4].value.stdout, /^git version /);
      assert.equal(readFileSync(join(project, '.gitignore'), 'utf8'), 'node_modules/\n.varnu/\n');

      // A granted folder outside home becomes reachable, its dot-named files do not.
      const granted = await calls(app, [
        ['grant_folder_access', { path: outside }],
        ['plugin:fs|read_text_file', { path: `${outside}/notes.txt` }],
        ['plugin:fs|read_text_file', { path: `${outside}/.gitignore` }],
        ['plugin:fs|write_text_file', { path: `${outside}/.varnu-test-1`, data: '' }],
      ]);
      assert.ok(granted[0].ok, granted[0].error);
      assert.deepEqual(granted[1], { ok: true, value: 'outside\n' });
      assert.equal(granted[2].error, `forbidden path: ${outside}/.gitignore`);
      assert.equal(granted[3].error, `forbidden path: ${outside}/.varnu-test-1`);
      assert.equal(existsSync(join(outside, '.varnu-test-1')), false);
    });
  } finally {
    rmSync(outside, { recursive: true, force: true });
    rmSync(dirname(home), { recursive: true, force: true });
  }
});
