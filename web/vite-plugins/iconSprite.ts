// Writes the sprite of the main window's icons into its page, where the HTML parser builds it
// before any script runs.
import type { Plugin } from 'vite';
import { SPRITE_ICONS, spriteSymbolId, type SpriteIconName } from '../src/ui/spriteIcons.ts';

type IconNode = [tag: string, attributes: Record<string, string>][];

const escapeAttribute = (value: string) =>
  value.replaceAll('&', '&amp;').replaceAll('"', '&quot;').replaceAll('<', '&lt;');

async function symbolOf(name: SpriteIconName): Promise<string> {
  // Loaded by name at build time from the installed package.
  const specifier = `lucide-react/icons/${name}`;
  const icon = (await import(/* @vite-ignore */ specifier)) as { __iconData?: { node: IconNode } };
  if (!icon.__iconData) throw new Error(`${specifier} has no shape of its own; name the icon it stands for`);
  const shapes = icon.__iconData.node.map(([tag, attributes]) => {
    const written = Object.entries(attributes)
      .filter(([attribute]) => attribute !== 'key')
      .map(([attribute, value]) => ` ${attribute}="${escapeAttribute(String(value))}"`)
      .join('');
    return `<${tag}${written}/>`;
  });
  return `<symbol id="${spriteSymbolId(name)}" viewBox="0 0 24 24">${shapes.join('')}</symbol>`;
}

/** The sprite's markup: one symbol per icon. */
export async function iconSpriteMarkup(): Promise<string> {
  const symbols = await Promise.all(SPRITE_ICONS.map(symbolOf));
  return symbols.join('');
}

/** Puts the sprite at the start of the body of the page `page` (a file name such as "index.html"). */
export function iconSprite(page: string): Plugin {
  return {
    name: 'norvala-icon-sprite',
    async transformIndexHtml(_html, context) {
      if (!context.filename.endsWith('/' + page)) return [];
      return [
        {
          tag: 'svg',
          // Not `hidden`: WebKit keeps an SVG element with that attribute in the layout.
          attrs: {
            xmlns: 'http://www.w3.org/2000/svg',
            width: '0',
            height: '0',
            style: 'position: absolute',
            'aria-hidden': 'true',
          },
          children: await iconSpriteMarkup(),
          injectTo: 'body-prepend',
        },
      ];
    },
  };
}
