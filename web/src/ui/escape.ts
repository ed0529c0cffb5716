// Escape closes what opened last: a list over a dialog closes before the dialog does. Every pop-up
// and dialog registers while it is open; one document listener answers for all of them.
type Closer = () => void;

const open: Closer[] = [];

function onKey(event: KeyboardEvent) {
  if (event.key !== 'Escape' || open.length === 0 || event.defaultPrevented) return;
  event.preventDefault();
  event.stopPropagation();
  open[open.length - 1]();
}

/** Registers `close` as the newest open layer; the returned function unregisters it. */
export function closeOnEscape(close: Closer): () => void {
  if (open.length === 0) document.addEventListener('keydown', onKey, true);
  const entry: Closer = () => close();
  open.push(entry);
  return () => {
    const index = open.lastIndexOf(entry);
    if (index >= 0) open.splice(index, 1);
    if (open.length === 0) document.removeEventListener('keydown', onKey, true);
  };
}
