// Readers of the values a model writes into a description: whatever arrives, they answer a value
// of the expected kind, so a description is read as data and never trusted or evaluated.

/** The value when it is a finite number, else the fallback; a number written as text counts as
 * missing. */
export function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** The value limited to low..high; anything but a finite number gives low. */
export function clampNumber(value: unknown, low: number, high: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return low;
  return Math.min(high, Math.max(low, value));
}

const HEX_COLOR = /^#[0-9a-f]{3,8}$/i;

/** The value when it is "#" and 3 to 8 hex digits, else the fallback. */
export function hexColorOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && HEX_COLOR.test(value) ? value : fallback;
}

// Larger pieces would overflow the argument list of String.fromCharCode.
const BASE64_PIECE = 32768;

export function bytesToBase64(bytes: ArrayBuffer | Uint8Array): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let binary = '';
  for (let at = 0; at < view.length; at += BASE64_PIECE) {
    binary += String.fromCharCode(...view.subarray(at, at + BASE64_PIECE));
  }
  return btoa(binary);
}

/** A field of a description entry; an entry that is not an object has no fields. */
export function fieldOf(entry: unknown, key: string): unknown {
  return typeof entry === 'object' && entry !== null ? (entry as Record<string, unknown>)[key] : undefined;
}

/** The entry at `index` of a list; a value that is not a list has no entries. */
export function entryOf(list: unknown, index: number): unknown {
  return Array.isArray(list) ? list[index] : undefined;
}

/** A list the description must hold as a list: missing means empty, any other kind is refused. */
export function listOf(value: unknown, what: string): unknown[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw new TypeError(`«${what}» должен быть списком`);
  return value;
}
