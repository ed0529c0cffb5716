// One entry of the project tree; an open folder lists its children again whenever the
// workspace's refresh counter moves.
import { ChevronDown, ChevronRight, FileText, Folder } from 'lucide-react';
import { useEffect, useState } from 'react';
import { list, type ProjectEntry } from '../../api/code';

export interface FileTreeItemProps {
  root: string;
  entry: ProjectEntry;
  depth: number;
  currentPath: string;
  refresh: number;
  onOpenFile: (path: string) => void;
}

export function FileTreeItem(props: FileTreeItemProps) {
  const { root, entry, refresh } = props;
  const [open, setOpen] = useState(false);
  const [children, setChildren] = useState<ProjectEntry[]>([]);

  useEffect(() => {
    if (!entry.dir || !open) return;
    let live = true;
    list(root, entry.path).then(
      (found) => live && setChildren(found),
      () => live && setChildren([]),
    );
    return () => {
      live = false;
    };
  }, [root, entry.dir, entry.path, open, refresh]);

  const activate = () => (entry.dir ? setOpen(!open) : props.onOpenFile(entry.path));
  return (
    <>
      <div
        className={props.currentPath === entry.path ? 'tree-item active' : 'tree-item'}
        style={{ paddingLeft: 8 + 12 * props.depth }}
        title={entry.path}
        onClick={activate}
      >
        {entry.dir && (open ? <ChevronDown size={12} /> : <ChevronRight size={12} />)}
        {entry.dir ? <Folder size={14} className="tree-folder" /> : <FileText size={14} className="tree-file" />}
        <span>{entry.name}</span>
      </div>
      {open &&
        children.map((child) => (
          <FileTreeItem key={child.path} {...props} entry={child} depth={props.depth + 1} />
        ))}
    </>
  );
}
