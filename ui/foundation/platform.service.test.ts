import { TestBed } from '@angular/core/testing';

import { FakeHost } from '../testing/fake-host';
import { PlatformService } from './platform.service';

describe('PlatformService', () => {
  let host: FakeHost;
  afterEach(() => host?.uninstall());

  function inHost(setup: (h: FakeHost) => void = () => {}) {
    host = new FakeHost();
    setup(host);
    host.install();
    return TestBed.inject(PlatformService);
  }

  describe('git probe', () => {
    const exitCodes = (codes: Record<string, number | 'refused'>) => (h: FakeHost) =>
      h.on('plugin:shell|execute', (args) => {
        const code = codes[String(args['program'])] ?? 'refused';
        if (code === 'refused') throw `Scoped command ${String(args['program'])} not found`;
        return { code, signal: null, stdout: '', stderr: '' };
      });

    it.each<[string, Record<string, number | 'refused'>, boolean, string[]]>([
      ['git on the search path', { git: 0 }, true, ['git']],
      ['git only under /opt/homebrew', { git: 'refused', 'git-usr-bin': 127, 'git-usr-local': 'refused', 'git-homebrew': 0 }, true,
        ['git', 'git-usr-bin', 'git-usr-local', 'git-homebrew']],
      ['no git at all', {}, false, ['git', 'git-usr-bin', 'git-usr-local', 'git-homebrew']],
    ])('%s', async (_label, codes, expected, probed) => {
      const platform = inHost(exitCodes(codes));
      expect(await platform.checkGitInstalled()).toBe(expected);
      const calls = host.callsOf('plugin:shell|execute');
      expect(calls.map((c) => c.args['program'])).toEqual(probed);
      expect(calls.every((c) => JSON.stringify(c.args['args']) === '["--version"]')).toBe(true);
      // The answer, a negative one too, holds for the run.
      expect(await platform.checkGitInstalled()).toBe(expected);
      expect(host.callsOf('plugin:shell|execute')).toHaveLength(probed.length);
    });

    it('outside the desktop host answers false without running anything', async () => {
      const platform = TestBed.inject(PlatformService);
      host = new FakeHost().install();
      expect(platform.isInDesktopHost()).toBe(false);
      expect(await platform.checkGitInstalled()).toBe(false);
      expect(host.calls).toEqual([]);
    });
  });

  describe('selectDirectory', () => {
    it('opens the folder picker and grants the picked folder, ignoring a refused grant', async () => {
      const platform = inHost((h) =>
        h.on('plugin:dialog|open', () => '/srv/projects/app').on('grant_folder_access', () => {
          throw 'grant refused';
        }),
      );
      expect(platform.isInDesktopHost()).toBe(true);
      expect(await platform.selectDirectory()).toBe('/srv/projects/app');
      expect(host.calls).toEqual([
        { name: 'plugin:dialog|open', args: { options: { directory: true, multiple: false, title: 'Sélectionner un dossier projet' } } },
        { name: 'grant_folder_access', args: { path: '/srv/projects/app' } },
      ]);
    });

    it('returns null and grants nothing when the picker is cancelled', async () => {
      const platform = inHost((h) => h.on('plugin:dialog|open', () => null));
      expect(await platform.selectDirectory()).toBeNull();
      expect(host.callsOf('grant_folder_access')).toEqual([]);
    });

    it('passes a failure of the picker on', async () => {
      const platform = inHost((h) =>
        h.on('plugin:dialog|open', () => {
          throw 'dialog failed';
        }),
      );
      await expect(platform.selectDirectory()).rejects.toBe('dialog failed');
      expect(host.callsOf('grant_folder_access')).toEqual([]);
    });

    it.each([['/typed/path'], [null]])('in a browser returns the typed text unchecked: %s', async (typed) => {
      const platform = TestBed.inject(PlatformService);
      const prompt = vi.spyOn(window, 'prompt').mockReturnValue(typed);
      expect(await platform.selectDirectory()).toBe(typed);
      expect(prompt).toHaveBeenCalledWith('Chemin du dossier (dev mode):');
    });
  });
});
