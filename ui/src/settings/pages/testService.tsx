// For the settings pages' tests: a scripted service behind a real NetworkRequester, a fresh cache
// of service answers, and rendering with the page's router.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { NetworkRequester, type HttpTransport } from '../../network/NetworkRequester';
import { ServiceAnswers, setServiceAnswersForTests } from '../../network/serviceAnswers';

export type Route = (body: unknown, path: string) => [number, unknown] | Promise<[number, unknown]>;

export interface SentCall {
  method: string;
  /** The path as sent, ids still encoded. */
  path: string;
  body: unknown;
}

/** A service answering "METHOD /path" (":id" matches one encoded segment); unknown calls 404. */
export function fakeService(routes: Record<string, Route>) {
  const sent: SentCall[] = [];
  /** Route keys that answer a failure instead, until removed. */
  const failing = new Map<string, [number, unknown]>();
  const transport: HttpTransport = async (url, init) => {
    const u = new URL(url);
    const path = u.pathname;
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : undefined;
    sent.push({ method: init.method, path, body });
    const hit = Object.entries(routes).find(([key]) => {
      const [method, pattern] = key.split(' ');
      if (method !== init.method) return false;
      const re = new RegExp(`^${pattern.replace(/:[a-z]+/gi, '[^/]+')}$`);
      return re.test(path);
    });
    const failure = hit ? failing.get(hit[0]) : undefined;
    const [status, answer] = !hit ? [404, { error: 'no route' }] : failure ?? (await hit[1](body, path));
    return { status, headers: {}, text: async () => (answer === undefined ? '' : JSON.stringify(answer)) };
  };
  const requester = new NetworkRequester({ baseUrl: 'http://svc.test', clientVersion: '0.3.77', buildId: '', transport });
  return { requester, sent, failing, writes: () => sent.filter((c) => c.method !== 'GET') };
}

/** The last segment of a path, decoded: the id a route was called for. */
export const idOf = (path: string) => decodeURIComponent(path.split('/').filter(Boolean).at(-1)!);

let root: Root | null = null;

export function freshAnswers(): void {
  setServiceAnswersForTests(new ServiceAnswers());
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

export async function render(node: ReactNode, path = '/app/settings'): Promise<HTMLElement> {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root!.render(<MemoryRouter initialEntries={[path]}>{node}</MemoryRouter>));
  await settle();
  return host;
}

export function unmount(): void {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
}

/** Types into an input the way React notices. */
export async function type(input: HTMLInputElement | HTMLSelectElement, value: string): Promise<void> {
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

export async function click(el: Element | null | undefined): Promise<void> {
  if (!el) throw new Error('nothing to click');
  await act(async () => (el as HTMLElement).click());
  await settle();
}

export async function submit(form: HTMLFormElement | null): Promise<void> {
  if (!form) throw new Error('no form');
  await act(async () => form.requestSubmit());
  await settle();
}

export function button(host: HTMLElement, name: string, within?: Element | null): HTMLButtonElement {
  const b = [...(within ?? host).querySelectorAll('button')].find((x) => x.textContent === name);
  if (!b) throw new Error(`no button "${name}"`);
  return b as HTMLButtonElement;
}

/** The entries of a list, each as its text. */
export function rows(host: HTMLElement, list: string): string[] {
  return [...host.querySelectorAll(`ul[aria-label="${list}"] > li`)].map((li) => li.textContent ?? '');
}

export function rowOf(host: HTMLElement, list: string, text: string): HTMLElement {
  const row = [...host.querySelectorAll(`ul[aria-label="${list}"] > li`)].find((li) => li.textContent?.includes(text));
  if (!row) throw new Error(`no entry "${text}" in ${list}`);
  return row as HTMLElement;
}

export function alerts(host: HTMLElement): string[] {
  return [...host.querySelectorAll('[role="alert"]')].map((a) => a.firstChild?.textContent ?? '');
}
