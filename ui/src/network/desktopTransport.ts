// Service requests inside the desktop program go through the core's HTTP facility, not the web
// view's own networking (the core checks each address against its scope).
import { desktopFetch } from '../bridge/facilities/http';
import { fetchTransport, type HttpTransport } from './NetworkRequester';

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

let facilityMissing = false;

/** A core built without the HTTP facility answers its commands as not found. */
function isFacilityMissing(err: unknown): boolean {
  return typeof err === 'string' && err.startsWith('Command plugin:http|fetch not found');
}

export const desktopTransport: HttpTransport = async (url, init) => {
  if (facilityMissing) return fetchTransport(url, init);
  try {
    const response = await desktopFetch(url, {
      method: init.method,
      headers: init.headers,
      body: await toBytesOrText(init.body),
      signal: init.signal,
    });
    return { status: response.status, headers: response.headers, text: () => response.text() };
  } catch (err) {
    if (!isFacilityMissing(err)) throw err;
    // Until the core carries the HTTP facility, the web view's own networking stands in.
    facilityMissing = true;
    console.warn('[NetworkRequester] The HTTP facility is not available; using the web view\'s networking');
    return fetchTransport(url, init);
  }
};
