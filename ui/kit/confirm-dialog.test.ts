/// <reference types="node" />
import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { TranslocoService } from '@jsverse/transloco';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { firstValueFrom } from 'rxjs';

import { provideTranslation } from '../foundation/i18n/provide-translation';
import { ConfirmDialogComponent } from './confirm-dialog.component';
import { ConfirmDialogStore } from './confirm-dialog.store';

const table = (lang: string) => JSON.parse(readFileSync(resolve(process.cwd(), `assets/i18n/${lang}.json`), 'utf8'));

describe('confirmation dialog', () => {
  let store: ConfirmDialogStore;
  let fixture: ComponentFixture<ConfirmDialogComponent>;
  let http: HttpTestingController;
  let transloco: TranslocoService;

  beforeEach(async () => {
    TestBed.configureTestingModule({ providers: [provideHttpClient(), provideHttpClientTesting(), provideTranslation()] });
    store = TestBed.inject(ConfirmDialogStore);
    http = TestBed.inject(HttpTestingController);
    transloco = TestBed.inject(TranslocoService);
    const loaded = firstValueFrom(transloco.load('fr'));
    http.expectOne('/assets/i18n/fr.json').flush(table('fr'));
    await loaded;
    fixture = TestBed.createComponent(ConfirmDialogComponent);
    fixture.detectChanges();
  });

  const root = () => fixture.nativeElement as HTMLElement;
  const render = async () => {
    fixture.detectChanges();
    await fixture.whenStable();
  };
  const buttons = () => [...root().querySelectorAll('lib-button button')] as HTMLButtonElement[];
  const labels = () => buttons().map((b) => b.textContent!.trim());
  const backdrop = () => root().querySelector('[role="presentation"]') as HTMLElement;
  const escape = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));

  it('shows the translated title, the message unchanged and the default buttons, following the language', async () => {
    const answer = store.confirm({ title: 'pages.projects.actions.delete', message: 'Voulez-vous vraiment supprimer « A » ?' });
    await render();
    const dialog = root().querySelector('[role="dialog"]')!;
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(root().querySelector('#confirm-dialog-title')!.textContent!.trim()).toBe('Supprimer');
    expect(root().querySelector('#confirm-dialog-message')!.textContent).toBe('Voulez-vous vraiment supprimer « A » ?');
    expect(labels()).toEqual(['Annuler', 'Supprimer']);

    transloco.setActiveLang('en');
    for (const lang of ['en', 'fr']) http.match(`/assets/i18n/${lang}.json`).forEach((r) => r.flush(table(lang)));
    await render();
    expect(labels()).toEqual(['Cancel', 'Delete']);

    buttons()[1].click();
    await expect(answer).resolves.toBe(true);
    await render();
    expect(root().querySelector('[role="dialog"]')).toBeNull();
  });

  it('shows a title or label that is no key unchanged', async () => {
    void store.confirm({ title: 'Plain title', message: 'm', confirmLabel: 'kanban.coding.startButton', cancelLabel: 'Not a key' });
    await render();
    expect(root().querySelector('#confirm-dialog-title')!.textContent!.trim()).toBe('Plain title');
    expect(labels()).toEqual(['Not a key', 'Démarrer']);
  });

  it('a second request answers the first with false at once; the second is answered on its own', async () => {
    const settled: string[] = [];
    const first = store.confirm({ title: 'common.confirm', message: 'first' }).then((r) => settled.push(`first:${r}`));
    const second = store.confirm({ title: 'common.confirm', message: 'second' }).then((r) => settled.push(`second:${r}`));
    await first;
    expect(settled).toEqual(['first:false']);
    await render();
    expect(root().querySelector('#confirm-dialog-message')!.textContent).toBe('second');
    buttons()[1].click();
    await second;
    expect(settled).toEqual(['first:false', 'second:true']);
  });

  const refusals: [string, () => void][] = [
    ['the cancel button', () => buttons()[0].click()],
    ['Escape', escape],
    ['a press on the backdrop', () => backdrop().click()],
  ];
  it.each(refusals)('%s answers false', async (_, act) => {
    const answer = store.confirm({ title: 't', message: 'm' });
    await render();
    act();
    await expect(answer).resolves.toBe(false);
    expect(store.isOpen()).toBe(false);
  });

  it('an empty cancel label hides the cancel button; Escape and the backdrop still answer false', async () => {
    for (const refuse of [escape, () => backdrop().click()]) {
      const answer = store.confirm({
        title: 'kanban.coding.gitInit.refusedTitle',
        message: 'm',
        confirmLabel: 'kanban.coding.gitInit.refusedButton',
        cancelLabel: '',
      });
      await render();
      expect(labels()).toEqual(['Compris']);
      refuse();
      await expect(answer).resolves.toBe(false);
    }
  });

  it('a press inside the panel does nothing; Escape with nothing pending leaves the last answer alone', async () => {
    const answer = store.confirm({ title: 't', message: 'm' });
    await render();
    (root().querySelector('[role="dialog"]') as HTMLElement).click();
    expect(store.isOpen()).toBe(true);
    buttons()[1].click();
    await expect(answer).resolves.toBe(true);
    escape();
    await render();
    expect([store.isOpen(), store.title()]).toEqual([false, 't']);
    await expect(answer).resolves.toBe(true);
  });

  it('moves focus to the confirm button once the open dialog is drawn', async () => {
    document.body.appendChild(root());
    void store.confirm({ title: 't', message: 'm' });
    await render();
    await new Promise((r) => setTimeout(r, 0));
    expect(document.activeElement).toBe(buttons()[1]);
    root().remove();
  });
});
