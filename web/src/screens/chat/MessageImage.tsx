// A stored chat image; nothing until it has been read, and nothing when it cannot be.
import { useEffect, useState } from 'react';
import { readImage } from '../../api/chat';

export function MessageImage(props: { path: string; big: boolean }) {
  const [b64, setB64] = useState<string | null>(null);
  useEffect(() => {
    let mounted = true;
    readImage(props.path).then(
      (data) => mounted && setB64(data),
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, [props.path]);
  if (!b64) return null;
  const style = props.big ? { maxWidth: 420, maxHeight: 420 } : undefined;
  return <img src={'data:image/png;base64,' + b64} style={style} alt="" />;
}
