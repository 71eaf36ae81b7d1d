import { Injectable } from '@angular/core';

/** Template names are plain file names: no folders, no dots. */
const TEMPLATE_NAME = /^[A-Za-z0-9_-]+$/;

// The host answers an address without a file with the entry page and status 200.
const ENTRY_PAGE = /^\s*(<!doctype html|<html[\s>])/i;

/** Loads the prompt templates compiled into the interface and keeps them in memory. */
@Injectable({ providedIn: 'root' })
export class PromptLoader {
  private readonly cache = new Map<string, string>();

  async load(name: string): Promise<string> {
    const cached = this.cache.get(name);
    if (cached !== undefined) return cached;
    if (typeof name !== 'string' || !TEMPLATE_NAME.test(name)) {
      throw new Error(`Invalid prompt name: ${String(name)}`);
    }
    const url = new URL(`assets/prompts/${name}.md`, document.baseURI);
    const response = await fetch(url);
    if (!response.ok) throw new Error(`Failed to load prompt: ${name}.md (${response.status})`);
    const text = await response.text();
    if (ENTRY_PAGE.test(text)) throw new Error(`Failed to load prompt: ${name}.md (404)`);
    if (text.trim() === '') throw new Error(`Prompt file is empty: ${name}.md`);
    this.cache.set(name, text);
    return text;
  }
}
