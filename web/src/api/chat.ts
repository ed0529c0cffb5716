// Chat engine: answers, stops, stored images and page-written messages.
import { invoke } from '../bridge';
import type { ChatOpts } from './types';

export const chatSend = (chatId: number, content: string, images: string[], opts: ChatOpts) =>
  invoke<null>('chat_send', { chatId, content, images, opts });
export const chatStop = (chatId: number) => invoke<null>('chat_stop', { chatId });
export const readImage = (path: string) => invoke<string>('read_image_b64', { path });
export const chatAddMessage = (
  chatId: number,
  role: string,
  content: string,
  images: string[],
  meta: unknown,
) => invoke<number>('chat_add_message', { chatId, role, content, images, meta });
