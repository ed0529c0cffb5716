// The lower half of the chat screen: attachments, the prompt list, the text box and the tool row.
import { useEffect, useRef, type ClipboardEvent, type KeyboardEvent } from 'react';
import { dialog } from '../../bridge';
import { readImageFile } from '../../api/ollama';
import { blobToBase64, errorText } from '../../api/shared';
import { screenshot } from '../../api/pc';
import { extractDocument } from '../../api/tools';
import { lookupText } from '../../i18n';
import { AnswerModes, type ModeId } from '../../models/router';
import { setApp, setView, showToast, toastError, useApp } from '../../stores/app';
import { updateSettings, useSettings } from '../../stores/settings';
import { useLiveAnswerPart } from '../../stores/stream';
import { isActive } from './liveParts';
import { useEvent } from '../../ui/useEvent';
import { SpriteIcon } from '../../ui/SpriteIcon';
import {
  attachmentKind,
  DocumentExtensions,
  fileName,
  ImageExtensions,
  type Attachment,
} from './attachments';
import { ModelPicker } from './ModelPicker';
import { sendChat, stopAnswer } from './send';
import { patchSession, useChatSession, useSessionValue, type ChatSession } from './session';
import { dictate, listeningPlaceholder, readNewAnswer, toggleVoiceConversation } from './voiceTurns';
import { Select } from '../../ui/Select';
import { chatText, type ChatTextKey } from './texts';

// What each answer mode does, shown on the mode picker.
const ModeHints: Record<ModeId, ChatTextKey> = {
  auto: 'modeAutoHint',
  instant: 'modeInstantHint',
  balanced: 'modeBalancedHint',
  thinking: 'modeThinkingHint',
  deep: 'modeDeepHint',
  agent: 'modeAgentHint',
};

const TEXT_BOX_MAX_PX = 260;
const ICON = { size: 16, strokeWidth: 1.7 } as const;

function addAttachment(session: ChatSession, attachment: Attachment): void {
  patchSession(session, { attachments: [...session.get().attachments, attachment] });
}

/** Reads the files one after another; a file that fails is reported and the rest still come. */
export async function addFiles(session: ChatSession, paths: readonly string[]): Promise<void> {
  for (const path of paths) {
    const name = fileName(path);
    try {
      if (attachmentKind(path) === 'image') {
        addAttachment(session, { kind: 'image', b64: await readImageFile(path), name });
      } else {
        const document = await extractDocument(path);
        addAttachment(session, { kind: 'doc', name: document.name, text: document.text });
      }
    } catch (reason) {
      showToast(`${name}: ${errorText(reason)}`, true);
    }
  }
}

async function pickFiles(session: ChatSession): Promise<void> {
  const chosen = await dialog().open({
    multiple: true,
    filters: [
      {
        name: chatText('imagesDocuments'),
        extensions: [...ImageExtensions, ...DocumentExtensions],
      },
      { name: '*', extensions: ['*'] },
    ],
  });
  if (chosen == null) return;
  await addFiles(session, Array.isArray(chosen) ? chosen : [chosen]);
}

async function attachScreenshot(session: ChatSession): Promise<void> {
  try {
    const shot = await screenshot();
    addAttachment(session, { kind: 'image', b64: shot.b64, name: 'screenshot.png' });
    if (session.get().text === '') {
      patchSession(session, {
        text: chatText('whatIsOnMy'),
      });
    }
    showToast(chatText('screenshotSaved') + shot.path);
  } catch (reason) {
    toastError(reason);
  }
}

async function pasteImages(session: ChatSession, event: ClipboardEvent<HTMLTextAreaElement>): Promise<void> {
  const images = [...event.clipboardData.files].filter((file) => file.type.startsWith('image/'));
  if (images.length === 0) return;
  event.preventDefault();
  try {
    for (const file of images) {
      addAttachment(session, { kind: 'image', b64: await blobToBase64(file), name: file.name || 'image.png' });
    }
  } catch {
    // An unreadable pasted image is dropped with the ones after it.
  }
}

function AttachmentStrip(props: { session: ChatSession; attachments: Attachment[] }) {
  if (props.attachments.length === 0) return null;
  // The stored language may be any text; counts follow the language the texts are shown in.
  const format = new Intl.NumberFormat(chatText('numberLocale'));
  return (
    <div className="attachments">
      {props.attachments.map((attachment, index) => (
        <span className="attachment" key={index}>
          {attachment.kind === 'image' ? (
            <img src={'data:image/png;base64,' + attachment.b64} alt="" />
          ) : (
            <SpriteIcon name="file-text" size={14} />
          )}
          {attachment.name}
          {attachment.kind === 'doc' ? ' · ' + format.format(attachment.text.length) + ' симв.' : ''}
          <button
            className="x"
            onClick={() =>
              patchSession(props.session, {
                attachments: props.session.get().attachments.filter((_, position) => position !== index),
              })
            }
            title={lookupText('delete')}
          >
            <SpriteIcon name="x" size={12} />
          </button>
        </span>
      ))}
    </div>
  );
}

