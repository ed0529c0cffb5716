// Conversions that sit beside the command facade.
import { opener } from '../bridge';

/** The display text of a rejected call. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  const json = JSON.stringify(reason);
  return json === undefined ? String(reason) : json;
}

/** The base64 content of a file or blob (the data URL after its first comma). */
export function blobToBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      const comma = url.indexOf(',');
      resolve(comma < 0 ? '' : url.slice(comma + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(blob);
  });
}

/** Shows files in the system file manager. */
export function revealInFolder(paths: string | string[]): Promise<void> {
  return opener().reveal(Array.isArray(paths) ? paths : [paths]);
}
