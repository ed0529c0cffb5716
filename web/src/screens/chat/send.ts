// Sending a message, regenerating the last exchange and stopping an answer.
import { chatSend, chatStop } from '../../api/chat';
import { createChat, deleteMessage, getMessages } from '../../api/data';
import { errorText } from '../../api/shared';
import type { MessageRow } from '../../api/types';
import { visionAsk } from '../../api/vision';
import { lookupText } from '../../i18n';
import { modelName } from '../../models/catalog';
import { orchestratorRunner, setCloudReachable } from '../../orchestrator/runner';
import { getApp, reloadChats, setApp, showToast, toastError } from '../../stores/app';
import { currentSettings } from '../../stores/settings';
import { beginAnswer, clearAnswer, endAnswer, getAnswer } from '../../stores/stream';
import { composeMessage, imageDescriptionBlock, type Attachment } from './attachments';
import { capabilityTags } from './capabilities';
import { patchSession, type ChatSession } from './session';
import {
  CLOUD_BACKOFF_MS,
  cloudUsable,
  isCloudConnectionError,
  planSingleModelSend,
  usableInstalled,
} from './sendPlan';
import { defaultModelFor } from '../../models/defaultModel';
import { regeneration } from './messageLogic';
import { chatText } from './texts';

// Page-wide: after a cloud connection error the cloud rests for two minutes in every chat.
let cloudBackoffUntil = 0;

const HELPER_PROMPT =
  'Подробно опиши изображение: весь текст, элементы интерфейса, код, ошибки, цифры. Ничего не выдумывай.';

function userRow(content: string): MessageRow {
  return { id: -1, role: 'user', content, thinking: '', images: [], meta: null, created_at: Date.now() };
}

/** Loads the chat's stored messages into the session; a failure keeps what is shown. */
export async function loadMessages(session: ChatSession, chatId: number): Promise<void> {
  try {
    const messages = await getMessages(chatId);
    if (getApp().chatId === chatId) patchSession(session, { messages, messagesChatId: chatId });
  } catch {
    // The screen keeps what it shows.
  }
}

// A chat the send itself created: its question shows before the back end has stored it, so
// loading the new chat's stored messages on opening would wipe the question off the screen.
let createdBySend: number | null = null;

/** True once for the chat a send just created and opened. */
export function takeCreatedBySend(chatId: number): boolean {
  if (createdBySend !== chatId) return false;
  createdBySend = null;
  return true;
}

/** The open chat, or a new one with the pending agent and project, opened at once. */
async function chatForSend(session: ChatSession): Promise<number | null> {
  const open = getApp().chatId;
  if (open != null) return open;
  const { pendingProject, pendingAgent } = session.get();
  try {
    const chatId = await createChat(lookupText('newChat'), pendingProject, pendingAgent);
    createdBySend = chatId;
    setApp({ chatId });
    return chatId;
  } catch {
    return null;
  }
}

/** What a send takes from the composer: the text box as it was when the send began, and the
 * attachments it read. */
interface Taken {
  text: string;
  attachments: readonly Attachment[];
}

/** The message goes out: the composer gives up what the send took (a draft typed meanwhile stays),
 * and the question shows at once. */
function startAnswer(session: ChatSession, chatId: number, shown: string, taken: Taken | null): void {
  const now = session.get();
  patchSession(session, {
    ...(taken
      ? {
          text: now.text === taken.text ? '' : now.text,
          attachments: now.attachments.filter((attachment) => !taken.attachments.includes(attachment)),
        }
      : {}),
    messages: [...now.messages, userRow(shown)],
    messagesChatId: chatId,
  });
  beginAnswer(chatId);
}

interface SendRequest {
  /** The text to send in place of the text box. */
  given?: string;
  /** A regeneration resends a stored question and leaves the composer's draft alone. */
  takeComposer: boolean;
  /** The chat a regeneration belongs to; otherwise the open chat or a new one. */
  chatId?: number;
  /** Runs once every check has passed, just before the question goes out; false ends the send
   * with nothing sent. */
  accepted?: () => Promise<boolean>;
}

/** Sends the given text, or the text box, with the composer's attachments. */
export function sendChat(session: ChatSession, given?: string): Promise<void> {
  return send(session, { given, takeComposer: true });
}

// The session is locked from the first Enter or click until the answer has started or the send
// was refused, so a second Enter while the checks and the new chat are awaited sends nothing.
async function send(session: ChatSession, request: SendRequest): Promise<void> {
  const input = session.get();
  if (input.sending) return;
  const text = (request.given ?? input.text).trim();
  const attachments = request.takeComposer ? input.attachments : [];
  if (text === '' && attachments.length === 0) return;
  if (getAnswer(request.chatId ?? getApp().chatId)?.active) return;
  patchSession(session, { sending: true });
  let locked = true;
  const unlock = () => {
    if (!locked) return;
    locked = false;
    patchSession(session, { sending: false });
  };
  const taken = request.takeComposer ? { text: input.text, attachments } : null;
  try {
    await checkAndSend(session, request, { text, attachments, useKb: input.useKb, taken }, unlock);
  } finally {
    unlock();
  }
}

interface SendInput {
  text: string;
  attachments: readonly Attachment[];
  useKb: boolean;
  taken: Taken | null;
}

