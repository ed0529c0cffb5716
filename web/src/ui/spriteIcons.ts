// The icons of the main window's frame and chat screen: what the window draws first and what
// every chat repeats. Their shapes, lucide's own, are written into the page as one sprite when
// the pages are built, so an icon costs two elements and no component of its own.
export const SPRITE_ICONS = [
  'arrow-up',
  'audio-lines',
  'book-open',
  'boxes',
  'brain',
  'check',
  'circle-x',
  'code-xml',
  'copy',
  'cpu',
  'database',
  'file-text',
  'folder',
  'languages',
  'library',
  'loader-circle',
  'message-square',
  'mic',
  'minus',
  'monitor',
  'mouse-pointer-click',
  'palette',
  'panel-top',
  'paperclip',
  'pencil',
  'picture-in-picture-2',
  'plus',
  'rotate-ccw',
  'scan-eye',
  'search',
  'settings',
  'square',
  'thumbs-down',
  'thumbs-up',
  'trash',
  'volume-2',
  'x',
] as const;

export type SpriteIconName = (typeof SPRITE_ICONS)[number];

/** The id of an icon's symbol in the page's sprite. */
export const spriteSymbolId = (name: SpriteIconName) => `icon-${name}`;
