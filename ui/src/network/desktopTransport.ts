// Service requests inside the desktop program go through the core's HTTP facility, not the web
// view's own networking (the core checks each address against its scope). A refusal or a
// failure of the core is the request's failure: nothing is retried over the web view's fetch,
// which would bypass that scope.
import { desktopFetch } from '../bridge/facilities/http';
import type { HttpTransport } from './NetworkRequester';

async function toBytesOrText(body: BodyInit | undefined): Promise<string | Uint8Array | null> {
  if (body === undefined || body === null) return null;
  if (typeof body === 'string') return body;
  if (body instanceof Uint8Array) return body;
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  if (typeof Blob !== 'undefined' && body instanceof Blob) return new Uint8Array(await body.arrayBuffer());
  if (typeof URLSearchParams !== 'undefined' && body instanceof URLSearchParams) return body.toString();
  throw new Error('This kind of request body cannot be sent from the desktop program');
}

export const desktopTransport: HttpTransport = async (url, init) => {
  const response = await desktopFetch(url, {
    method: init.method,
    headers: init.headers,
    body: await toBytesOrText(init.body),
    signal: init.signal,
  });
  return { status: response.status, headers: response.headers, text: () => response.text() };
};
