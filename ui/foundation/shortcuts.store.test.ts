import { TestBed } from '@angular/core/testing';

import { LoggerService } from './logger.service';
import { SHORTCUT_ACTIONS, SHORTCUT_CONTEXTS, ShortcutsStore } from './shortcuts.store';

const MAC_AGENT = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';
const LINUX_AGENT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';

function press(init: KeyboardEventInit, target: EventTarget = document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

describe('ShortcutsStore', () => {
  let store: InstanceType<typeof ShortcutsStore>;
  let createTask: ReturnType<typeof vi.fn<() => void>>;
  let createFeature: ReturnType<typeof vi.fn<() => void>>;

  function onPlatform(agent: string) {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
  }

  beforeEach(() => {
    TestBed.configureTestingModule({});
    store = TestBed.inject(ShortcutsStore);
    createTask = vi.fn<() => void>();
    createFeature = vi.fn<() => void>();
    store.registerHandler(SHORTCUT_ACTIONS.CREATE_TASK, createTask);
    store.registerHandler(SHORTCUT_ACTIONS.CREATE_FEATURE, createFeature);
  });

  afterEach(() => {
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it.each([
    { agent: MAC_AGENT, keys: { metaKey: true }, runs: true },
    { agent: MAC_AGENT, keys: { ctrlKey: true }, runs: false },
    { agent: LINUX_AGENT, keys: { ctrlKey: true }, runs: true },
    { agent: LINUX_AGENT, keys: { metaKey: true }, runs: false },
    { agent: LINUX_AGENT, keys: {}, runs: false },
    { agent: LINUX_AGENT, keys: { ctrlKey: true, metaKey: true }, runs: true },
    { agent: MAC_AGENT, keys: { metaKey: true, shiftKey: true }, runs: false },
    { agent: MAC_AGENT, keys: { metaKey: true, altKey: true }, runs: false },
    { agent: LINUX_AGENT, keys: { ctrlKey: true, shiftKey: true }, runs: false },
  ])('on the board, KeyN with $keys on $agent runs the handler: $runs', ({ agent, keys, runs }) => {
    onPlatform(agent);
    store.setActiveContext(SHORTCUT_CONTEXTS.KANBAN);
    const event = press({ code: 'KeyN', key: 'n', ...keys });
    expect(createTask).toHaveBeenCalledTimes(runs ? 1 : 0);
    expect(event.defaultPrevented).toBe(runs);
    expect(createFeature).not.toHaveBeenCalled();
  });

  it('follows the physical key, not the typed character', () => {
    onPlatform(LINUX_AGENT);
    store.setActiveContext(SHORTCUT_CONTEXTS.KANBAN);
    press({ code: 'KeyN', key: 'ñ', ctrlKey: true });
    press({ code: 'KeyB', key: 'n', ctrlKey: true });
    expect(createTask).toHaveBeenCalledTimes(1);
  });

  it('serves the active context only', () => {
    onPlatform(LINUX_AGENT);
    const ctrlN = { code: 'KeyN', ctrlKey: true };
    expect(press(ctrlN).defaultPrevented).toBe(false);
    store.setActiveContext(SHORTCUT_CONTEXTS.PROJECTS);
    press(ctrlN);
    expect(store.activeShortcuts()).toEqual([]);
    store.setActiveContext(SHORTCUT_CONTEXTS.FEATURES);
    press(ctrlN);
    store.clearActiveContext();
    press(ctrlN);
    expect(createFeature).toHaveBeenCalledTimes(1);
    expect(createTask).not.toHaveBeenCalled();
  });

  it('leaves keys typed into editable elements to them', () => {
    onPlatform(LINUX_AGENT);
    store.setActiveContext(SHORTCUT_CONTEXTS.KANBAN);
    document.body.innerHTML = `
      <input id="a"><textarea id="b"></textarea><select id="c"><option>x</option></select>
      <div id="d" contenteditable="true" tabindex="0"></div><div id="e" role="textbox" tabindex="0"></div>
      <button id="f">ok</button>`;
    for (const id of ['a', 'b', 'c', 'd', 'e']) {
      const element = document.getElementById(id)!;
      element.focus();
      expect(document.activeElement).toBe(element);
      expect(press({ code: 'KeyN', ctrlKey: true }, element).defaultPrevented).toBe(false);
    }
    expect(createTask).not.toHaveBeenCalled();
    document.getElementById('f')!.focus();
    press({ code: 'KeyN', ctrlKey: true }, document.activeElement!);
    expect(createTask).toHaveBeenCalledTimes(1);
  });

  it('passes over a shortcut without handler and removes only its own registration', () => {
    onPlatform(LINUX_AGENT);
    store.setActiveContext(SHORTCUT_CONTEXTS.KANBAN);
    const replacement = vi.fn();
    const removeFirst = store.registerHandler(SHORTCUT_ACTIONS.CREATE_TASK, vi.fn());
    const removeReplacement = store.registerHandler(SHORTCUT_ACTIONS.CREATE_TASK, replacement);
    removeFirst();
    press({ code: 'KeyN', ctrlKey: true });
    expect(replacement).toHaveBeenCalledTimes(1);
    removeReplacement();
    expect(press({ code: 'KeyN', ctrlKey: true }).defaultPrevented).toBe(false);
  });

  it('logs a throwing handler and still consumes the key', () => {
    onPlatform(LINUX_AGENT);
    const error = vi.spyOn(TestBed.inject(LoggerService), 'error').mockImplementation(() => {});
    store.setActiveContext(SHORTCUT_CONTEXTS.KANBAN);
    const failure = new Error('boom');
    store.registerHandler(SHORTCUT_ACTIONS.CREATE_TASK, () => {
      throw failure;
    });
    const event = new KeyboardEvent('keydown', { code: 'KeyN', ctrlKey: true, cancelable: true });
    expect(store.handleKeyEvent(event)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(error).toHaveBeenCalledWith('Error executing shortcut handler for "create-task"', 'Shortcuts', failure);
  });
});
