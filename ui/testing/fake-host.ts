// A stand-in for the desktop host in unit tests: installs window.__VARNU_HOST__
// with handlers the test provides, and lets the test emit host events.

export type FakeHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class FakeHost {
  readonly calls: { name: string; args: Record<string, unknown> }[] = [];
  private readonly handlers = new Map<string, FakeHandler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  /** Registers the answer of a command or plugin operation ("plugin:fs|exists"). */
  on(name: string, handler: FakeHandler): this {
    this.handlers.set(name, handler);
    return this;
  }

  /** Sends a host event to every listener of the page. */
  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(name: string) {
    return this.calls.filter((c) => c.name === name);
  }

  install(): this {
    const host = {
      invoke: async (name: string, args: Record<string, unknown> = {}) => {
        this.calls.push({ name, args });
        const handler = this.handlers.get(name);
        if (!handler) throw `Command ${name} not allowed by ACL`;
        try {
          return await handler(args);
        } catch (e) {
          // The real host rejects with a text, never an error object.
          throw e instanceof Error ? e.message : e;
        }
      },
      listen: async (event: string, handler: (payload: unknown) => void) => {
        let set = this.listeners.get(event);
        if (!set) this.listeners.set(event, (set = new Set()));
        set.add(handler);
        return () => {
          set!.delete(handler);
        };
      },
    };
    (window as unknown as { __VARNU_HOST__?: unknown }).__VARNU_HOST__ = host;
    return this;
  }

  uninstall(): void {
    delete (window as unknown as { __VARNU_HOST__?: unknown }).__VARNU_HOST__;
  }
}
