// Writes the settings' look onto the page root, where the stylesheet reads it.
import type { Settings } from './settingsDefaults';

function setProperty(root: HTMLElement, name: string, value: unknown, unit = ''): void {
  if (value === undefined || value === null) root.style.removeProperty(name);
  else root.style.setProperty(name, `${value}${unit}`);
}

export function applyAppearance(settings: Settings, root: HTMLElement = document.documentElement): void {
  if (settings.theme === undefined || settings.theme === null) root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', String(settings.theme));
  setProperty(root, '--accent', settings.accent);
  setProperty(root, '--font', settings.font);
  setProperty(root, '--font-size', settings.font_size, 'px');
  setProperty(root, '--radius', settings.radius, 'px');
  root.classList.toggle('no-blur', settings.blur === false);
  root.classList.toggle('no-anim', settings.animations === false);
}
