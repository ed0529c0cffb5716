// The GitHub extensions are built once and shared by every render: each render must still parse
// them fully, and one text's footnotes must not leak into the next.
import { renderToStaticMarkup } from 'react-dom/server';
import { expect, it } from 'vitest';
import { MessageRenderer } from './MessageRenderer';

const html = (text: string) => renderToStaticMarkup(<MessageRenderer text={text} />);

it('renders the GitHub extensions on every render, with each text its own footnotes', () => {
  const first = '| a |\n|---|\n| 1 |\n\n- [x] done\n\n~~old~~ https://example.org\n\nNote[^n].\n\n[^n]: first';
  for (const text of [first, first + '\n']) {
    const out = html(text);
    expect(out).toContain('<table>');
    expect(out).toContain('type="checkbox"');
    expect(out).toContain('<del>old</del>');
    expect(out).toContain('href="https://example.org"');
    expect(out).toContain('first');
  }
  const second = html('Other[^m].\n\n[^m]: second');
  expect(second).toContain('second');
  expect(second).not.toContain('first');
});
