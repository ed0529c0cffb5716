// The stored messages of one chat, drawing only the rows in view. A chat opens at its end: the
// first drawing already holds the last rows, so the rows at the top are never made only to be
// scrolled away.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useLayoutEffect, type RefObject } from 'react';
import type { MessageRow } from '../../api/types';
import { MessageItem } from './MessageItem';

const ESTIMATED_ROW_PX = 120;
const estimateSize = () => ESTIMATED_ROW_PX;

export interface StoredRowsProps {
  messages: MessageRow[];
  scroller: RefObject<HTMLDivElement | null>;
  /** Keeps a reader who is near the bottom at the bottom. */
  follow: () => void;
  onRegenerate: () => void;
  onDelete: (id: number) => void;
  onRated: () => void;
}

// Memoised: a streaming answer redraws the list every frame, and the stored rows stay as they are.
export const StoredRows = memo(function StoredRows({ messages, scroller, follow, onRegenerate, onDelete, onRated }: StoredRowsProps) {
  // Kept while the messages stay: a new key function makes the list lay out every row anew, on
  // each measured row of an opening chat and each scroll step.
  const getItemKey = useCallback((index: number) => messages[index].id, [messages]);
  const rows = useVirtualizer({
    count: messages.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    overscan: 4,
    // The list's box is known before its rows are: the first range is the one in view.
    initialRect: scroller.current ? { width: scroller.current.clientWidth, height: scroller.current.clientHeight } : undefined,
    initialOffset: (list) => Math.max(0, list.getTotalSize() - (scroller.current?.clientHeight ?? 0)),
  });

  // Measured rows change the list's height; the reader at the bottom stays there.
  const totalSize = rows.getTotalSize();
  useLayoutEffect(follow, [follow, totalSize]);

  return (
    <div className="msg-wrap rows" style={{ height: totalSize }}>
      {rows.getVirtualItems().map((row) => (
        <div
          key={row.key}
          data-index={row.index}
          ref={rows.measureElement}
          className="row-slot"
          style={{ transform: `translateY(${row.start}px)` }}
        >
          <MessageItem
            message={messages[row.index]}
            isLast={row.index === messages.length - 1}
            onRegenerate={onRegenerate}
            onDelete={onDelete}
            onRated={onRated}
          />
        </div>
      ))}
    </div>
  );
});