function PromptList(props: { session: ChatSession; text: string }) {
  const prompts = useApp((app) => app.prompts);
  if (!props.text.startsWith('/')) return null;
  const filter = props.text.slice(1).toLowerCase();
  const shown = prompts.filter((prompt) => prompt.title.toLowerCase().includes(filter));
  return (
    <div className="prompt-pop">
      {shown.map((prompt) => (
        <div key={prompt.id} className="picker-item" onClick={() => patchSession(props.session, { text: prompt.content })}>
          <b>{prompt.title}</b> <span className="small">{prompt.category}</span>
        </div>
      ))}
    </div>
  );
}

export function Composer() {
  const session = useChatSession();
  const settings = useSettings();
  const text = useSessionValue((state) => state.text);
  const attachments = useSessionValue((state) => state.attachments);
  const useKb = useSessionValue((state) => state.useKb);
  const listening = useSessionValue((state) => state.listening);
  const conversation = useSessionValue((state) => state.voiceConversation);
  const messages = useSessionValue((state) => state.messages);
  const sending = useSessionValue((state) => state.sending);
  const chatId = useApp((app) => app.chatId);
  const composerInsert = useApp((app) => app.composerInsert);
  const streaming = useLiveAnswerPart(chatId, isActive);
  const box = useRef<HTMLTextAreaElement>(null);
  const lastSpoken = useRef(0);

  useEvent('drop', (payload) => void addFiles(session, payload.paths));

  useEffect(() => {
    if (composerInsert == null) return;
    const current = session.get().text;
    patchSession(session, { text: current === '' ? composerInsert : current + '\n' + composerInsert });
    setApp({ composerInsert: null });
    box.current?.focus();
  }, [composerInsert, session]);

  useEffect(() => {
    const element = box.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = Math.min(element.scrollHeight, TEXT_BOX_MAX_PX) + 'px';
  }, [text]);

  useEffect(() => {
    lastSpoken.current = readNewAnswer(session, lastSpoken.current);
  }, [messages, session]);

  const blank = text.trim() === '' && attachments.length === 0;
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (!blank) void sendChat(session);
  };

  const allowed = Boolean(settings.allow_control || settings.allow_files);
  const mode = AnswerModes.find((candidate) => candidate.id === settings.intel_mode) ?? AnswerModes[0];
  const placeholder = listening
    ? listeningPlaceholder()
    : lookupText('placeholder') + '  /  — ' + chatText('prompts');

  return (
    <div className="composer-wrap">
      <PromptList session={session} text={text} />
      <div className="composer">
        <AttachmentStrip session={session} attachments={attachments} />
        <textarea
          ref={box}
          rows={1}
          value={text}
          placeholder={placeholder}
          onChange={(event) => patchSession(session, { text: event.target.value })}
          onKeyDown={onKeyDown}
          onPaste={(event) => void pasteImages(session, event)}
        />
        <div className="tools">
          <button className="icon-btn attach" title={lookupText('attach')} onClick={() => pickFiles(session).catch(toastError)}>
            <SpriteIcon name="paperclip" {...ICON} />
          </button>
          <button className="icon-btn screen" title={lookupText('analyzeScreen')} onClick={() => void attachScreenshot(session)}>
            <SpriteIcon name="monitor" {...ICON} />
          </button>
          <button
            className={listening && !conversation ? 'icon-btn dictate rec' : 'icon-btn dictate'}
            title={lookupText('voiceInput')}
            onClick={() => void dictate(session)}
          >
            <SpriteIcon name="mic" {...ICON} />
          </button>
          <button
            className={conversation ? 'icon-btn conversation on' : 'icon-btn conversation'}
            title={lookupText('voiceChat')}
            onClick={() => toggleVoiceConversation(session)}
          >
            <SpriteIcon name="audio-lines" {...ICON} />
          </button>
          <Select
            className="mode-toggle"
            value={String(settings.intel_mode)}
            title={chatText(ModeHints[mode.id])}
            onChange={(picked) => updateSettings({ intel_mode: picked }).catch(toastError)}
          >
            {AnswerModes.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.icon ? entry.icon + ' ' : ''}
                {entry.name}
              </option>
            ))}
          </Select>
          <button
            className={settings.tools && allowed ? 'icon-btn pc-control on' : 'icon-btn pc-control'}
            title={
              lookupText('pcControl') +
              (allowed
                ? ''
                : ' — ' + chatText('enableAccessInSettings'))
            }
            onClick={() => (allowed ? updateSettings({ tools: !settings.tools }).catch(toastError) : setView('settings'))}
          >
            <SpriteIcon name="cpu" {...ICON} />
          </button>
          <button
            className={useKb ? 'icon-btn kb on' : 'icon-btn kb'}
            title={lookupText('useKb')}
            onClick={() => patchSession(session, { useKb: !useKb })}
          >
            <SpriteIcon name="database" {...ICON} />
          </button>
          <span className="grow" />
          <ModelPicker />
          {streaming ? (
            <button className="send-btn stop" title={lookupText('stop')} onClick={stopAnswer}>
              <SpriteIcon name="square" size={14} fill="currentColor" />
            </button>
          ) : (
            <button className="send-btn" title={lookupText('send')} disabled={blank || sending} onClick={() => void sendChat(session)}>
              <SpriteIcon name="arrow-up" {...ICON} />
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
