// Endless animations (the splash orb, busy dots, pulsing icons) stop while nobody looks at the
// window: hidden or minimised at once, unfocused after a short grace, so a click into another
// window for a moment does not freeze them. An idle window then draws no frames at all. The
// island lives unfocused on top of other windows and is watched there, so it stops only when
// hidden.
//
// Every frame of an animation costs a composition of the whole window, which without a graphics
// card is most of a core (the orb alone, in a window of the default size). So the purely
// decorative ones (the orb) move only while someone uses the window: a window that has just opened
// holds them still until its first pointer or key input (start-up has better uses for the
// processor, and a program nobody touches costs nothing), and they rest again once nobody has
// touched it for a few seconds. Input wakes them where they stopped.
// Animations that show work going on (busy dots, spinners, the streaming cursor) go on.
export const UNFOCUSED_GRACE_MS = 3000;
export const UNTOUCHED_GRACE_MS = 5000;

const STILL_CLASS = 'still';
const RESTING_CLASS = 'resting';
const INPUT_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel'] as const;

export function stillWhenAway(
  options: { whenUnfocused: boolean; restWhenUntouched?: boolean },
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
  if (options.restWhenUntouched) restWhenUntouched(root);
}

function restWhenUntouched(root: HTMLElement): void {
  // Pointer moves come by the hundred: each only notes its time, and one timer looks at it.
  let lastInput = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const check = () => {
    const quiet = performance.now() - lastInput;
    if (quiet >= UNTOUCHED_GRACE_MS) {
      timer = null;
      root.classList.add(RESTING_CLASS);
    } else {
      timer = setTimeout(check, UNTOUCHED_GRACE_MS - quiet);
    }
  };
  const touched = () => {
    lastInput = performance.now();
    if (timer === null) {
      root.classList.remove(RESTING_CLASS);
      timer = setTimeout(check, UNTOUCHED_GRACE_MS);
    }
  };
  for (const name of INPUT_EVENTS) window.addEventListener(name, touched, { capture: true, passive: true });
  root.classList.add(RESTING_CLASS);
}
