/// <reference types="node" />
import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { ChangeDetectionStrategy, Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { TranslocoPipe, TranslocoService } from '@jsverse/transloco';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { firstValueFrom } from 'rxjs';

import { provideTranslation } from './provide-translation';

type Table = { [key: string]: string | Table };

const readTable = (lang: string): Table =>
  JSON.parse(readFileSync(resolve(process.cwd(), `assets/i18n/${lang}.json`), 'utf8'));

function leaves(table: Table, prefix = ''): [string, unknown][] {
  return Object.entries(table).flatMap(([name, value]) =>
    value !== null && typeof value === 'object' ? leaves(value, `${prefix}${name}.`) : [[`${prefix}${name}`, value]],
  );
}

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*([\w.]+)\s*\}\}/g)].map((m) => m[1]).sort();

describe('translation tables', () => {
  const fr = leaves(readTable('fr'));
  const en = leaves(readTable('en'));

  it('hold the same 210 keys in the same order, every leaf a non-empty text', () => {
    expect(fr.length).toBe(210);
    expect(en.map(([k]) => k)).toEqual(fr.map(([k]) => k));
    for (const [key, text] of [...fr, ...en]) {
      expect(typeof text, key).toBe('string');
      expect((text as string).trim(), key).not.toBe('');
    }
  });

  it('use the same known placeholders in both languages of each key', () => {
    const known = new Set(['name', 'count', 'error', 'code', 'title', 'step', 'position']);
    const english = new Map(en as [string, string][]);
    for (const [key, text] of fr as [string, string][]) {
      expect(placeholders(english.get(key)!), key).toEqual(placeholders(text));
      for (const p of placeholders(text)) expect(known.has(p), `${key}: ${p}`).toBe(true);
    }
  });

  it('quote names with straight quotes in English and guillemets in French', () => {
    const english = new Map(en as [string, string][]);
    for (const [key, text] of fr as [string, string][]) {
      if (!text.includes('{{name}}')) continue;
      if (/"\{\{name\}\}"/.test(english.get(key)!)) expect(text, key).toContain('« {{name}} »');
      expect(text, key).not.toContain('"');
    }
  });
});

