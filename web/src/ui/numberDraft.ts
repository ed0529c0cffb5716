// What a number field holds while it is typed: the text stays as the user wrote it, and the value
// follows only once the text is a whole number ("-" or "" on the way to "-5" leave it alone).

/** The number `text` spells, or null while it is not one yet. */
export function draftNumber(text: string, integer: boolean): number | null {
  const trimmed = text.trim();
  const pattern = integer ? /^[-+]?\d+$/ : /^[-+]?(\d+\.?\d*|\.\d+)$/;
  if (!pattern.test(trimmed) || /\.$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

/** The value the field stands for: within its bounds, or `empty` for no text at all. */
export function settledNumber(
  text: string,
  bounds: { min?: number; max?: number; integer: boolean; empty?: number },
): number | null {
  if (text.trim() === '') return bounds.empty ?? null;
  const value = draftNumber(text, bounds.integer);
  if (value === null) return null;
  return Math.min(bounds.max ?? Infinity, Math.max(bounds.min ?? -Infinity, value));
}
