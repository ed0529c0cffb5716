// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { SPRITE_ICONS } from '../src/ui/spriteIcons';
import { iconSprite, iconSpriteMarkup } from './iconSprite';

type HtmlTags = { tag: string; children: string }[];

describe('the icon sprite', () => {
  it('holds one symbol per icon with lucide\'s shapes and no React keys', async () => {
    const markup = await iconSpriteMarkup();
    const ids = [...markup.matchAll(/<symbol id="([^"]+)" viewBox="0 0 24 24">/g)].map((match) => match[1]);
    expect(ids).toEqual(SPRITE_ICONS.map((name) => `icon-${name}`));
    const cpu = (await import('lucide-react/icons/cpu')) as unknown as { __iconData: { node: unknown[] } };
    const cpuSymbol = /<symbol id="icon-cpu"[^>]*>(.*?)<\/symbol>/.exec(markup)![1];
    expect(cpuSymbol.match(/<(path|rect|circle|line|polyline|ellipse|polygon) /g)).toHaveLength(cpu.__iconData.node.length);
    expect(markup).not.toContain(' key=');
  });

  it('goes into the main window\'s page only', async () => {
    const plugin = iconSprite('index.html');
    const transform = plugin.transformIndexHtml as (html: string, context: { filename: string }) => Promise<HtmlTags>;
    const main = await transform('', { filename: '/pages/index.html' });
    expect(main).toHaveLength(1);
    expect(main[0].tag).toBe('svg');
    expect(main[0].children).toContain('<symbol id="icon-plus"');
    expect(await transform('', { filename: '/pages/island.html' })).toEqual([]);
  });
});