describe('translation service', () => {
  let http: HttpTestingController;
  let transloco: TranslocoService;
  const tables = { fr: readTable('fr'), en: readTable('en') };

  beforeEach(() => {
    TestBed.configureTestingModule({ providers: [provideHttpClient(), provideHttpClientTesting(), provideTranslation()] });
    http = TestBed.inject(HttpTestingController);
    transloco = TestBed.inject(TranslocoService);
  });
  afterEach(() => http.verify());

  const url = (lang: string) => `/assets/i18n/${lang}.json`;
  const fail = (lang: string) => http.expectOne(url(lang)).flush('nope', { status: 500, statusText: 'Server Error' });
  const serve = (lang: 'fr' | 'en', table: Table = tables[lang]) => http.expectOne(url(lang)).flush(table);

  /** Loads a language answering fr.json and en.json with the given tables. */
  async function activate(lang: 'fr' | 'en', answer: Partial<Record<'fr' | 'en', Table>> = tables) {
    transloco.setActiveLang(lang);
    const done = firstValueFrom(transloco.load(lang));
    for (const l of ['en', 'fr'] as const) {
      const pending = http.match(url(l));
      for (const req of pending) req.flush(answer[l] ?? tables[l]);
    }
    await done;
  }

  it('requests only fr.json for French, en.json with fr.json for English', async () => {
    await activate('fr');
    http.expectNone(url('en'));
    transloco.setActiveLang('en');
    const done = firstValueFrom(transloco.load('en'));
    const requested = (['en', 'fr'] as const).map((l) => http.match(url(l)).map((req) => req.flush(tables[l])).length);
    expect(requested).toEqual([1, 1]);
    await done;
    expect(transloco.translate('common.cancel')).toBe('Cancel');
    // Switching back fetches nothing new.
    await firstValueFrom(transloco.load('fr'));
    http.expectNone(url('fr'));
  });

  const telling: [string, Record<string, unknown>, string, string][] = [
    ['features.confirmDelete', { name: 'Login' }, 'Are you sure you want to delete "Login"?', 'Voulez-vous vraiment supprimer « Login » ?'],
    ['pages.projects.confirmDelete', { name: 'Varnu' }, 'Are you sure you want to delete "Varnu"? The folder will not be deleted.', 'Voulez-vous vraiment supprimer « Varnu » ? Le dossier ne sera pas supprimé.'],
    ['kanban.integration.verificationFailed', { step: 'test' }, 'Verification test failed: ', 'La vérification test a échoué : '],
    ['kanban.deepening.error', { error: 'boom' }, 'Deepening error', "Erreur d'approfondissement"],
    ['kanban.execution.abandonMessage', { name: 'x' }, 'Abandon development for this ticket? The workspace will be deleted and the ticket will be moved back to ready.', "Abandonner le développement de ce ticket ? L'espace de travail sera supprimé et le ticket sera remis en attente."],
    ['kanban.queue.enqueued', { position: 2 }, 'Ticket queued (position 2)', "Ticket mis en file d'attente (position 2)"],
    ['kanban.execution.failed', { code: 1 }, 'Execution failed (code 1)', 'Exécution échouée (code 1)'],
    ['kanban.execution.developmentFailed', { title: 'Auth' }, 'Development failed: Auth', 'Échec du développement : Auth'],
    ['kanban.coding.blockedBy', { count: 3 }, 'Blocked by 3 ticket(s)', 'Bloqué par 3 ticket(s)'],
    ['features.sendToKanban.success', { name: 'Chat' }, 'Tickets from "Chat" sent to Kanban', 'Tickets de « Chat » envoyés au Kanban'],
    ['features.chat.claudeNotInstalled', {}, 'Claude Code is not installed', "Claude Code n'est pas installe"],
    ['features.chat.installInstructions', {}, 'Install it with: npm install -g @anthropic-ai/claude-code', 'Installez-le avec : npm install -g @anthropic-ai/claude-code'],
    ['features.defaultTitle', {}, 'New Feature', 'Nouvelle fonctionnalité'],
    ['features.status.generated', {}, 'Generated', 'Generee'],
    ['kanban.status.coding', {}, 'Coding', 'Développement'],
    ['kanban.transitions.useStartButton', {}, 'Use the Start button to begin coding', 'Utilisez le bouton Démarrer pour commencer le coding'],
    ['kanban.execution.closeWarning.confirm', {}, 'Close anyway', 'Fermer quand même'],
    ['dependencyGraph.node.blocks', { count: 2 }, 'Blocks 2 ticket(s)', 'Bloque 2 ticket(s)'],
  ];

  it.each(telling)('%s reads as told in both languages', async (key, params, english, french) => {
    await activate('fr');
    expect(transloco.translate(key, params)).toBe(french);
    await activate('en');
    expect(transloco.translate(key, params)).toBe(english);
  });

  it('falls back to French for a missing or empty English text, and to the key when both miss it', async () => {
    const english = structuredClone(tables.en) as { common: Record<string, string>; kanban: { status: Record<string, string> } };
    delete english.common['save'];
    english.kanban.status['done'] = '';
    await activate('en', { en: english });
    const cases: [string, string][] = [
      ['common.save', 'Enregistrer'],
      ['kanban.status.done', 'Terminé'],
      ['common.cancel', 'Cancel'],
      ['form.errors.email', 'form.errors.email'],
    ];
    for (const [key, expected] of cases) expect(transloco.translate(key), key).toBe(expected);
  });

  it('shows the key for text asked before any table has arrived', () => {
    expect(transloco.translate('common.cancel')).toBe('common.cancel');
  });

  it('repeats a failing English request twice more, then keeps the French texts', async () => {
    await activate('fr');
    transloco.setActiveLang('en');
    const done = firstValueFrom(transloco.load('en'));
    for (let attempt = 0; attempt < 3; attempt++) {
      fail('en');
      http.match(url('fr')); // cancelled with the failed English request
    }
    await done;
    http.expectNone(url('en'));
    expect(transloco.translate('common.cancel')).toBe('Annuler');
  });

  @Component({
    selector: 'app-probe',
    imports: [TranslocoPipe],
    changeDetection: ChangeDetectionStrategy.OnPush,
    template: `<span>{{ 'common.cancel' | transloco }}</span><em>{{ 'form.errors.email' | transloco }}</em>`,
  })
  class ProbeComponent {}

  it('re-renders displayed texts when the language changes', async () => {
    const fixture = TestBed.createComponent(ProbeComponent);
    fixture.detectChanges();
    serve('fr');
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    expect([el.querySelector('span')!.textContent, el.querySelector('em')!.textContent]).toEqual(['Annuler', 'form.errors.email']);
    transloco.setActiveLang('en');
    serve('en');
    http.match(url('fr')).forEach((r) => r.flush(tables.fr));
    await fixture.whenStable();
    expect(el.querySelector('span')!.textContent).toBe('Cancel');
    transloco.setActiveLang('fr');
    await fixture.whenStable();
    expect(el.querySelector('span')!.textContent).toBe('Annuler');
  });

  it('shows keys, not blanks, when not even the French table can be fetched', async () => {
    const fixture = TestBed.createComponent(ProbeComponent);
    fixture.detectChanges();
    for (let attempt = 0; attempt < 3; attempt++) fail('fr');
    await fixture.whenStable();
    expect((fixture.nativeElement as HTMLElement).querySelector('span')!.textContent).toBe('common.cancel');
  });
});
