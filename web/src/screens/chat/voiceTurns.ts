// Dictation into the text box, the voice conversation's listening turns, and reading new answers
// aloud.
import { showToast, toastError } from '../../stores/app';
import { currentSettings } from '../../stores/settings';
import { listenOnce, speakText, stopSpeaking } from '../../voice';
import { voiceTexts } from '../../voice/texts';
import { sendChat } from './send';
import { patchSession, type ChatSession } from './session';
import { chatText } from './texts';

export const CONVERSATION_START_TIMEOUT_MS = 15000;
/** Only an answer stored this recently is read aloud on its own. */
export const FRESH_ANSWER_MS = 15000;

export function listeningPlaceholder(): string {
  return chatText('listening');
}

function appendText(current: string, addition: string): string {
  return current === '' ? addition : current + ' ' + addition;
}

export async function dictate(session: ChatSession): Promise<void> {
  if (session.get().listening) return;
  const settings = currentSettings();
  if (settings.mic_muted) {
    showToast(voiceTexts.micMuted(), true);
    return;
  }
  patchSession(session, { listening: true });
  try {
    const text = await listenOnce(String(settings.language));
    if (text !== '') patchSession(session, { text: appendText(session.get().text, text) });
  } catch (reason) {
    toastError(reason);
  } finally {
    patchSession(session, { listening: false });
  }
}

/** One turn of the conversation: a spoken question is sent, silence listens again. */
export async function conversationTurn(session: ChatSession): Promise<void> {
  if (!session.get().voiceConversation) return;
  patchSession(session, { listening: true });
  let text: string;
  try {
    text = await listenOnce(String(currentSettings().language), { startTimeoutMs: CONVERSATION_START_TIMEOUT_MS });
  } catch (reason) {
    patchSession(session, { listening: false, voiceConversation: false });
    toastError(reason);
    return;
  }
  patchSession(session, { listening: false });
  // Switched off while this turn was recording: its text is dropped.
  if (!session.get().voiceConversation) return;
  if (text !== '') await sendChat(session, text);
  else void conversationTurn(session);
}

export function toggleVoiceConversation(session: ChatSession): void {
  if (session.get().voiceConversation) {
    patchSession(session, { voiceConversation: false });
    stopSpeaking();
    return;
  }
  patchSession(session, { voiceConversation: true });
  void conversationTurn(session);
}

/** Reads the newest answer once, when it is fresh and reading is wanted; in a conversation the
 * next turn starts when the reading ends. Answers the id it has now read, or the one before. */
export function readNewAnswer(session: ChatSession, lastSpoken: number): number {
  const { messages, voiceConversation } = session.get();
  const last = messages[messages.length - 1];
  if (!last || last.role !== 'assistant' || last.id === lastSpoken) return lastSpoken;
  if (!currentSettings().tts_auto && !voiceConversation) return lastSpoken;
  if (Date.now() - last.created_at >= FRESH_ANSWER_MS) return lastSpoken;
  void speakText(last.content).then(() => {
    if (session.get().voiceConversation) void conversationTurn(session);
  });
  return last.id;
}
