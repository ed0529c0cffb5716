// Endless animations (the splash orb, busy dots, pulsing icons) stop while nobody looks at the
// window: hidden or minimised at once, unfocused after a short grace, so a click into another
// window for a moment does not freeze them. An idle window then draws no frames at all. The
// island lives unfocused on top of other windows and is watched there, so it stops only when
// hidden.
export const UNFOCUSED_GRACE_MS = 3000;

const STILL_CLASS = 'still';

export function stillWhenAway(
  options: { whenUnfocused: boolean },
  root: HTMLElement = document.documentElement,
): void {
  let unfocusedTimer: ReturnType<typeof setTimeout> | null = null;

  const update = () => {
    if (unfocusedTimer !== null) clearTimeout(unfocusedTimer);
    unfocusedTimer = null;
    if (document.hidden) {
      root.classList.add(STILL_CLASS);
    } else if (options.whenUnfocused && !document.hasFocus()) {
      root.classList.remove(STILL_CLASS);
      unfocusedTimer = setTimeout(() => root.classList.add(STILL_CLASS), UNFOCUSED_GRACE_MS);
    } else {
      root.classList.remove(STILL_CLASS);
    }
  };

  document.addEventListener('visibilitychange', update);
  window.addEventListener('focus', update);
  window.addEventListener('blur', update);
  update();
}
