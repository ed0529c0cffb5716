// The view "code": one project folder as a tree, its files in editor tabs, their saved versions,
// a terminal, the site preview and the project agent.
import { FilePlus, FolderOpen, FolderPlus, GitCommitHorizontal, Globe, Hammer, History, Save, SquareTerminal, X } from 'lucide-react';
import type { Text } from '@codemirror/state';
import { useCallback, useEffect, useRef, useState } from 'react';
import * as code from '../../api/code';
import type { ProjectEntry } from '../../api/code';
import { errorText } from '../../api/shared';
import { dialog, fileUrl, ignore } from '../../bridge';
import { modelName } from '../../models/catalog';
import { toastError, useApp } from '../../stores/app';
import { updateSettings, useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import { useEvent } from '../../ui/useEvent';
import { askConfirm, askText, showDiff } from '../../windows/main/dialogStore';
import { CodeEditor } from './CodeEditor';
import { contentOf, fileFromDisk, isModified, nextRevision, type OpenFile } from './openFile';
import { FileTreeItem } from './FileTreeItem';
import { PreviewModal } from './PreviewModal';
import { ProjectAgent } from './ProjectAgent';
import { TerminalPanel } from './TerminalPanel';
import { codeText } from './texts';
import { VersionPanel } from './VersionPanel';
import {
  buildCommandGuess,
  commitLine,
  fileName,
  folderName,
  hasEntry,
  mkdirLine,
  normalizeProjectPath,
  previewTarget,
  withCommand,
  withError,
  withFreshTime,
  withResult,
} from './workspaceLogic';
import './code.css';

/** The one folder the user picked, or null. */
async function pickFolder(): Promise<string | null> {
  const chosen = await dialog().open({ directory: true });
  return (Array.isArray(chosen) ? (chosen.length === 1 ? chosen[0] : null) : chosen) || null;
}

async function chooseFolder(): Promise<void> {
  const folder = await pickFolder();
  if (folder) await updateSettings({ code_root: folder });
}

function Hero() {
  return (
    <div className="main glass">
      <div className="hero code-hero">
        <ModelIcon id="script" size={26} />
        <h1>{codeText('title')}</h1>
        <p className="sub">{codeText('heroText')}</p>
        <button className="btn primary" onClick={() => chooseFolder().catch(toastError)}>
          <FolderOpen size={15} /> {codeText('openProject')}
        </button>
      </div>
    </div>
  );
}

export function CodeWorkspace() {
  const root = useSettings().code_root;
  return root ? <Workspace root={root} /> : <Hero />;
}

function Workspace({ root }: { root: string }) {
  const installed = useApp((app) => app.models);
  const [entries, setEntries] = useState<ProjectEntry[]>([]);
  const [refresh, setRefresh] = useState(0);
  const [files, setFiles] = useState<OpenFile[]>([]);
  const [currentPath, setCurrentPath] = useState('');
  const [terminal, setTerminal] = useState('');
  const [terminalShown, setTerminalShown] = useState(true);
  const [running, setRunning] = useState(false);
  const [preview, setPreview] = useState('');
  const [versions, setVersions] = useState<string[] | null>(null);

  // The open files as the last change left them: saves, events and the editor read them between
  // renders. A keystroke changes only this, and renders the workspace again only when it marks or
  // unmarks its tab, so that typing costs the editor's work and no more.
  const filesNow = useRef(files);
  const changeFiles = (change: (files: OpenFile[]) => OpenFile[]) => {
    filesNow.current = change(filesNow.current);
    setFiles(filesNow.current);
  };
  const rootNow = useRef(root);
  rootNow.current = root;

  const reloadTree = useCallback(() => {
    code
      .list(root, '')
      .then(
        (found) => rootNow.current === root && setEntries(found),
        (reason) => rootNow.current === root && toastError(reason),
      )
      .finally(() => setRefresh((count) => count + 1));
  }, [root]);

  useEffect(reloadTree, [reloadTree]);

  const current = filesNow.current.find((file) => file.path === currentPath) ?? null;

  const putFile = (path: string, content: string) =>
    changeFiles((open) =>
      open.some((file) => file.path === path)
        ? open.map((file) => (file.path === path ? fileFromDisk(path, content) : file))
        : [...open, fileFromDisk(path, content)],
    );

  const openFile = async (path: string) => {
    if (!filesNow.current.some((file) => file.path === path)) {
      let content: string;
      try {
        content = await code.read(root, path);
      } catch (reason) {
        toastError(reason);
        return;
      }
      if (!filesNow.current.some((file) => file.path === path)) {
        changeFiles((open) => [...open, fileFromDisk(path, content)]);
      }
    }
    setCurrentPath(path);
    setVersions(null);
  };

  const closeFile = (path: string) => {
    changeFiles((open) => open.filter((file) => file.path !== path));
    if (path === currentPath) {
      setCurrentPath(filesNow.current[0]?.path ?? '');
      setVersions(null);
    }
  };

  const editText = (path: string, text: Text) => {
    const before = filesNow.current.find((file) => file.path === path);
    if (!before) return;
    const edited = { ...before, text };
    filesNow.current = filesNow.current.map((file) => (file === before ? edited : file));
    if (isModified(edited) !== isModified(before)) setFiles(filesNow.current);
  };

  const save = () => {
    const file = filesNow.current.find((open) => open.path === currentPath);
    if (!file) return;
    const written = file.text;
    code.write(root, file.path, contentOf(file)).then(
      () =>
        changeFiles((open) =>
          open.map((other) => (other.path === file.path ? { ...other, saved: written, revision: nextRevision() } : other)),
        ),
      toastError,
    );
  };

  const runInTerminal = (command: string) => {
    if (!root || !command.trim()) return;
    setRunning(true);
    setTerminalShown(true);
    setTerminal((text) => withCommand(text, command));
    code
      .run(root, command)
      .then(
        (result) => setTerminal((text) => withResult(text, result)),
        (reason) => setTerminal((text) => withError(text, errorText(reason))),
      )
      .finally(() => {
        setRunning(false);
        reloadTree();
      });
  };

  // A file the agent wrote: shown at once, unless the user has unsaved edits in it.
  useEvent('code-changed', ({ path: written }) => {
    reloadTree();
    const path = normalizeProjectPath(written);
    const untouched = () => {
      const open = filesNow.current.find((file) => file.path === path);
      return !open || !isModified(open);
    };
    if (!untouched()) return;
    code.read(root, path).then(
      (content) => {
        if (rootNow.current !== root || !untouched()) return;
        putFile(path, content);
        setCurrentPath(path);
      },
      () => {},
    );
  });

  const toggleVersions = () => {
    if (versions) {
      setVersions(null);
      return;
    }
    const path = currentPath;
    code.history(root, path).then((found) => setVersions(found), () => {});
  };

  const compare = async (version: string) => {
    const path = currentPath;
    const old = await code.historyRead(root, path, version);
    const file = filesNow.current.find((open) => open.path === path);
    const now = file ? contentOf(file) : '';
    const difference = await code.diff(old, now, path);
    await (difference ? showDiff(codeText('diffTitle'), difference) : askConfirm(codeText('diffTitle'), codeText('noDiff')));
  };

  const restore = async (version: string) => {
    const path = currentPath;
    if (!(await askConfirm(codeText('restoreQuestion'), version))) return;
    await code.restore(root, path, version);
    putFile(path, await code.read(root, path));
    setVersions(null);
  };

  const newFile = async () => {
    const path = (await askText(codeText('newFilePath'), 'src/new.txt'))?.trim();
    if (!path) return;
    await code.write(root, path, '');
    reloadTree();
    await openFile(path);
  };

  const newFolder = async () => {
    const path = (await askText(codeText('newFolderPath')))?.trim();
    if (path) runInTerminal(mkdirLine(path));
  };

  const openOtherFolder = async () => {
    const folder = await pickFolder();
    if (!folder) return;
    changeFiles(() => []);
    setCurrentPath('');
    setVersions(null);
    await updateSettings({ code_root: folder });
  };

  const commit = async () => {
    const message = await askText(codeText('commitMessage'), '');
    if (message) runInTerminal(commitLine(message, entries));
  };

  const build = buildCommandGuess(entries);

  return (
    <div className="code-layout code-workspace">
      <div className="glass code-tree">
        <div className="code-tree-head">
          <b title={root}>{folderName(root)}</b>
          <button className="icon-btn" title={codeText('newFile')} onClick={() => newFile().catch(ignore)}>
            <FilePlus size={15} />
          </button>
          <button className="icon-btn" title={codeText('newFolder')} onClick={() => newFolder().catch(ignore)}>
            <FolderPlus size={15} />
          </button>
          <button className="icon-btn" title={codeText('openOther')} onClick={() => openOtherFolder().catch(toastError)}>
            <FolderOpen size={15} />
          </button>
        </div>
        <div className="tree">
          {entries.map((entry) => (
            <FileTreeItem
              key={entry.path}
              root={root}
              entry={entry}
              depth={0}
              currentPath={currentPath}
              refresh={refresh}
              onOpenFile={(path) => void openFile(path)}
            />
          ))}
        </div>
      </div>

      <div className="glass code-center">
        <div className="code-tabs-row">
          <div className="code-tabs">
            {files.map((file) => (
              <div
                key={file.path}
                className={file.path === currentPath ? 'code-tab active' : 'code-tab'}
                title={file.path}
                onClick={() => {
                  setCurrentPath(file.path);
                  setVersions(null);
                }}
              >
                <span>{fileName(file.path)}</span>
                {isModified(file) && <span className="modified-dot" />}
                <button
                  className="code-tab-close"
                  onClick={(event) => {
                    event.stopPropagation();
                    closeFile(file.path);
                  }}
                >
                  <X size={12} />
                </button>
              </div>
            ))}
          </div>
          <div className="code-actions">
            {current && (
              <>
                <button className="icon-btn save" title={codeText('save')} onClick={save}>
                  <Save size={15} />
                </button>
                <button
                  className={versions ? 'icon-btn versions on' : 'icon-btn versions'}
                  title={codeText('versions')}
                  onClick={toggleVersions}
                >
                  <History size={15} />
                </button>
              </>
            )}
            {hasEntry(entries, 'index.html') && (
              <button
                className="icon-btn preview"
                title={codeText('sitePreview')}
                onClick={() => setPreview(withFreshTime(fileUrl(previewTarget(root)), Date.now()))}
              >
                <Globe size={15} />
              </button>
            )}
            {build && (
              <button className="icon-btn build" title={codeText('buildTip') + build} onClick={() => runInTerminal(build)}>
                <Hammer size={15} />
              </button>
            )}
            <button className="icon-btn commit" title="Git commit" onClick={() => commit().catch(ignore)}>
              <GitCommitHorizontal size={15} />
            </button>
            <button
              className={terminalShown ? 'icon-btn terminal-toggle on' : 'icon-btn terminal-toggle'}
              title={codeText('terminal')}
              onClick={() => setTerminalShown(!terminalShown)}
            >
              <SquareTerminal size={15} />
            </button>
          </div>
        </div>
        {versions && current && (
          <VersionPanel
            versions={versions}
            onCompare={(version) => compare(version).catch(ignore)}
            onRestore={(version) => restore(version).catch(ignore)}
          />
        )}
        {current ? (
          <CodeEditor
            path={current.path}
            text={current.text}
            revision={current.revision}
            onChange={(text) => editText(current.path, text)}
            onSave={save}
          />
        ) : (
          <div className="code-editor empty">{codeText('pickFile')}</div>
        )}
        {terminalShown && (
          <TerminalPanel text={terminal} running={running} onRun={runInTerminal} onClear={() => setTerminal('')} />
        )}
      </div>

      <ProjectAgent root={root} currentPath={currentPath} models={installed.map(modelName)} />

      {preview && (
        <PreviewModal
          address={preview}
          onReload={() => setPreview(withFreshTime(preview, Date.now()))}
          onClose={() => setPreview('')}
        />
      )}
    </div>
  );
}
