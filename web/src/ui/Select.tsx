// A drop-down the page draws itself. WebKitGTK hands a native `select` to the GTK theme, which paints
// it against the page's colours, and its pop-up can keep the window's pointer grab after it closes;
// this one is a button and a listbox the stylesheet owns. It takes `<option>` children like a
// `select`, so a list reads the same where it is written.
import {
  Children,
  isValidElement,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactElement,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { closeOnEscape } from './escape';
import { nextActive, typeAheadMatch, type ChoiceRow } from './selectLogic';

type OptionProps = { value?: string | number; disabled?: boolean; children?: ReactNode };

type Choice = ChoiceRow & { label: ReactNode };

function choicesOf(children: ReactNode): Choice[] {
  const choices: Choice[] = [];
  Children.forEach(children, (child) => {
    if (!isValidElement(child)) return;
    const element = child as ReactElement<OptionProps>;
    if (element.type !== 'option') return;
    const label = element.props.children;
    const value = element.props.value ?? (typeof label === 'string' ? label : '');
    choices.push({ value: String(value), label, text: textOf(label), disabled: element.props.disabled === true });
  });
  return choices;
}

function textOf(node: ReactNode): string {
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(textOf).join('');
  return '';
}

type Place = { left: number; width: number; top?: number; bottom?: number; maxHeight: number };

const GAP = 4;

function placeBelowOrAbove(trigger: DOMRect): Place {
  const below = window.innerHeight - trigger.bottom - GAP * 2;
  const above = trigger.top - GAP * 2;
  const width = Math.max(trigger.width, 160);
  const left = Math.max(GAP, Math.min(trigger.left, window.innerWidth - width - GAP));
  if (below >= 160 || below >= above) return { left, width, top: trigger.bottom + GAP, maxHeight: Math.max(below, 80) };
  return { left, width, bottom: window.innerHeight - trigger.top + GAP, maxHeight: above };
}

// Only the list scrolls to show its active row: scrolling the page would move the button away,
// which closes the list.
function keepRowInView(list: HTMLElement, row: HTMLElement) {
  if (row.offsetTop < list.scrollTop) list.scrollTop = row.offsetTop;
  else if (row.offsetTop + row.offsetHeight > list.scrollTop + list.clientHeight) {
    list.scrollTop = row.offsetTop + row.offsetHeight - list.clientHeight;
  }
}

export function Select(props: {
  value: string | number;
  onChange: (value: string) => void;
  children: ReactNode;
  className?: string;
  title?: string;
  disabled?: boolean;
  'aria-label'?: string;
}) {
  const choices = choicesOf(props.children);
  const value = String(props.value);
  const chosen = choices.find((choice) => choice.value === value);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [place, setPlace] = useState<Place | null>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const typed = useRef({ text: '', at: 0 });
  const listId = useId();

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };
  const openList = () => {
    if (props.disabled || choices.length === 0) return;
    const index = choices.findIndex((choice) => choice.value === value);
    setActive(index >= 0 ? index : nextActive(choices, -1, 1));
    setOpen(true);
  };
  const pick = (index: number) => {
    const choice = choices[index];
    if (!choice || choice.disabled) return;
    close(true);
    if (choice.value !== value) props.onChange(choice.value);
  };

  useLayoutEffect(() => {
    if (!open || !trigger.current) return;
    const measure = () => trigger.current && setPlace(placeBelowOrAbove(trigger.current.getBoundingClientRect()));
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    list.current?.focus({ preventScroll: true });
    const outside = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!list.current?.contains(target) && !trigger.current?.contains(target)) close(false);
    };
    // A scroll that moves the button takes the list along; once the button has left the window the
    // list closes. A screen that lays itself out again (a poll's answer) scrolls a little as well,
    // which must not close a list the user is reading.
    const scrolled = (event: Event) => {
      const target = event.target;
      const moved = target === document || (target instanceof Node && target.contains(trigger.current));
      if (!moved || list.current?.contains(target as Node) || !trigger.current) return;
      const box = trigger.current.getBoundingClientRect();
      if (box.bottom < 0 || box.top > window.innerHeight) close(false);
      else setPlace(placeBelowOrAbove(box));
    };
    const unbind = closeOnEscape(() => close(true));
    document.addEventListener('pointerdown', outside, true);
    document.addEventListener('scroll', scrolled, true);
    return () => {
      unbind();
      document.removeEventListener('pointerdown', outside, true);
      document.removeEventListener('scroll', scrolled, true);
    };
  }, [open]);

  useEffect(() => {
    const item = open ? list.current?.querySelector<HTMLElement>(`[data-index="${active}"]`) : null;
    if (list.current && item) keepRowInView(list.current, item);
  }, [open, active]);

  const typeAhead = (key: string) => {
    const now = Date.now();
    typed.current = { text: now - typed.current.at < 700 ? typed.current.text + key : key, at: now };
    const found = typeAheadMatch(choices, typed.current.text, open ? active : choices.findIndex((c) => c.value === value));
    return found;
  };

  const onTriggerKey = (event: KeyboardEvent) => {
    if (['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(event.key)) {
      event.preventDefault();
      openList();
    } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const found = typeAhead(event.key);
      if (found >= 0 && choices[found].value !== value) props.onChange(choices[found].value);
    }
  };

  const onListKey = (event: KeyboardEvent) => {
    const moves: Record<string, () => number> = {
      ArrowDown: () => nextActive(choices, active, 1),
      ArrowUp: () => nextActive(choices, active, -1),
      Home: () => nextActive(choices, -1, 1),
      End: () => nextActive(choices, choices.length, -1),
      PageDown: () => nextActive(choices, Math.min(active + 9, choices.length - 1) - 1, 1),
      PageUp: () => nextActive(choices, Math.max(active - 9, 0) + 1, -1),
    };
    if (moves[event.key]) {
      event.preventDefault();
      setActive(moves[event.key]());
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      pick(active);
    } else if (event.key === 'Tab') {
      close(false);
    } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const found = typeAhead(event.key);
      if (found >= 0) setActive(found);
    }
  };

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className={'select' + (props.className ? ' ' + props.className : '')}
        title={props.title}
        aria-label={props['aria-label']}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={props.disabled}
        data-value={value}
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={onTriggerKey}
      >
        <span className="select-label">{chosen?.label ?? ''}</span>
        <svg className="select-arrow" width="14" height="14" viewBox="0 0 24 24" aria-hidden="true">
          <path d="m6 9 6 6 6-6" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </button>
      {open &&
        place &&
        createPortal(
          <ul
            ref={list}
            id={listId}
            className="select-list"
            role="listbox"
            tabIndex={-1}
            aria-activedescendant={`${listId}-${active}`}
            aria-label={props['aria-label'] ?? props.title}
            style={{ left: place.left, minWidth: place.width, top: place.top, bottom: place.bottom, maxHeight: place.maxHeight }}
            onKeyDown={onListKey}
          >
            {choices.map((choice, index) => (
              <li
                key={choice.value + ':' + index}
                id={`${listId}-${index}`}
                data-index={index}
                data-value={choice.value}
                role="option"
                aria-selected={choice.value === value}
                aria-disabled={choice.disabled || undefined}
                className={(index === active ? 'active' : '') + (choice.value === value ? ' chosen' : '')}
                onPointerMove={() => !choice.disabled && index !== active && setActive(index)}
                onClick={() => pick(index)}
              >
                {choice.label}
              </li>
            ))}
          </ul>,
          document.body,
        )}
    </>
  );
}