/** The chat the answer goes to, once the send is accepted; null when it is refused after all. */
async function acceptedChat(session: ChatSession, request: SendRequest): Promise<number | null> {
  const chatId = request.chatId ?? (await chatForSend(session));
  if (chatId == null || getAnswer(chatId)?.active) return null;
  if (request.accepted && !(await request.accepted())) return null;
  return chatId;
}

async function checkAndSend(session: ChatSession, request: SendRequest, input: SendInput, unlock: () => void): Promise<void> {
  const { text, attachments, taken } = input;
  const app = getApp();
  if (!app.ollama?.running) {
    showToast(lookupText('ollamaOff'), true);
    return;
  }
  const settings = currentSettings();
  const defaultModel = defaultModelFor(settings, app.models);
  if (!defaultModel) {
    showToast(lookupText('noModel'), true);
    return;
  }

  const images = attachments.flatMap((attachment) => (attachment.kind === 'image' ? [attachment.b64] : []));
  let message = composeMessage(text, attachments, settings.num_ctx);
  const names = app.models.map(modelName);
  const { visionTags, toolTags } = await capabilityTags(names);
  const usable = cloudUsable(settings, navigator.onLine, Date.now(), cloudBackoffUntil);
  if (settings.cloud_enabled && !usable) {
    showToast(
      chatText('serverUnreachableLocalNorvala'),
    );
  }
  setCloudReachable(usable);

  const runner = orchestratorRunner();
  if (settings.system !== 'manual' && runner) {
    const chatId = await acceptedChat(session, request);
    if (chatId == null) return;
    startAnswer(session, chatId, text !== '' ? text : message, taken);
    unlock();
    reloadChats().catch(() => {});
    const result = await runner({
      chatId,
      text: message,
      images,
      kb: input.useKb,
      system: String(settings.system),
      mode: String(settings.intel_mode),
      installed: usableInstalled(settings, app.models, usable).map(modelName),
      visionTags,
      toolTags,
    });
    if (!result.ok && result.error) {
      endAnswer(chatId);
      showToast(result.error, true);
    }
    await loadMessages(session, chatId);
    await reloadChats().catch(() => {});
    return;
  }

  const plan = planSingleModelSend({
    settings,
    message,
    images: images.length,
    kb: input.useKb,
    installed: app.models,
    visionTags,
    toolTags,
    cloudUsable: usable,
    defaultModel,
  });
  if (!plan.ok) {
    showToast(plan.error, true);
    return;
  }
  if (plan.warn) showToast(plan.warn, true);
  patchSession(session, { lastRoute: plan.route });

  let sentImages = images;
  if (plan.helper) {
    showToast(chatText('norvalaPixelIsReading'));
    try {
      const description = await visionAsk('helper' + Date.now(), HELPER_PROMPT, images, plan.helper);
      message += imageDescriptionBlock(description);
      sentImages = [];
    } catch (reason) {
      toastError(reason);
      return;
    }
  }

  const chatId = await acceptedChat(session, request);
  if (chatId == null) return;
  startAnswer(session, chatId, message, taken);
  unlock();
  const sending = chatSend(chatId, message, sentImages, plan.opts);
  reloadChats().catch(() => {});
  try {
    await sending;
  } catch (reason) {
    const error = errorText(reason);
    if (plan.opts.model.startsWith('cloud:') && isCloudConnectionError(error)) {
      cloudBackoffUntil = Date.now() + CLOUD_BACKOFF_MS;
      showToast(
        chatText('norvalaCloudUnreachableLocal'),
        true,
      );
    } else {
      showToast(error, true);
    }
    endAnswer(chatId);
  }
  await reloadChats().catch(() => {});
}

/** Removes the shown exchange from the store and the list; a failure reloads what is stored. */
async function removeExchange(session: ChatSession, chatId: number, ids: readonly number[]): Promise<boolean> {
  try {
    for (const id of [...ids].reverse()) await deleteMessage(id);
  } catch {
    await loadMessages(session, chatId);
    return false;
  }
  const removed = new Set(ids);
  patchSession(session, { messages: session.get().messages.filter((message) => !removed.has(message.id)) });
  return true;
}

/** Asks the last question again. The old exchange goes only once the new send has passed its
 * checks, so a refused regeneration leaves the chat as it was. */
export async function regenerateLast(session: ChatSession): Promise<void> {
  const chatId = getApp().chatId;
  if (chatId == null || getAnswer(chatId)?.active) return;
  const plan = regeneration(session.get().messages);
  if (!plan) return;
  await send(session, {
    given: plan.question,
    takeComposer: false,
    chatId,
    // The reader may have opened another chat while the checks ran: the exchange is no longer in view.
    accepted: async () => getApp().chatId === chatId && removeExchange(session, chatId, plan.remove),
  });
}

export function stopAnswer(): void {
  const chatId = getApp().chatId;
  if (chatId != null) chatStop(chatId).catch(toastError);
}

/** After an answer ends, the stored messages take the live bubble's place. */
export async function settleAnswer(session: ChatSession, chatId: number): Promise<void> {
  await loadMessages(session, chatId);
  clearAnswer(chatId);
}
