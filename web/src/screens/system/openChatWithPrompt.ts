// Opens a new chat and sends it a message written by a screen, as if the user had typed it.
import { chatSend } from '../../api/chat';
import { createChat } from '../../api/data';
import { reloadChats, setApp, toastError } from '../../stores/app';
import { currentSettings } from '../../stores/settings';
import { beginAnswer, endAnswer } from '../../stores/stream';

export async function openChatWithPrompt(title: string, message: string, tools = false): Promise<void> {
  const chatId = await createChat(title, null, null);
  setApp({ chatId, view: 'chat' });
  beginAnswer(chatId);
  await reloadChats().catch(toastError);
  const settings = currentSettings();
  try {
    await chatSend(chatId, message, [], {
      model: settings.default_model,
      think: settings.think,
      tools,
      use_kb: false,
      language: settings.language,
    });
  } catch (reason) {
    endAnswer(chatId);
    toastError(reason);
  } finally {
    await reloadChats().catch(toastError);
  }
}
