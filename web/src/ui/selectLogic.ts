// How the drawn drop-down moves through its rows: skipping rows that cannot be chosen, and finding a
// row by the letters typed.
export type ChoiceRow = { value: string; text: string; disabled: boolean };

/** The next row from `from` in direction `step` that can be chosen; `from` itself when none is. */
export function nextActive(rows: readonly ChoiceRow[], from: number, step: 1 | -1): number {
  for (let index = from + step; index >= 0 && index < rows.length; index += step) {
    if (!rows[index].disabled) return index;
  }
  return Math.max(0, Math.min(from, rows.length - 1));
}

/** The row whose text starts with `typed`, looking after `from` first and wrapping; -1 when none.
 * A repeated single letter walks through the rows that start with it. */
export function typeAheadMatch(rows: readonly ChoiceRow[], typed: string, from: number): number {
  const wanted = typed.toLocaleLowerCase();
  const repeated = wanted.length > 1 && [...wanted].every((letter) => letter === wanted[0]);
  const prefix = repeated ? wanted[0] : wanted;
  const start = repeated || wanted.length === 1 ? from + 1 : Math.max(from, 0);
  for (let offset = 0; offset < rows.length; offset++) {
    const index = (((start + offset) % rows.length) + rows.length) % rows.length;
    const row = rows[index];
    if (!row.disabled && row.text.toLocaleLowerCase().startsWith(prefix)) return index;
  }
  return -1;
}
